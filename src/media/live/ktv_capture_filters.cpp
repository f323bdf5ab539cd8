/*
 * Runs live capture as a chain of filters: a source that reads a device on its own thread, a
 * sample grabber that hands each sample to a callback and passes it on, and a renderer with an
 * input alone. connect_output opens the device, settles the delivered type and builds a converter
 * when the device's format differs from it. set_state then starts the thread, where run sends each
 * packet through handle_sample to the next filter's deliver. The source must be connected before
 * it is started, and everything downstream of it runs on the capture thread.
 */
#include "media/live/ktv_capture_filters.h"

#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "media/live/ktv_capture_properties.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>

namespace {

AVPixelFormat pixel_format_of(t_video_subtype subtype) {
  switch (subtype) {
    case t_video_subtype::rgb32:
      return AV_PIX_FMT_BGRA;
    case t_video_subtype::nv12:
      return AV_PIX_FMT_NV12;
    case t_video_subtype::yuy2:
      return AV_PIX_FMT_YUYV422;
    // Subtypes without a raw layout here, MJPEG among them, cannot be a conversion target:
    // converter::init refuses AV_PIX_FMT_NONE.
    default:
      return AV_PIX_FMT_NONE;
  }
}

// The subtype of what an input delivers.
t_video_subtype subtype_of(const AVCodecParameters& p) {
  if (p.codec_id == AV_CODEC_ID_MJPEG) return t_video_subtype::mjpeg;
  if (p.codec_id != AV_CODEC_ID_RAWVIDEO) return t_video_subtype::other;
  switch (static_cast<AVPixelFormat>(p.format)) {
    // Both store blue, green, red and a fourth byte, so pictures of either layout pass as RGB32
    // without conversion.
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_BGRA:
      return t_video_subtype::rgb32;
    case AV_PIX_FMT_NV12:
      return t_video_subtype::nv12;
    case AV_PIX_FMT_YUYV422:
      return t_video_subtype::yuy2;
    default:
      return t_video_subtype::other;
  }
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// ---- pins and the filter base ----

std::vector<t_capture_mode> ktv_graph_pin::media_types() const {
  return direction_ == PINDIR_OUTPUT ? owner_.offered_media_types() : std::vector<t_capture_mode>();
}

ktv_graph_pin& ktv_graph_filter::add_pin(int direction) {
  // Pins are allocated one by one, so the returned reference and the pointers between peers stay
  // valid when the vector grows.
  pins_.push_back(std::make_unique<ktv_graph_pin>(*this, direction));
  return *pins_.back();
}

void ktv_graph_filter::link(ktv_graph_pin& output, ktv_graph_pin& input, const t_capture_mode& type) {
  // Each pin points at the other, so both ends are set together here and cleared together by
  // disconnect.
  output.peer_ = &input;
  input.peer_ = &output;
  output.connection_ = input.connection_ = type;
}

void ktv_graph_filter::disconnect(ktv_graph_pin& pin) {
  // Works from either end of a connection; on an unconnected pin it changes nothing.
  if (ktv_graph_pin* peer = pin.peer_) {
    peer->peer_ = nullptr;
    peer->connection_ = {};
  }
  pin.peer_ = nullptr;
  pin.connection_ = {};
}

ktv_graph_filter* ktv_graph_filter::downstream() const {
  for (const auto& pin : pins_)
    if (pin->direction() == PINDIR_OUTPUT && pin->connected_to()) return &pin->connected_to()->filter();
  return nullptr;
}

// The answer for filters that do not override it; the source and the sample grabber do.
bool ktv_graph_filter::connect_output(ktv_graph_pin&, ktv_graph_pin&, const t_capture_mode*, std::string& reason) {
  reason = "the filter has no output";
  return false;
}

// ---- sample conversion ----

// Decodes (MJPEG, or raw pictures of another layout) and converts pictures to the delivered
// subtype's packed layout. Capture thread only.
class ktv_capture_source_filter::converter {
 public:
  ~converter() {
    // These calls accept null, so a converter whose init failed halfway is cleaned up the same
    // way.
    sws_freeContext(scaler_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
  }

  bool init(const AVCodecParameters& parameters, t_video_subtype target, std::string& reason) {
    target_ = pixel_format_of(target);
    width_ = parameters.width;
    height_ = parameters.height;
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    codec_ = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    frame_ = av_frame_alloc();
    // Failed allocations are gathered into this one test; codec_ is checked before the parameters
    // are copied into it.
    if (!codec_ || !frame_ || target_ == AV_PIX_FMT_NONE || avcodec_parameters_to_context(codec_, &parameters) < 0) {
      reason = "no decoder for the device's format";
      return false;
    }
    codec_->thread_count = 1;  // one picture at a time, on the capture thread
    const int r = avcodec_open2(codec_, decoder, nullptr);
    if (r < 0) {
      reason = "cannot open the decoder: " + av_error_text(r);
      return false;
    }
    // An alignment of 1 means rows without padding: 640 x 480 takes 460,800 bytes as NV12 and
    // 1,228,800 as RGB32.
    const int bytes = av_image_get_buffer_size(target_, width_, height_, 1);
    if (bytes <= 0) {
      reason = "unusable picture size";
      return false;
    }
    out_.resize(static_cast<size_t>(bytes));
    return true;
  }

  // The packed picture of the packet, or null when it gives none (a damaged or partial picture).
  const uint8_t* convert(const AVPacket& packet, size_t& size) {
    if (avcodec_send_packet(codec_, &packet) < 0) return nullptr;
    const uint8_t* picture = nullptr;
    // The decoder is emptied for each packet so that it can take the next one. If a packet gives
    // several pictures, each overwrites out_ and the last is returned.
    while (avcodec_receive_frame(codec_, frame_) == 0) {
      // Pictures of another size than the connection's are not handed on.
      if (frame_->width == width_ && frame_->height == height_) {
        // JPEG pictures use the full range of values: the scaler is told so instead of by the
        // deprecated "J" formats.
        AVPixelFormat source = static_cast<AVPixelFormat>(frame_->format);
        bool full_range = frame_->color_range == AVCOL_RANGE_JPEG;
        switch (source) {
          case AV_PIX_FMT_YUVJ420P:
            source = AV_PIX_FMT_YUV420P, full_range = true;
            break;
          case AV_PIX_FMT_YUVJ422P:
            source = AV_PIX_FMT_YUV422P, full_range = true;
            break;
          case AV_PIX_FMT_YUVJ444P:
            source = AV_PIX_FMT_YUV444P, full_range = true;
            break;
          case AV_PIX_FMT_YUVJ440P:
            source = AV_PIX_FMT_YUV440P, full_range = true;
            break;
          case AV_PIX_FMT_YUVJ411P:
            source = AV_PIX_FMT_YUV411P, full_range = true;
            break;
          default:
            break;
        }
        // Returns the same context while size and formats stay the same. Otherwise it frees the
        // old one, so the result must replace scaler_ even when it is null.
        scaler_ = sws_getCachedContext(scaler_, width_, height_, source, width_, height_, target_, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr);
        if (scaler_) {
          const int* matrix = sws_getCoefficients(SWS_CS_ITU601);
          // Both sides use the BT.601 coefficients and the output is asked for in full range. The
          // 0 and the two 1 << 16 (1.0 in 16.16 fixed point) leave brightness, contrast and
          // saturation as they are.
          sws_setColorspaceDetails(scaler_, matrix, full_range ? 1 : 0, matrix, 1, 0, 1 << 16, 1 << 16);
        }
        uint8_t* planes[4] = {};
        int lines[4] = {};
        // The planes point into out_ with the same alignment of 1 that sized it. A scaler result
        // short of the full height is not handed on.
        if (scaler_ && av_image_fill_arrays(planes, lines, out_.data(), target_, width_, height_, 1) >= 0 &&
            sws_scale(scaler_, frame_->data, frame_->linesize, 0, height_, planes, lines) == height_) {
          picture = out_.data();
          size = out_.size();
        }
      }
      av_frame_unref(frame_);
    }
    return picture;
  }

 private:
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVPixelFormat target_ = AV_PIX_FMT_NONE;
  int width_ = 0, height_ = 0;
  // Sized once by init and reused for each picture, so the pointer convert returns holds until the
  // next call.
  std::vector<uint8_t> out_;
};

// ---- capture source ----

ktv_capture_source_filter::ktv_capture_source_filter(const t_capture_device& device,
                                                     const std::atomic<t_filter_state>& graph_state)
    : device_(device), graph_state_(graph_state) {
  add_pin(PINDIR_OUTPUT);
}

ktv_capture_source_filter::~ktv_capture_source_filter() {
  // The thread reads through input_, so it must have ended before the input is released.
  stop_thread();
  input_.reset();
}

bool ktv_capture_source_filter::GetFormat(t_capture_mode& mode) {
  if (!capture_layer().current_mode(device_, mode)) return false;
  const std::vector<t_video_subtype> offered = capture_layer().offered_subtypes(device_);
  mode.subtype = offered.empty() ? t_video_subtype::other : offered.front();
  return true;
}

std::vector<t_capture_mode> ktv_capture_source_filter::offered_media_types() const {
  std::vector<t_capture_mode> types;
  t_capture_mode current;
  capture_layer().current_mode(device_, current);
  // The types differ in subtype alone; size and frame time are those of the current mode.
  for (t_video_subtype subtype : capture_layer().offered_subtypes(device_)) {
    current.subtype = subtype;
    types.push_back(current);
  }
  return types;
}

bool ktv_capture_source_filter::connect_output(ktv_graph_pin& output, ktv_graph_pin& input,
                                               const t_capture_mode* media_type, std::string& reason) {
  if (input_) {
    reason = "the device is connected already";
    return false;
  }
  // An explicit media type goes before the wish of the filter behind the input pin; none means no
  // preference.
  const t_video_subtype wanted = media_type ? media_type->subtype : input.filter().wanted_subtype();
  // The device delivers the wanted subtype when it offers it, else RGB32, else its first format,
  // which the capture thread converts.
  const std::vector<t_video_subtype> offered = capture_layer().offered_subtypes(device_);
  const auto offers = [&](t_video_subtype s) { return std::find(offered.begin(), offered.end(), s) != offered.end(); };
  t_capture_mode mode = requested_;
  // For example, NV12 is wanted and the device offers MJPEG alone: it is opened as MJPEG, and the
  // converter below turns its pictures into NV12.
  mode.subtype = wanted != t_video_subtype::none && offers(wanted) ? wanted
                 : offers(t_video_subtype::rgb32)                  ? t_video_subtype::rgb32
                 : offered.empty()                                 ? t_video_subtype::none
                                                                   : offered.front();
  int code = 0;
  std::unique_ptr<ktv_capture_input> opened = capture_layer().open(device_, mode, code, reason);
  device_error_ = opened ? 0 : code;
  if (!opened) return false;
  const AVCodecParameters& p = opened->parameters();
  // Read from the opened input rather than from the mode asked for, because the converter has to
  // match what really arrives.
  const t_video_subtype delivers = subtype_of(p);
  t_video_subtype target = wanted;
  if (target == t_video_subtype::none) {
    // Without a preference NV12 and YUY2 pass through unconverted and everything else is delivered
    // as RGB32, so MJPEG is decoded.
    target = delivers == t_video_subtype::nv12 || delivers == t_video_subtype::yuy2 ? delivers : t_video_subtype::rgb32;
  }
  converter_.reset();
  if (delivers != target) {
    converter_ = std::make_unique<converter>();
    if (!converter_->init(p, target, reason)) {
      converter_.reset();
      // input_ has not been set yet, so the opened device is closed on return and another
      // connection can be tried.
      return false;
    }
  }
  frame_units_ = opened->avg_time_per_frame();
  // The device's own frame time goes first; the requested one stands in when the device gives
  // none.
  if (frame_units_ <= 0) frame_units_ = requested_.avg_time_per_frame;
  delivered_ = {target, p.width, -p.height, frame_units_};  // every picture here comes top row first
  input_ = std::move(opened);
  link(output, input, delivered_);
  return true;
}

// Any state but stopped starts the thread, but run hands samples on only while the graph is
// running.
void ktv_capture_source_filter::set_state(t_filter_state state) {
  if (state == t_filter_state::stopped) {
    stop_thread();
    return;
  }
  // A thread that has ended by itself stays joinable until stop_thread, and a device that broke
  // off is not started again.
  if (!input_ || thread_.joinable() || ended_.load()) return;
  {
    std::lock_guard lock(wait_mutex_);
    // The last stop left this true; the new thread would leave its loop at once.
    quit_ = false;
  }
  thread_ = std::thread([this] { run(); });
}

void ktv_capture_source_filter::stop_thread() {
  {
    std::lock_guard lock(wait_mutex_);
    // Set under the lock the thread waits with, so the wake-up cannot fall between its test of
    // quit_ and its wait.
    quit_ = true;
  }
  wake_.notify_all();
  // Waits for the sample in progress. A thread cannot join itself, so the source must not be
  // stopped from a sample callback.
  if (thread_.joinable()) thread_.join();
}

void ktv_capture_source_filter::run() {
  install_se_translator();
  set_thread_name("capture_" + device_.name);
  AVPacket* packet = av_packet_alloc();
  // Between reads that find nothing the thread waits a short while; right after a sample it waits
  // for most of a frame time, so a device is asked about ten times per frame.
  const auto frame_time =
      std::chrono::microseconds(frame_units_ > 0 ? std::clamp<int64_t>(frame_units_ / 10, 1000, 1000000) : 40000);
  bool just_read = false;
  while (packet) {
    {
      std::lock_guard lock(wait_mutex_);
      if (quit_) break;
    }
    const int r = input_->read(packet);
    if (r == 0) {
      ++read_count_;
      // Packets are read in the other states too and then dropped, so pictures from a pause do not
      // turn up late when the graph runs again.
      if (graph_state_.load() == t_filter_state::running) {
        // An exception that left the thread function would end the whole program.
        try {
          handle_sample(*packet);
        } catch (...) {
          // a failing sample is not shown; the next one may be
          const std::string component = "capture " + device_.name;
          ktv_logger(component).caught("handling a sample");
        }
      }
      av_packet_unref(packet);
      just_read = true;
      // Reads again at once, without waiting, so packets that queued up are fetched in one go.
      continue;
    }
    if (r == AVERROR(EAGAIN)) {
      std::unique_lock lock(wait_mutex_);
      // At 30 frames per second frame_time is about 33 ms: after a sample the thread sleeps about
      // 25 ms, then asks every millisecond. A stop ends the wait early, and the loop then sees
      // quit_.
      wake_.wait_for(lock, just_read ? frame_time * 3 / 4 : std::chrono::microseconds(1000), [&] { return quit_; });
      just_read = false;
      continue;
    }
    // The device vanished or broke off: the last picture stays where it was delivered.
    KTV_INFO("Live device " + device_.name + ": capture ended (" + av_error_text(r) + ")");
    // Keeps set_state from starting a new thread on the lost device.
    ended_ = true;
    break;
  }
  av_packet_free(&packet);
}

void ktv_capture_source_filter::handle_sample(const AVPacket& packet) {
  ktv_graph_filter* next = downstream();
  // Without a connected filter the packet is dropped and not counted.
  if (!next || !packet.data || packet.size <= 0) return;
  const uint8_t* data = packet.data;
  size_t size = static_cast<size_t>(packet.size);
  if (converter_) {
    data = converter_->convert(packet, size);
    if (!data) return;
  }
  ++delivered_count_;
  // The time comes from the count of delivered samples, not from a clock: at 40 ms per frame the
  // first is stamped 0.04 s and the 25th 1 s. Dropped pictures do not advance it.
  const double time =
      static_cast<double>(delivered_count_.load()) * static_cast<double>(frame_units_) / kUnitsPerSecond;
  // The data belongs to the packet or to the converter's buffer and holds for this call only; a
  // receiver that needs it longer must copy it.
  next->deliver(time, data, size);
}

bool ktv_capture_source_filter::show_property_page(wxWindow* parent) {
  return show_capture_properties(parent, device_);
}

// ---- sample grabber and null renderer ----

ktv_sample_grabber::ktv_sample_grabber() {
  // The input has to come first: connect_output takes the front pin as the upstream side.
  add_pin(PINDIR_INPUT);
  add_pin(PINDIR_OUTPUT);
}

void ktv_sample_grabber::SetCallback(ISampleGrabberCB* callback, int which) {
  // Other values of which are ignored. The capture thread may be inside the old callback while it
  // is replaced, and this does not wait for it, so stop the source before destroying a callback.
  if (which == 0) callback_ = callback;
}

bool ktv_sample_grabber::connect_output(ktv_graph_pin& output, ktv_graph_pin& input, const t_capture_mode* media_type,
                                        std::string& reason) {
  ktv_graph_pin* upstream = pins().front().get();
  if (!upstream->connected_to()) {
    reason = "the sample grabber's input is not connected";
    return false;
  }
  // The grabber converts nothing, so without an explicit type the output carries the type of the
  // input.
  link(output, input, media_type ? *media_type : upstream->connection_media_type());
  return true;
}

void ktv_sample_grabber::deliver(double time, const uint8_t* data, size_t size) {
  // The pointer is loaded once, so the test and the call use the same callback even if SetCallback
  // changes it in between. The callback runs before the next filter, and the time it takes delays
  // the next read.
  if (ISampleGrabberCB* callback = callback_.load()) callback->SampleCB(time, data, size);
  if (ktv_graph_filter* next = downstream()) next->deliver(time, data, size);
}

// With no output pin, downstream finds nothing after it and the chain ends here.
ktv_null_renderer::ktv_null_renderer() { add_pin(PINDIR_INPUT); }
