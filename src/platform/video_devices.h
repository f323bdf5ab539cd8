#pragma once
// The video capture devices of this machine (Video4Linux2): their nodes and card names, the pixel
// formats and the mode they offer, and their controls (brightness, exposure, ...). Capturing itself
// goes through FFmpeg's "video4linux2" input, above this layer.
//
// Every call opens the node anew (read-write, non-blocking) and closes it before it returns; none
// changes what a capture that runs on the device meanwhile receives, except set_video_control.

#include <cstdint>
#include <string>
#include <vector>

namespace ktv::platform {

struct video_device {
  std::string node;  // "/dev/video0"
  std::string card;  // the driver's card name, "HD Webcam C525"
};

// The capture nodes ("video" followed by a number) of folder that answer as single-planar video
// capture devices, ordered by that number; metadata and output nodes are left out. At most 256.
std::vector<video_device> list_video_capture_devices(const std::string& folder = "/dev");

// Pixel formats, as the capture layer tells them apart.
enum class video_pixel_format { rgb32, nv12, yuy2, mjpeg, other };

// The FOURCC codes of the pixel formats the node offers for capture, in the driver's order (at most
// 64); empty when the node cannot be asked. The mapping to the formats above:
video_pixel_format video_pixel_format_of(uint32_t fourcc);
std::vector<uint32_t> list_video_formats(const std::string& node);

// The device nodes ("/dev/videoN") whose driver name in sys_folder (the kernel's
// /sys/class/video4linux/videoN/name) is name, ordered by number; at most 256 entries are looked at.
// A v4l2loopback device made with card_label=NAME is found this way.
std::vector<std::string> find_video_devices_named(const std::string& name,
                                                  const std::string& sys_folder = "/sys/class/video4linux");

// A video output node (a v4l2loopback device) that takes whole frames of 4-byte pixels in the byte
// order blue, green, red, alpha, rows from the top, through write().
class video_output_device {
 public:
  video_output_device() = default;
  ~video_output_device() { close(); }
  video_output_device(const video_output_device&) = delete;
  video_output_device& operator=(const video_output_device&) = delete;

  // Opens the node and sets its output format; false with error() saying why (no such node, not a
  // video output device, format refused).
  bool open(const std::string& node, int width, int height);
  // One frame of width x height x 4 bytes; false when the device takes it not whole.
  bool write_frame(const uint8_t* pixels, size_t size);
  void close();
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

struct video_mode {
  uint32_t fourcc = 0;
  int width = 0, height = 0;
  // Seconds per frame as a fraction; 0 / 0 when the driver does not say.
  uint32_t interval_numerator = 0, interval_denominator = 0;
};
// The node's current capture format and frame interval; false (errno in error) when they cannot
// be read.
bool get_video_mode(const std::string& node, video_mode& mode, int& error);

struct video_control {
  enum class kind { integer, boolean, menu, button };
  uint32_t id = 0;
  std::string name;
  kind type = kind::integer;
  int32_t minimum = 0, maximum = 0, step = 1, default_value = 0, value = 0;
  bool read_only = false;                             // read-only, or inactive in the device's current mode
  std::vector<std::pair<int32_t, std::string>> menu;  // value -> label, for menus
};
// The user controls of the node in the driver's order (at most 128, disabled ones left out);
// false (errno in error) when the node cannot be opened.
bool list_video_controls(const std::string& node, std::vector<video_control>& controls, int& error);
bool set_video_control(const std::string& node, uint32_t id, int32_t value, int& error);

}  // namespace ktv::platform
