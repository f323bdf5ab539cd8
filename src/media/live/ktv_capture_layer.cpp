/*
 * Lists Video4Linux2 devices, reads their modes and opens them as FFmpeg inputs that hand out the
 * packets of one video stream. capture_layer gives callers the installed layer; its open turns a
 * capture mode into demuxer options and passes them to open_avformat_capture, which picks the
 * stream and wraps the context in an avformat_capture_input. That object owns the context from
 * then on and closes it when destroyed. An input that cannot be opened comes back as null with an
 * AVERROR code and a text. Device listing, mode and control calls go to the platform functions,
 * keyed by the device node.
 */
#include "media/live/ktv_capture_layer.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <mutex>
#include <utility>

namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Turns frames per second into 100 ns units per frame, rounded down: 30/1 gives 333333, 30000/1001
// gives 333666. A zero or negative part means no rate is known and gives 0, which also keeps the
// division valid. kUnitsPerSecond is 64 bits wide, so the product does not overflow.
int64_t time_per_frame_of(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return 0;
  return kUnitsPerSecond * rate.den / rate.num;
}

// Owns the opened context. Copying is deleted because two copies would both close the same
// context. stream must be a valid index into the context's streams, since the getters use it
// unchecked.
class avformat_capture_input : public ktv_capture_input {
 public:
  avformat_capture_input(AVFormatContext* context, int stream) : context_(context), stream_(stream) {}
  ~avformat_capture_input() override { avformat_close_input(&context_); }
  avformat_capture_input(const avformat_capture_input&) = delete;
  avformat_capture_input& operator=(const avformat_capture_input&) = delete;

  const AVCodecParameters& parameters() const override { return *context_->streams[stream_]->codecpar; }
  int64_t avg_time_per_frame() const override {
    const AVStream* s = context_->streams[stream_];
    const int64_t t = time_per_frame_of(s->avg_frame_rate);
    // The average rate is preferred; r_frame_rate steps in when the average is unset, and 0
    // remains when neither is usable.
    return t > 0 ? t : time_per_frame_of(s->r_frame_rate);
  }
  int read(AVPacket* packet) override {
    for (;;) {
      const int r = av_read_frame(context_, packet);
      // Every negative code leaves the loop, AVERROR(EAGAIN) included, so a device with nothing
      // ready does not make this spin.
      if (r < 0 || packet->stream_index == stream_) return r;
      // av_read_frame hands over a reference with each packet, so a skipped one must be released
      // before the packet is filled again, or its buffer leaks.
      av_packet_unref(packet);  // another stream
    }
  }

 private:
  AVFormatContext* context_;
  int stream_;
};

// Video4Linux2 devices: names and modes from the platform layer, samples through libavdevice.
class v4l2_capture_layer : public ktv_capture_layer {
 public:
  std::vector<t_capture_device> list_devices() override {
    std::vector<t_capture_device> devices;
    for (const ktv::platform::video_device& d : ktv::platform::list_video_capture_devices())
      devices.push_back({d.card, d.node});
    return devices;
  }

  std::vector<t_video_subtype> offered_subtypes(const t_capture_device& device) override {
    std::vector<t_video_subtype> subtypes;
    // One entry is added per format the driver lists, so a subtype appears twice when two of its
    // formats map to the same one.
    for (uint32_t fourcc : ktv::platform::list_video_formats(device.node)) {
      switch (ktv::platform::video_pixel_format_of(fourcc)) {
        case ktv::platform::video_pixel_format::rgb32:
          subtypes.push_back(t_video_subtype::rgb32);
          break;
        case ktv::platform::video_pixel_format::nv12:
          subtypes.push_back(t_video_subtype::nv12);
          break;
        case ktv::platform::video_pixel_format::yuy2:
          subtypes.push_back(t_video_subtype::yuy2);
          break;
        case ktv::platform::video_pixel_format::mjpeg:
          subtypes.push_back(t_video_subtype::mjpeg);
          break;
        case ktv::platform::video_pixel_format::other:
          subtypes.push_back(t_video_subtype::other);
          break;
      }
    }
    return subtypes;
  }

  bool current_mode(const t_capture_device& device, t_capture_mode& mode) override {
    ktv::platform::video_mode m;
    int error = 0;
    if (!ktv::platform::get_video_mode(device.node, m, error)) return false;
    // mode is reset only after the query succeeded, so a failure leaves the caller's value
    // untouched. The subtype stays none: only size and rate are filled in here.
    mode = {};
    mode.width = m.width;
    mode.height = m.height;
    // The interval is seconds per frame as a fraction: 1/30 becomes 333333 units. With a part that
    // is not positive, the time stays 0, meaning unknown.
    if (m.interval_numerator > 0 && m.interval_denominator > 0)
      mode.avg_time_per_frame = kUnitsPerSecond * m.interval_numerator / m.interval_denominator;
    return true;
  }

  std::unique_ptr<ktv_capture_input> open(const t_capture_device& device, const t_capture_mode& mode, int& code,
                                          std::string& error) override {
    static std::once_flag registered;
    // The FFmpeg device inputs must be registered before av_find_input_format can find
    // "video4linux2"; call_once does it a single time, whichever thread opens first.
    std::call_once(registered, [] { avdevice_register_all(); });
    const AVInputFormat* format = av_find_input_format("video4linux2");
    if (!format) {
      code = AVERROR_DEMUXER_NOT_FOUND;
      error = "this FFmpeg has no video4linux2 input";
      return nullptr;
    }
    AVDictionary* options = nullptr;
    // RGB32 is BGRX in memory, hence "bgr0". For none and other the option is left out, so no
    // pixel format is asked for.
    const char* pixel_format = mode.subtype == t_video_subtype::rgb32   ? "bgr0"
                               : mode.subtype == t_video_subtype::nv12  ? "nv12"
                               : mode.subtype == t_video_subtype::yuy2  ? "yuyv422"
                               : mode.subtype == t_video_subtype::mjpeg ? "mjpeg"
                                                                        : nullptr;
    if (pixel_format) av_dict_set(&options, "input_format", pixel_format, 0);
    // A negative height only tells the row order, so its sign is dropped for the option: 640 and
    // -480 give "640x480".
    if (mode.width > 0 && mode.height != 0) {
      const std::string size =
          std::to_string(mode.width) + "x" + std::to_string(mode.height < 0 ? -mode.height : mode.height);
      av_dict_set(&options, "video_size", size.c_str(), 0);
    }
    if (mode.avg_time_per_frame > 0) {
      // The rate is passed as a fraction to avoid rounding it to whole frames: 333333 units become
      // "10000000/333333", about 30 per second.
      const std::string rate = std::to_string(kUnitsPerSecond) + "/" + std::to_string(mode.avg_time_per_frame);
      av_dict_set(&options, "framerate", rate.c_str(), 0);
    }
    auto input = open_avformat_capture(format, device.node, &options, code, error);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed here
    // whether or not the opening worked.
    av_dict_free(&options);
    return input;
  }

  bool controls(const t_capture_device& device, std::vector<ktv::platform::video_control>& controls,
                int& error) override {
    return ktv::platform::list_video_controls(device.node, controls, error);
  }
  bool set_control(const t_capture_device& device, uint32_t id, int32_t value, int& error) override {
    return ktv::platform::set_video_control(device.node, id, value, error);
  }
};

// Returns the slot itself, not a copy, so that capture_layer and set_capture_layer work on the
// same pointer.
std::shared_ptr<ktv_capture_layer>& installed_layer() {
  static std::shared_ptr<ktv_capture_layer> layer;
  return layer;
}

}  // namespace

const char* video_subtype_name(t_video_subtype subtype) {
  switch (subtype) {
    case t_video_subtype::none:
      return "none";
    case t_video_subtype::rgb32:
      return "RGB32";
    case t_video_subtype::nv12:
      return "NV12";
    case t_video_subtype::yuy2:
      return "YUY2";
    case t_video_subtype::mjpeg:
      return "MJPG";
    case t_video_subtype::other:
      return "other";
  }
  return "none";
}

std::unique_ptr<ktv_capture_input> open_avformat_capture(const AVInputFormat* format, const std::string& url,
                                                         AVDictionary** options, int& code, std::string& error) {
  // The context is allocated by hand because the non-blocking flag has to be set before
  // avformat_open_input runs.
  AVFormatContext* context = avformat_alloc_context();
  if (!context) {
    code = AVERROR(ENOMEM);
    error = av_error_text(code);
    return nullptr;
  }
  // A device read never blocks: the capture thread waits between reads itself, so it can be
  // stopped at any time, also while a device delivers nothing.
  context->flags |= AVFMT_FLAG_NONBLOCK;
  code = avformat_open_input(&context, url.c_str(), format, options);
  if (code < 0) {
    error = av_error_text(code);
    return nullptr;  // avformat_open_input freed the context
  }
  int stream = -1;
  // The first video stream wins; the loop stops as soon as stream is no longer negative.
  for (unsigned i = 0; i < context->nb_streams && stream < 0; ++i)
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = static_cast<int>(i);
  const AVCodecParameters* p = stream >= 0 ? context->streams[stream]->codecpar : nullptr;
  if (!p || p->width <= 0 || p->height <= 0 || p->width > 16384 || p->height > 16384) {
    // No object owns the context yet, so this exit has to close it itself.
    avformat_close_input(&context);
    code = AVERROR_INVALIDDATA;
    error = "no video stream of a usable size";
    return nullptr;
  }
  return std::make_unique<avformat_capture_input>(context, stream);
}

ktv_capture_layer& capture_layer() {
  // The default layer is created on first use, and again after a null layer was installed. The
  // reference returned stays valid only while the slot or another owner holds that layer.
  std::shared_ptr<ktv_capture_layer>& layer = installed_layer();
  if (!layer) layer = std::make_shared<v4l2_capture_layer>();
  return *layer;
}

void set_capture_layer(std::shared_ptr<ktv_capture_layer> layer) { installed_layer() = std::move(layer); }
