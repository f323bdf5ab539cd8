#pragma once
// The capture layer: which video capture devices exist, what they offer, and an input that delivers
// their samples. The program's layer is Video4Linux2 (device names and modes from the platform
// layer, samples through FFmpeg's "video4linux2" input); tests install a layer of their own.
//
// Threads: the listing and opening calls run on the GUI thread; an opened input is read by one
// capture thread only.

#include "platform/video_devices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
struct AVPacket;

// What a device delivers or a sample grabber asks for.
enum class t_video_subtype { none, rgb32, nv12, yuy2, mjpeg, other };
const char* video_subtype_name(t_video_subtype subtype);

struct t_capture_device {
  std::string name;  // the friendly name: the card name the driver reports
  std::string node;  // where the layer finds it ("/dev/video0")
};

// A video format: subtype, size (a negative height: rows stored top row first) and the time per
// frame in units of 100 ns (0: not known).
struct t_capture_mode {
  t_video_subtype subtype = t_video_subtype::none;
  int32_t width = 0, height = 0;
  int64_t avg_time_per_frame = 0;
};
constexpr int64_t kUnitsPerSecond = 10000000;

// One opened device. read runs on the capture thread only.
class ktv_capture_input {
 public:
  virtual ~ktv_capture_input() = default;
  // What read delivers: raw pictures (AV_CODEC_ID_RAWVIDEO and a pixel format) or a compressed
  // stream (MJPEG); width and height.
  virtual const AVCodecParameters& parameters() const = 0;
  // Time per frame in 100 ns units; 0 when the input does not say.
  virtual int64_t avg_time_per_frame() const = 0;
  // The next sample into packet (the caller unreferences it): 0; AVERROR(EAGAIN) when none is ready
  // yet; any other value when the input has ended (the device vanished).
  virtual int read(AVPacket* packet) = 0;
};

// An FFmpeg input opened from a format, a URL and options, read without blocking where the format
// allows it. Null with code (an AVERROR) and text when it cannot be opened or has no video stream.
std::unique_ptr<ktv_capture_input> open_avformat_capture(const AVInputFormat* format, const std::string& url,
                                                         AVDictionary** options, int& code, std::string& error);

class ktv_capture_layer {
 public:
  virtual ~ktv_capture_layer() = default;
  // The devices in a stable order.
  virtual std::vector<t_capture_device> list_devices() = 0;
  // The subtypes the device offers, in its own order.
  virtual std::vector<t_video_subtype> offered_subtypes(const t_capture_device& device) = 0;
  // The device's current format; false when it cannot be read.
  virtual bool current_mode(const t_capture_device& device, t_capture_mode& mode) = 0;
  // Opens the device for capture in mode (subtype, size and rate; the device may settle on others:
  // the input tells). Null with code (an AVERROR) and text when it cannot be opened.
  virtual std::unique_ptr<ktv_capture_input> open(const t_capture_device& device, const t_capture_mode& mode, int& code,
                                                  std::string& error) = 0;
  // The device's controls for its settings dialog, and changing one; false with errno in error.
  virtual bool controls(const t_capture_device& device, std::vector<ktv::platform::video_control>& controls,
                        int& error) = 0;
  virtual bool set_control(const t_capture_device& device, uint32_t id, int32_t value, int& error) = 0;
};

// The installed layer: Video4Linux2 unless a test installed its own (null: Video4Linux2 again).
// GUI thread; the layer outlives every graph that uses it.
ktv_capture_layer& capture_layer();
void set_capture_layer(std::shared_ptr<ktv_capture_layer> layer);
