// ktv_ffmpeg_decoder: life (open, close, reset), the packet rings, the facts, and the free
// functions. Decoding, seeking and pictures are in ktv_ffmpeg_decoder_*.cpp.

#include "media/ktv_ffmpeg_decoder.h"

#include "audio/ktv_audio_rate.h"
#include "media/ktv_ffmpeg_open.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Zero until ffmpeg_set_debug_mask() is called, so nothing prints by default. Relaxed order is
// enough because the mask guards no other data: a thread that sees a new value late only prints or
// drops a few lines more.
std::atomic<unsigned int> g_debug_mask{0};

// Pictures from this many pixels on (3840 x 2160) decode on every processor; smaller ones on two.
constexpr unsigned int kManyThreadsPixels = 8294400;
// Each frame thread holds pictures of the stream's size: together they stay within this, so a
// container that claims a giant picture gets few threads (the claim is checked after the first
// picture, which these threads decode).
constexpr uint64_t kFrameThreadBytes = 1ull << 30;

// hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. The value
// is asked for once and kept.
int cpu_count() {
  static const int count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

}  // namespace

// The code is the index into the table, so the order of the texts is fixed by the numeric values:
// 0 gives "Ok", 18 gives "No frame". A new text can only go at the position of its code. Negative
// codes, such as FFmpeg's own errors, give "Unknown error".
const char* ffmpeg_result_text(int code) {
  static const char* const texts[] = {"Ok",
                                      "Codec generic error",
                                      "Format is not supported",
                                      "No video stream found",
                                      "Codec unsupported",
                                      "Video end reached",
                                      "Frame action error",
                                      "Decoder generic error",
                                      "Encoder generic error",
                                      "Frame buffer is empty",
                                      "Memory error",
                                      "Not initialized",
                                      "Generic error",
                                      "File open error",
                                      "Incorrect arguments",
                                      "Already initialized",
                                      "File write error",
                                      "No media stream found",
                                      "No frame"};
  if (code < 0 || code >= static_cast<int>(sizeof(texts) / sizeof(texts[0]))) return "Unknown error";
  return texts[code];
}

// num / den is the stream's time base in seconds. The result is cut towards zero, not rounded:
// 3003 ticks at 1/90000 are 33.37 ms and give 33.
int64_t ffmpeg_pts_to_ms(int64_t ts, int num, int den) {
  if (den == 0) return 0;
  return static_cast<int64_t>(static_cast<double>(ts) * num / den * 1000.0);
}

// The inverse of ffmpeg_pts_to_ms(), but a round trip loses the part below a millisecond: 3003
// ticks at 1/90000 become 33 ms, and 33 ms become 2970 ticks. Don't compare such a result with a
// packet's timestamp for equality.
int64_t ffmpeg_ms_to_pts(int64_t ms, int num, int den) {
  if (num == 0) return 0;
  return static_cast<int64_t>(static_cast<double>(ms) * den / num / 1000.0);
}

void ffmpeg_set_debug_mask(unsigned int mask) { g_debug_mask.store(mask, std::memory_order_relaxed); }

// One bit in common with the mask is enough to print. The arguments are evaluated by the caller
// even when nothing is printed, so costly ones are not free.
void ffmpeg_debug_print(unsigned int level_bits, const char* format, ...) {
  if (!(level_bits & g_debug_mask.load(std::memory_order_relaxed))) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// Writes tightly packed planes: w * h bytes to y, and (w / 2) * (h / 2) bytes each to u and v,
// which the caller must provide. With a plane missing it returns without writing anything, so the
// destination keeps its old content.
void ffmpeg_copy_yuv420_planes(const AVFrame* frame, int w, int h, uint8_t* y, uint8_t* u, uint8_t* v) {
  if (!frame || !frame->data[0] || !frame->data[1] || !frame->data[2]) return;
  const int half = w / 2;
  // Without padding at the row ends each plane is one run of bytes and goes over in a single copy.
  // A 1920 wide picture with a stride of 1984 takes the row loop below instead.
  if (frame->linesize[0] == w && frame->linesize[1] == half) {
    std::memcpy(y, frame->data[0], static_cast<size_t>(w) * h);
    std::memcpy(u, frame->data[1], static_cast<size_t>(half) * (h / 2));
    std::memcpy(v, frame->data[2], static_cast<size_t>(half) * (h / 2));
    return;
  }
  for (int i = 0; i < h; ++i) {
    std::memcpy(y + static_cast<size_t>(i) * w, frame->data[0] + static_cast<size_t>(i) * frame->linesize[0], w);
    // Chroma has half as many rows, so only the first h / 2 turns copy it. V rows are stepped with
    // the stride of U: both chroma planes must share it.
    if (i < h / 2) {
      std::memcpy(u + static_cast<size_t>(i) * half, frame->data[1] + static_cast<size_t>(i) * frame->linesize[1],
                  half);
      std::memcpy(v + static_cast<size_t>(i) * half, frame->data[2] + static_cast<size_t>(i) * frame->linesize[1],
                  half);
    }
  }
}

// ---- PacketBuffer ----

PacketBuffer::PacketBuffer() {
  // The packets are allocated once and stay with their slots. Later calls only attach data to them
  // and release it, so running the ring allocates no packet structures.
  for (slot& s : slots_) s.packet = av_packet_alloc();
}

PacketBuffer::~PacketBuffer() {
  for (slot& s : slots_) av_packet_free(&s.packet);
}

// Takes the data over from the caller: its packet comes back blank and can be filled again. Never
// refuses for lack of room; a full ring loses its oldest packet, counted in dropped_.
void PacketBuffer::push(AVPacket* packet) {
  slot& s = slots_[write_];
  // In a full ring the write index has caught up with the read index, so s is the oldest packet
  // itself. count_ drops here and rises again below, staying at kCapacity.
  if (count_ == kCapacity) {  // full: the oldest packet (at the read index) gives its slot up
    av_packet_unref(s.packet);
    read_ = (read_ + 1) % kCapacity;
    --count_;
    ++dropped_;
  }
  // A reference to the data, or a copy when the demuxer's packet is not reference-counted.
  if (av_packet_ref(s.packet, packet) < 0) av_packet_unref(s.packet);
  av_packet_unref(packet);
  s.occupied = true;
  write_ = (write_ + 1) % kCapacity;
  ++count_;
}

// The ring keeps ownership. The pointer holds its data until drop_head(), clear() or a push() into
// a full ring, so take a reference to keep the data longer.
AVPacket* PacketBuffer::peek() const { return count_ ? slots_[read_].packet : nullptr; }

void PacketBuffer::drop_head() {
  if (!count_) return;
  slot& s = slots_[read_];
  s.occupied = false;
  av_packet_unref(s.packet);
  read_ = (read_ + 1) % kCapacity;
  --count_;
}

// Empties the ring but leaves dropped_ as it is, so the count of lost packets runs on across
// clears.
void PacketBuffer::clear() {
  for (slot& s : slots_) {
    if (s.occupied) av_packet_unref(s.packet);
    s.occupied = false;
  }
  // Equal indices mean either empty or full; count_ alone tells which, so the three are reset
  // together.
  read_ = write_ = count_ = 0;
}

// ---- life ----

ktv_ffmpeg_decoder::ktv_ffmpeg_decoder(const std::string& file_name)
    : file_name_(file_name),
      converted_(av_frame_alloc()),
      packed_(av_frame_alloc()),
      current_frame_(av_frame_alloc()),
      decode_frame_(av_frame_alloc()),
      video_ring_(std::make_unique<PacketBuffer>()),
      audio_ring_(std::make_unique<PacketBuffer>()),
      last_sent_pts_(AV_NOPTS_VALUE) {
  read_packet_ = av_packet_alloc();
  reset();
  // Must follow reset(), which sets 11. The value 12 therefore marks a decoder on which open() has
  // not yet run, since open() resets it to 11.
  duration_state_ = 12;
}

ktv_ffmpeg_decoder::~ktv_ffmpeg_decoder() {
  // After close() the next two calls find nothing left to release. The frames are freed last
  // because reset() still works on decode_frame_.
  if (open_) close();
  close_streams();
  reset();
  av_frame_free(&converted_);
  av_frame_free(&packed_);
  av_frame_free(&current_frame_);
  av_frame_free(&decode_frame_);
  av_packet_free(&read_packet_);
  for (AVFrame*& f : audio_frames_) av_frame_free(&f);
}

// Puts the per-file state back to "no file". The settings for wanted streams, the known start
// times and current_frame_ are not touched.
void ktv_ffmpeg_decoder::reset() {
  // Only forgets the container, without closing it: close_streams() must come first or the context
  // leaks.
  format_ctx_ = nullptr;
  position_valid_ = false;
  open_ = false;
  converted_valid_ = false;
  converted_ms_ = 0;
  packed_valid_ = false;
  packed_ms_ = 0;
  video_ms_ = 0;
  audio_ms_ = 0;
  duration_ms_ = 0;
  video_index_ = -1;
  audio_index_ = -1;
  video_ring_->clear();
  audio_ring_->clear();
  sws_freeContext(scaler_);
  // sws_freeContext() takes the pointer by value and leaves it dangling, so it is cleared by hand;
  // swr_free() clears its own.
  scaler_ = nullptr;
  swr_free(&resampler_);
  av_frame_unref(decode_frame_);
  duration_state_ = 11;
  audio_buffer_.reset();
  audio_capacity_ = 0;
  audio_bytes_ = 0;
  first_video_pending_ = false;
  first_audio_pending_ = false;
  last_frame_ms_ = -1;
}

int ktv_ffmpeg_decoder::open() {
  if (open_) return FFMPEG_DECODER_ALREADY_INITIALIZED;
  reset();
  // Makes open_streams() start the time origins afresh; with these flags set it would keep the
  // earlier ones.
  video_start_known_ = false;
  audio_start_known_ = false;
  return open_streams();
}

int ktv_ffmpeg_decoder::close() {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  // This order matters: reset() drops the container pointer that close_streams() needs.
  close_streams();
  reset();
  return FFMPEG_DECODER_OK;
}

// The FFmpeg calls used here also null the pointers they are given, so a repeated call does
// nothing.
void ktv_ffmpeg_decoder::close_streams() {
  avcodec_free_context(&video_ctx_);
  avcodec_free_context(&audio_ctx_);
  if (format_ctx_) avformat_close_input(&format_ctx_);
}

// Each stage runs only while code is still OK, so a failure falls through to the single clean-up
// near the end. Expects the state reset() leaves, with both stream indices at -1.
int ktv_ffmpeg_decoder::open_streams() {
  int code = FFMPEG_DECODER_OK;
  if (ffmpeg_open_local_file(format_ctx_, file_name_) < 0) code = FFMPEG_DECODER_FILE_OPEN_ERROR;
  if (code == FFMPEG_DECODER_OK && avformat_find_stream_info(format_ctx_, nullptr) < 0) {
    code = FFMPEG_DECODER_FORMAT_NOT_SUPPORTED;
  }
  if (code == FFMPEG_DECODER_OK) {
    for (unsigned int i = 0; i < format_ctx_->nb_streams; ++i) {
      const AVStream* st = format_ctx_->streams[i];
      const AVMediaType type = st->codecpar->codec_type;
      // The first suitable stream of each kind wins. Attached pictures are cover art stored as a
      // video stream; taking one would make a sound file look like a video.
      if (type == AVMEDIA_TYPE_VIDEO && video_wanted_ && video_index_ < 0 &&
          !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        video_index_ = static_cast<int>(i);
      } else if (type == AVMEDIA_TYPE_AUDIO && audio_wanted_ && audio_index_ < 0) {
        audio_index_ = static_cast<int>(i);
      }
    }
    // One stream of either kind is enough. Streams that are not wanted count as absent, so a
    // sound-only file fails here when audio_wanted_ is off.
    if (video_index_ < 0 && audio_index_ < 0) code = FFMPEG_DECODER_NO_VIDEO_STREAM;
  }
  if (code == FFMPEG_DECODER_OK && video_index_ >= 0) {
    const AVCodecParameters* par = format_ctx_->streams[video_index_]->codecpar;
    if (par->width == 0 || par->height == 0) code = FFMPEG_DECODER_FORMAT_NOT_SUPPORTED;
  }
  if (code == FFMPEG_DECODER_OK && video_index_ >= 0) {
    AVStream* st = format_ctx_->streams[video_index_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "refcounted_frames", "1", 0);  // frames are always counted in this FFmpeg
    // codec may be null here; the allocation accepts that, and the next test catches both a
    // missing decoder and a failed allocation.
    video_ctx_ = avcodec_alloc_context3(codec);
    if (!codec || !video_ctx_ || avcodec_parameters_to_context(video_ctx_, st->codecpar) < 0) {
      code = FFMPEG_DECODER_CODEC_UNSUPPORTED;
    } else {
      video_ctx_->pkt_timebase = st->time_base;
      // Decoders with this capability hold pictures back and must be drained at the end of the
      // file to give the last ones.
      delayed_decoder_ = (codec->capabilities & AV_CODEC_CAP_DELAY) != 0;
      const uint64_t pixels = static_cast<uint64_t>(st->codecpar->width) * static_cast<uint64_t>(st->codecpar->height);
      const uint64_t frame_bytes = pixels * 4 + 1;
      // Examples: 1920 x 1080 is below the pixel limit and gets 2 threads. 7680 x 4320 takes about
      // 133 MB a frame at 4 bytes per pixel, so 1 GiB allows 8 threads even on 16 processors. The
      // inner max keeps the upper bound at 1 when a single frame exceeds the budget, as clamp
      // needs bounds in order.
      video_ctx_->thread_count = static_cast<int>(std::clamp<uint64_t>(
          pixels < kManyThreadsPixels ? 2 : cpu_count(), 1, std::max<uint64_t>(1, kFrameThreadBytes / frame_bytes)));
      // Frame threading is preferred, slice threading is the fallback. Both the type and the count
      // must be set before avcodec_open2(), which starts the threads.
      if ((video_ctx_->thread_type & FF_THREAD_FRAME) && (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)) {
        video_ctx_->thread_type = FF_THREAD_FRAME;
      } else if ((video_ctx_->thread_type & FF_THREAD_SLICE) && (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS)) {
        video_ctx_->thread_type = FF_THREAD_SLICE;
      }
      if (avcodec_open2(video_ctx_, codec, &options) < 0) code = FFMPEG_DECODER_CODEC_UNSUPPORTED;
      // Frame threading holds pictures back as well (one per extra thread): those decoders are
      // drained at the end of the file too, or their last pictures would be lost.
      if (code == FFMPEG_DECODER_OK && (video_ctx_->active_thread_type & FF_THREAD_FRAME) &&
          video_ctx_->thread_count > 1) {
        delayed_decoder_ = true;
      }
    }
    // avcodec_open2() leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
  }
  if (code == FFMPEG_DECODER_OK && audio_index_ >= 0) {
    // A sound stream that cannot be decoded or resampled is dropped: the file plays as video only.
    AVStream* st = format_ctx_->streams[audio_index_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    bool ok = codec != nullptr;
    if (ok) audio_ctx_ = avcodec_alloc_context3(codec);
    ok = ok && audio_ctx_ && avcodec_parameters_to_context(audio_ctx_, st->codecpar) >= 0;
    if (ok) audio_ctx_->pkt_timebase = st->time_base;
    ok = ok && avcodec_open2(audio_ctx_, codec, nullptr) >= 0;
    if (ok) {
      AVChannelLayout layout;
      // The usual layout for the channel count serves as both input and output, so the resampler
      // changes only the sample format and the rate: it never mixes channels up or down. Output is
      // interleaved 16-bit.
      av_channel_layout_default(&layout, audio_ctx_->ch_layout.nb_channels);
      ok = swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, audio_output_sample_rate(), &layout,
                               audio_ctx_->sample_fmt, audio_ctx_->sample_rate, 0, nullptr) >= 0 &&
           swr_init(resampler_) >= 0;
      av_channel_layout_uninit(&layout);
    }
    // Undoes whichever steps succeeded and leaves code alone, so open() still succeeds. With the
    // index at -1, has_audio() reports no sound.
    if (!ok) {
      swr_free(&resampler_);
      avcodec_free_context(&audio_ctx_);
      audio_index_ = -1;
    }
  }
  // open_ is still false here, so close() would refuse to clean up; everything opened so far is
  // released on the spot.
  if (code != FFMPEG_DECODER_OK) {
    close_streams();
    swr_free(&resampler_);
    video_index_ = audio_index_ = -1;
    return code;
  }
  // -1 stands for a first picture whose time is not yet known.
  if (!video_start_known_) {
    video_start_ms_ = 0;
    first_video_ms_ = -1;
  }
  if (!audio_start_known_) {
    audio_start_ms_ = 0;
    first_audio_ms_ = -1;
  }
  // Set last, so has_video() and has_audio() stay false until the contexts they vouch for exist.
  open_ = true;
  return FFMPEG_DECODER_OK;
}

// ---- facts ----

bool ktv_ffmpeg_decoder::has_video() const { return open_ && video_index_ >= 0; }
bool ktv_ffmpeg_decoder::has_audio() const { return open_ && audio_index_ >= 0; }

// The size of the picture actually decoded, which can differ from the container's claim returned
// by get_width() and get_height(). On false the outputs are left unchanged.
bool ktv_ffmpeg_decoder::decoded_picture_size(int& width, int& height) const {
  if (!current_frame_ || !current_frame_->data[0] || current_frame_->width <= 0 || current_frame_->height <= 0) {
    return false;
  }
  width = current_frame_->width;
  height = current_frame_->height;
  return true;
}

int ktv_ffmpeg_decoder::get_width() const {
  return has_video() ? format_ctx_->streams[video_index_]->codecpar->width : 0;
}

int ktv_ffmpeg_decoder::get_height() const {
  return has_video() ? format_ctx_->streams[video_index_]->codecpar->height : 0;
}

// Tries the stream's base rate, then its average rate; -1 means neither is usable. 30000/1001
// gives about 29.97.
double ktv_ffmpeg_decoder::get_frame_rate() const {
  if (!has_video()) return -1;
  const AVStream* st = format_ctx_->streams[video_index_];
  AVRational r = st->r_frame_rate;
  if (r.num <= 0 || r.den <= 0) r = st->avg_frame_rate;
  if (r.num <= 0 || r.den <= 0) return -1;
  return static_cast<double>(r.num) / r.den;
}

// Prefers the container's own count. Otherwise it multiplies duration by rate and rounds to the
// nearest: 4.99 s at 25 fps is 124.75 and gives 125. The stream's duration goes before the
// container's, which may cover a longer sound track. -1 means unknown.
int64_t ktv_ffmpeg_decoder::video_frame_count_hint() const {
  const double fps = get_frame_rate();
  if (!has_video() || fps <= 0) return -1;
  const AVStream* st = format_ctx_->streams[video_index_];
  if (st->nb_frames > 0) return st->nb_frames;
  double seconds = -1;
  if (st->duration > 0 && st->duration != AV_NOPTS_VALUE && st->time_base.den > 0) {
    seconds = static_cast<double>(st->duration) * st->time_base.num / st->time_base.den;
  } else if (format_ctx_->duration > 0 && format_ctx_->duration != AV_NOPTS_VALUE) {
    seconds = static_cast<double>(format_ctx_->duration) / AV_TIME_BASE;
  }
  return seconds > 0 ? static_cast<int64_t>(std::floor(seconds * fps + 0.5)) : -1;
}

double ktv_ffmpeg_decoder::frame_rate_or_default() const {
  const double fps = get_frame_rate();
  return fps > 0 ? fps : 25.0;
}

// Rounds to the nearest frame: at 25 fps 1010 ms is 25.25 and gives 25, 1030 ms is 25.75 and gives
// 26. Call it only with a known frame rate, as get_frame_rate() gives -1 otherwise.
uint64_t ktv_ffmpeg_decoder::ms_to_frame_index(int64_t ms) const {
  return static_cast<uint64_t>(std::floor(ms / 1000.0 * get_frame_rate() + 0.5));
}

double ktv_ffmpeg_decoder::frame_index_to_ms(uint64_t n) const { return n / get_frame_rate() * 1000.0; }

uint64_t ktv_ffmpeg_decoder::get_current_frame_index() const { return ms_to_frame_index(video_ms_); }

// The picture's clock leads whenever there is video; the sound's clock counts only in sound-only
// files.
int64_t ktv_ffmpeg_decoder::get_position_ms() const {
  if (has_video()) return video_ms_;
  if (has_audio()) return audio_ms_;
  return 0;
}

// Counted from the first picture, not from the file's zero, so a stream that starts at 500 ms
// reads 0 there.
double ktv_ffmpeg_decoder::get_video_elapsed_seconds() const { return (video_ms_ - first_video_ms_) / 1000.0; }
double ktv_ffmpeg_decoder::get_audio_elapsed_seconds() const { return (audio_ms_ - first_audio_ms_) / 1000.0; }

double ktv_ffmpeg_decoder::get_elapsed_seconds() const {
  return has_video() ? get_video_elapsed_seconds() : get_audio_elapsed_seconds();
}

// With video, the moment the current picture ends: at 25 fps 0.04 s after its start. Sound alone
// has no frame length added.
double ktv_ffmpeg_decoder::get_frame_end_seconds() const {
  return has_video() ? get_elapsed_seconds() + 1.0 / get_frame_rate() : get_elapsed_seconds();
}

// Falls back to the rate of the whole container, which includes the sound, when the video stream
// states none.
int64_t ktv_ffmpeg_decoder::get_bitrate_kbps() const {
  if (!open_) return 0;
  if (video_index_ >= 0) {
    const int64_t rate = format_ctx_->streams[video_index_]->codecpar->bit_rate;
    if (rate > 0) return rate / 1000;
  }
  return format_ctx_->bit_rate / 1000;
}

int64_t ktv_ffmpeg_decoder::get_audio_bitrate_kbps() const { return has_audio() ? audio_ctx_->bit_rate / 1000 : 0; }
int ktv_ffmpeg_decoder::get_sample_rate() const { return has_audio() ? audio_ctx_->sample_rate : 0; }
int ktv_ffmpeg_decoder::get_audio_channels() const { return has_audio() ? audio_ctx_->ch_layout.nb_channels : 0; }

// Without a video stream out keeps its content, so the caller should set its own default first.
void ktv_ffmpeg_decoder::get_video_codec_name(std::string& out) const {
  if (has_video() && video_ctx_->codec) out = video_ctx_->codec->name;
}

void ktv_ffmpeg_decoder::get_audio_codec_name(std::string& out) const {
  if (has_audio() && audio_ctx_->codec) out = audio_ctx_->codec->name;
}

// Two kinds of result: FFMPEG_DECODER_NOT_INITIALIZED without a resampler, otherwise swresample's
// own code, which is negative on failure.
int ktv_ffmpeg_decoder::set_audio_compensation(int sample_delta, int distance) {
  if (!resampler_) return FFMPEG_DECODER_NOT_INITIALIZED;
  return swr_set_compensation(resampler_, sample_delta, distance);
}

// With video the tolerance is half a frame: at 25 fps 20 ms, so 1000 and 1020 match but 1000 and
// 1021 do not. With sound only it is one sample, about 0.02 ms at 48000 Hz, so only equal times
// match.
bool ktv_ffmpeg_decoder::is_same_frame(int64_t a, int64_t b) const {
  const int32_t d = std::abs(static_cast<int32_t>(b - a));
  if (video_index_ >= 0) return 500.0 / frame_rate_or_default() >= d;
  const int rate = get_sample_rate();
  return 1000.0 / (rate > 0 ? rate : audio_output_sample_rate()) >= d;
}

// Returns FFmpeg's codes, not FFMPEG_DECODER_ values; AVERROR(EAGAIN) means that pictures must be
// received first. A null packet starts draining.
int ktv_ffmpeg_decoder::codec_send_packet(AVCodecContext* ctx, const AVPacket* packet) {
  return avcodec_send_packet(ctx, packet);
}

int ktv_ffmpeg_decoder::codec_receive_frame(AVCodecContext* ctx, AVFrame* frame) {
  return avcodec_receive_frame(ctx, frame);
}
