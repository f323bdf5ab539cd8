/*
 * Answers registering and removing alike with kNotSupported. The first registration in the process
 * also logs a notice, whose ending depends on whether sys_folder lists a video device with the
 * camera's name.
 */
#include "core/ktv_virtual_camera.h"

#include "core/ktv_log.h"
#include "platform/video_devices.h"

#include <atomic>

namespace {

std::atomic<bool> g_noticed{false};

}  // namespace

std::string virtual_camera_notice(const std::string& sys_folder) {
  const std::string name = ktv::virtual_camera::kDeviceName;
  std::string text = "The virtual camera \"" + name +
                     "\" cannot be registered as a video input device here (not supported): other programs "
                     "see it through a v4l2loopback device that camsource feeds";
  const std::vector<std::string> nodes = ktv::platform::find_video_devices_named(name, sys_folder);
  if (nodes.empty())
    return text + "; there is no video device named \"" + name + "\" (an administrator makes one, see the README)";
  return text + "; the video device " + nodes.front() + " is named \"" + name + "\" (camsource " + nodes.front() + ")";
}

int32_t register_virtual_camera(bool register_device, const std::string& sys_folder) {
  // The order matters: a removal must not use up the notice. exchange sets and reads the flag in
  // one step, so of several threads only one logs.
  if (register_device && !g_noticed.exchange(true)) KTV_INFO(virtual_camera_notice(sys_folder));
  return ktv::virtual_camera::kNotSupported;
}
