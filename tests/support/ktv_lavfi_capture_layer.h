#pragma once
// A capture layer of the tests: devices whose pictures come from an FFmpeg lavfi source ("testsrc2"
// by default), paced at their rate by lavfi's "realtime" filter, in the subtypes the device is said
// to offer: RGB32 (bgr0), NV12, YUY2, or MJPEG (the source's pictures encoded on the capture thread).
// The program itself never reads lavfi graphs: only tests and test programs install this layer.

#include "media/live/ktv_capture_layer.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ktv::test {

struct lavfi_device {
  std::string name;
  std::vector<t_video_subtype> offered = {t_video_subtype::rgb32};  // the first is the current format
  int width = 64, height = 48, fps = 25;
  std::string source = "testsrc2";
};

// The lavfi graph of the device's pictures in a subtype (as lavfi pixel format; MJPEG: yuvj422p),
// paced at the rate as a device delivers them, or as fast as they are made.
std::string lavfi_graph(const lavfi_device& device, t_video_subtype subtype, int width, int height, int fps,
                        bool paced = true);
// The lavfi pixel format of a subtype.
const char* lavfi_pixel_format(t_video_subtype subtype);

class lavfi_capture_layer : public ktv_capture_layer {
 public:
  explicit lavfi_capture_layer(std::vector<lavfi_device> devices);

  std::vector<t_capture_device> list_devices() override;
  std::vector<t_video_subtype> offered_subtypes(const t_capture_device& device) override;
  bool current_mode(const t_capture_device& device, t_capture_mode& mode) override;
  std::unique_ptr<ktv_capture_input> open(const t_capture_device& device, const t_capture_mode& mode, int& code,
                                          std::string& error) override;
  bool controls(const t_capture_device&, std::vector<ktv::platform::video_control>& controls, int&) override {
    controls.clear();
    return true;
  }
  bool set_control(const t_capture_device&, uint32_t, int32_t, int& error) override {
    error = 22;  // EINVAL: these devices have no controls
    return false;
  }

  // From now on the reads of every opened input of the device fail as a vanished device's do.
  void vanish(const std::string& name);
  // The subtype and mode the device was last opened with; opens so far.
  t_capture_mode last_opened;
  int open_count = 0;

 private:
  const lavfi_device* find(const t_capture_device& device) const;
  std::vector<lavfi_device> devices_;
  std::vector<std::shared_ptr<std::atomic<bool>>> vanished_;
};

// Installs a layer for the scope and the built-in one again afterwards.
struct lavfi_capture_scope {
  explicit lavfi_capture_scope(std::vector<lavfi_device> devices);
  ~lavfi_capture_scope();
  lavfi_capture_scope(const lavfi_capture_scope&) = delete;
  lavfi_capture_scope& operator=(const lavfi_capture_scope&) = delete;
  std::shared_ptr<lavfi_capture_layer> layer;
};

}  // namespace ktv::test
