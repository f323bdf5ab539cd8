/*
 * Stands in for capture hardware by opening FFmpeg lavfi graphs as devices. The layer lists its
 * devices under numbered nodes, turns a requested mode into a graph, and wraps the opened input in
 * lavfi_input, which passes packets through or encodes them to MJPEG. Layer and inputs share one
 * atomic flag per device, so a test can make a device vanish while another thread reads from it.
 * The scope type installs the layer and takes it out again.
 */
#include "support/ktv_lavfi_capture_layer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <mutex>
#include <utility>

namespace ktv::test {
namespace {

// Reads the lavfi input; MJPEG devices encode each picture; a vanished device fails every read.
class lavfi_input : public ktv_capture_input {
 public:
  lavfi_input(std::unique_ptr<ktv_capture_input> inner, std::shared_ptr<std::atomic<bool>> vanished, int fps)
      : inner_(std::move(inner)), vanished_(std::move(vanished)), fps_(fps) {}
  // The FFmpeg free functions accept null, so this also cleans up when encode_mjpeg was not called
  // or stopped halfway.
  ~lavfi_input() override {
    avcodec_free_context(&encoder_);
    av_frame_free(&frame_);
    avcodec_parameters_free(&parameters_);
    av_packet_free(&raw_);
  }
  lavfi_input(const lavfi_input&) = delete;
  lavfi_input& operator=(const lavfi_input&) = delete;

  // Switches this input to MJPEG; to be called before the first read. The encoder takes its size
  // and pixel format from the inner input, so the graph must already deliver a format that MJPEG
  // accepts.
  bool encode_mjpeg() {
    const AVCodecParameters& p = inner_->parameters();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    encoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    frame_ = av_frame_alloc();
    parameters_ = avcodec_parameters_alloc();
    raw_ = av_packet_alloc();
    if (!encoder_ || !frame_ || !parameters_ || !raw_) return false;
    encoder_->width = p.width;
    encoder_->height = p.height;
    encoder_->pix_fmt = static_cast<AVPixelFormat>(p.format);
    encoder_->time_base = {1, fps_};
    encoder_->flags |= AV_CODEC_FLAG_QSCALE;
    // With the QSCALE flag the encoder works at a fixed quantiser, here 2, given in lambda units.
    encoder_->global_quality = FF_QP2LAMBDA * 2;
    return avcodec_open2(encoder_, codec, nullptr) >= 0 && avcodec_parameters_from_context(parameters_, encoder_) >= 0;
  }

  // After encode_mjpeg these describe the encoded stream, otherwise the raw pictures of the graph.
  const AVCodecParameters& parameters() const override { return parameters_ ? *parameters_ : inner_->parameters(); }
  int64_t avg_time_per_frame() const override { return inner_->avg_time_per_frame(); }
  int read(AVPacket* packet) override {
    // Tested at the start of a read: one already waiting in the inner input still finishes, and
    // the next one fails.
    if (vanished_->load()) return AVERROR(ENODEV);
    if (!encoder_) return inner_->read(packet);
    const int r = inner_->read(raw_);
    if (r < 0) return r;
    const AVCodecParameters& p = inner_->parameters();
    frame_->width = p.width;
    frame_->height = p.height;
    frame_->format = p.format;
    // Counts pictures in the encoder's time base of 1 / fps: at 25 fps, pts 50 is two seconds in.
    frame_->pts = pts_++;
    // Points the frame's planes into raw_'s bytes without copying, with alignment 1 because the
    // raw pictures are tightly packed. raw_ may therefore be released only after the encoder has
    // been given the frame.
    int result = av_image_fill_arrays(frame_->data, frame_->linesize, raw_->data, static_cast<AVPixelFormat>(p.format),
                                      p.width, p.height, 1);
    if (result >= 0) result = avcodec_send_frame(encoder_, frame_);
    if (result >= 0) result = avcodec_receive_packet(encoder_, packet);
    av_packet_unref(raw_);
    // A failed encoding is reported as "try again" and not as the codec's own error, which sets it
    // apart from a failed inner read.
    return result < 0 ? AVERROR(EAGAIN) : 0;
  }

 private:
  std::unique_ptr<ktv_capture_input> inner_;
  std::shared_ptr<std::atomic<bool>> vanished_;
  int fps_;
  AVCodecContext* encoder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVCodecParameters* parameters_ = nullptr;
  AVPacket* raw_ = nullptr;
  int64_t pts_ = 0;
};

}  // namespace

const char* lavfi_pixel_format(t_video_subtype subtype) {
  switch (subtype) {
    case t_video_subtype::nv12:
      return "nv12";
    case t_video_subtype::yuy2:
      return "yuyv422";
    case t_video_subtype::mjpeg:
      return "yuvj422p";
    case t_video_subtype::other:
      return "yuv420p";
    default:
      return "bgr0";
  }
}

std::string lavfi_graph(const lavfi_device& device, t_video_subtype subtype, int width, int height, int fps,
                        bool paced) {
  // Gives for example "testsrc2=size=64x48:rate=25,realtime,format=yuyv422"; source is therefore a
  // filter name without options of its own.
  return device.source + "=size=" + std::to_string(width) + "x" + std::to_string(height) +
         ":rate=" + std::to_string(fps) + (paced ? ",realtime" : "") + ",format=" + lavfi_pixel_format(subtype);
}

lavfi_capture_layer::lavfi_capture_layer(std::vector<lavfi_device> devices) : devices_(std::move(devices)) {
  // vanished_ runs parallel to devices_: the same index means the same device, and neither list
  // changes its length afterwards.
  for (size_t i = 0; i < devices_.size(); ++i) vanished_.push_back(std::make_shared<std::atomic<bool>>(false));
}

std::vector<t_capture_device> lavfi_capture_layer::list_devices() {
  std::vector<t_capture_device> list;
  for (size_t i = 0; i < devices_.size(); ++i) list.push_back({devices_[i].name, "lavfi:" + std::to_string(i)});
  return list;
}

// Undoes the numbering of list_devices: "lavfi:1" gives devices_[1]. Another prefix or an index
// past the end gives null. The pointer leads into devices_, and open relies on that to compute the
// index.
const lavfi_device* lavfi_capture_layer::find(const t_capture_device& device) const {
  if (device.node.rfind("lavfi:", 0) != 0) return nullptr;
  const size_t i = std::stoul(device.node.substr(6));
  return i < devices_.size() ? &devices_[i] : nullptr;
}

std::vector<t_video_subtype> lavfi_capture_layer::offered_subtypes(const t_capture_device& device) {
  const lavfi_device* d = find(device);
  return d ? d->offered : std::vector<t_video_subtype>();
}

bool lavfi_capture_layer::current_mode(const t_capture_device& device, t_capture_mode& mode) {
  const lavfi_device* d = find(device);
  if (!d) return false;
  // The frame time is an integer quotient, and 0 for a device without a positive rate.
  mode = {d->offered.empty() ? t_video_subtype::other : d->offered.front(), d->width, d->height,
          d->fps > 0 ? kUnitsPerSecond / d->fps : 0};
  return true;
}

std::unique_ptr<ktv_capture_input> lavfi_capture_layer::open(const t_capture_device& device, const t_capture_mode& mode,
                                                             int& code, std::string& error) {
  const lavfi_device* d = find(device);
  if (!d) {
    code = AVERROR(ENODEV);
    error = "no such device";
    return nullptr;
  }
  static std::once_flag registered;
  // The lavfi input belongs to libavdevice, so av_find_input_format finds it only after this
  // registration.
  std::call_once(registered, [] { avdevice_register_all(); });
  // Keeps the mode as it was requested, before the defaults below are filled in, and counts
  // attempts that fail later too; an unknown device is not counted.
  last_opened = mode;
  ++open_count;
  // Fields left open fall back to the device: subtype none takes the first one offered, and a
  // width or height of 0 the device's own. A negative height counts by its size, so -48 asks for
  // 48 rows.
  const t_video_subtype subtype =
      mode.subtype == t_video_subtype::none && !d->offered.empty() ? d->offered.front() : mode.subtype;
  const int width = mode.width > 0 ? mode.width : d->width;
  const int height = mode.height != 0 ? std::abs(mode.height) : d->height;
  const int fps = mode.avg_time_per_frame > 0 ? static_cast<int>(kUnitsPerSecond / mode.avg_time_per_frame) : d->fps;
  auto inner = open_avformat_capture(av_find_input_format("lavfi"), lavfi_graph(*d, subtype, width, height, fps),
                                     nullptr, code, error);
  if (!inner) return nullptr;
  // d minus the start of devices_ is the device's index, which picks the flag that vanish() sets.
  auto input =
      std::make_unique<lavfi_input>(std::move(inner), vanished_[static_cast<size_t>(d - devices_.data())], fps);
  if (subtype == t_video_subtype::mjpeg && !input->encode_mjpeg()) {
    code = AVERROR_ENCODER_NOT_FOUND;
    error = "no MJPEG encoder";
    return nullptr;
  }
  return input;
}

// Marks each device of that name, also where several share it; an unknown name changes nothing.
// The flag is not cleared again, so inputs opened later fail their reads as well.
void lavfi_capture_layer::vanish(const std::string& name) {
  for (size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i].name == name) vanished_[i]->store(true);
}

lavfi_capture_scope::lavfi_capture_scope(std::vector<lavfi_device> devices)
    : layer(std::make_shared<lavfi_capture_layer>(std::move(devices))) {
  set_capture_layer(layer);
}

lavfi_capture_scope::~lavfi_capture_scope() { set_capture_layer(nullptr); }

}  // namespace ktv::test
