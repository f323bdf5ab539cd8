#pragma once
// The virtual camera as a video input device of the current user. This system keeps no per-user
// list of video input devices that a program could add itself to: other programs find cameras as
// video device nodes, and the node camsource feeds is a v4l2loopback device that an administrator
// makes (its card label being the camera's name). Registering therefore answers "not supported";
// it tells the log so once per process, naming such a device when one exists. Nothing here loads
// a kernel module or asks for administrator rights.

#include <cstdint>
#include <string>

namespace ktv::virtual_camera {

inline constexpr const char* kDeviceName = "Lumeranta_01";
// The result code of a system that has no such registration.
inline constexpr int32_t kNotSupported = static_cast<int32_t>(0x80070032);

}  // namespace ktv::virtual_camera

// True registers the device, false removes it; the result in the usual convention (0 or above for
// success). sys_folder: where the kernel lists the video devices.
int32_t register_virtual_camera(bool register_device, const std::string& sys_folder = "/sys/class/video4linux");

// The notice of the first registration: why it is not supported, and the video device of the
// camera's name in sys_folder when there is one.
std::string virtual_camera_notice(const std::string& sys_folder);
