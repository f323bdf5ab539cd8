/*
 * Records BGRA frames to an AVI file on a background thread. push_frame copies a frame into a
 * shared buffer and posts a signal; the Entry loop packs it into padded 24-bit rows and hands them
 * to the writer, which stores them raw or encodes them with libavcodec before libavformat muxes
 * them. start sizes the buffers, configures and opens the writer, then releases the thread; stop
 * closes the file and parks the thread for a later start. Frame buffer and writer have separate
 * locks, so the lock push_frame needs for its copy is not held during encoding.
 */
#include "output/ktv_avirecorder.h"

#include "core/ktv_crash.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_log.h"
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

static constexpr ktv_logger logger{"AVI recorder"};

namespace {

// Rounds the bits of a row up to whole 32-bit words, in 64-bit arithmetic. Width 5 gives 120 bits,
// (120 + 31) / 32 = 4 words, so 16 bytes: 15 of pixels and 1 of padding.
int64_t padded_row(int width) { return (int64_t{width} * 24 + 31) / 32 * 4; }

std::string open_text(int result) {
  if (result == AVERROR(ENOMEM)) return "The file could not be opened because of insufficient memory.";
  return "A disk error occurred while opening the file.";
}

}  // namespace

t_bitmap_info_header avi_bitmap_header(int width, int height) {
  t_bitmap_info_header header;
  header.width = width;
  header.height = height;
  header.planes = 1;
  header.bit_count = 24;
  header.compression = 0;
  // Negative sizes count as 0 here only; width and height keep the values passed in, which lets
  // open() reject them later. A 5 x 2 picture gives 2 * 16 = 32.
  header.image_size = static_cast<uint32_t>(std::max(height, 0) * padded_row(std::max(width, 0)));
  return header;
}

void avi_convert_frame(const uint8_t* bgra, int width, int height, uint8_t* out) {
  const int64_t row = padded_row(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bgra + int64_t{y} * width * 4;
    uint8_t* to = out + y * row;
    for (int x = 0; x < width; ++x) {
      to[3 * x] = in[4 * x];
      to[3 * x + 1] = in[4 * x + 1];
      to[3 * x + 2] = in[4 * x + 2];
    }
    // The fill length is 0 when the width is a multiple of 4, and at most 3 bytes otherwise.
    std::memset(to + int64_t{width} * 3, 0, static_cast<size_t>(row - int64_t{width} * 3));
  }
}

// Leaves codec untouched unless a valid choice comes back, so the caller must set a default first;
// open() passes rawvideo.
bool avi_choose_codec_in_dialog(t_avi_codec& codec) {
  ktv_dialog_provider* dialogs = get_dialog_provider();
  if (!dialogs) return true;  // no operator to ask: uncompressed
  t_single_choice_request request;
  request.caption = "Video Compression";
  request.message = "Compressor:";
  request.choices.assign(std::begin(kAviCodecNames), std::end(kAviCodecNames));
  request.width = 300;
  request.height = 200;
  const int chosen = dialogs->show_single_choice(request);
  if (chosen < 0 || chosen >= static_cast<int>(std::size(kAviCodecNames))) return false;
  // The list index becomes the enum value directly, so kAviCodecNames and t_avi_codec must keep
  // the same order: index 2 is ffv1 in both.
  codec = static_cast<t_avi_codec>(chosen);
  return true;
}

// ---- the writer ----

struct ktv_aviwriter::t_state {
  // Owned by the muxer and released with it, so close() does not free it separately. The encoder,
  // scaler and frame stay null for rawvideo, and add_frame takes a null encoder as the sign to
  // store rows unencoded.
  AVStream* stream = nullptr;
  AVCodecContext* encoder = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
};

ktv_aviwriter::ktv_aviwriter() : chooser_(avi_choose_codec_in_dialog) {}

ktv_aviwriter::~ktv_aviwriter() { close(); }

void ktv_aviwriter::set_file_name(const std::string& name) {
  file_name_ = name;
  make_avi_extension();
}

void ktv_aviwriter::make_avi_extension() {
  // Names under four characters give an empty ending and so get the extension: "a" becomes
  // "a.avi", while "clip.AVI" stays as it is. The cast to unsigned char is needed because tolower
  // is undefined for negative char values.
  const auto lower_end = [this] {
    if (file_name_.size() < 4) return std::string();
    std::string end = file_name_.substr(file_name_.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end;
  };
  if (lower_end() != ".avi") file_name_ += ".avi";
}

int32_t ktv_aviwriter::fail(int32_t result, const std::string& text) {
  error_ = text;
  // Guarantees a negative code even if the library call reported none, for example a null muxer
  // with result 0. Callers depend on the sign: 1 is reserved for a cancelled choice.
  return result < 0 ? result : AVERROR(EINVAL);
}

int32_t ktv_aviwriter::open() {
  close();
  error_ = "Ok";
  t_avi_codec codec = t_avi_codec::rawvideo;
  // Asked before anything is allocated or the file is opened, so cancelling leaves an existing
  // file of that name unchanged.
  if (chooser_ && !chooser_(codec)) return 1;
  AVFormatContext* muxer = nullptr;
  int result = avformat_alloc_output_context2(&muxer, nullptr, "avi", file_name_.c_str());
  if (result < 0 || !muxer) return fail(result, "AVI Engine failed to initialize. Check filename " + file_name_ + ".");
  muxer_ = muxer;
  // Must exist before the file is opened, because close() closes the file handle only when both
  // muxer and state are present. From here on each failure path can call close() on a half-built
  // writer.
  state_ = std::make_unique<t_state>();
  result = avio_open(&muxer->pb, file_name_.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) {
    const int32_t r =
        fail(result, "AVI Engine failed to initialize. Check filename " + file_name_ + "." + open_text(result));
    close();
    return r;
  }
  const int width = header_.width, height = header_.height;
  // Keeps the rate usable as the denominator of the time base: a rate of 0 becomes 1, and 5000
  // becomes 1000.
  const int rate = static_cast<int>(std::clamp<uint32_t>(rate_, 1, 1000));
  AVStream* stream = avformat_new_stream(muxer, nullptr);
  if (!stream || width <= 0 || height <= 0 || header_.bit_count != 24 || header_.planes != 1) {
    const int32_t r = fail(AVERROR(EINVAL), "AVI Stream creation failed. Check Bitmap info.");
    close();
    return r;
  }
  state_->stream = stream;
  stream->time_base = AVRational{1, rate};
  stream->avg_frame_rate = stream->r_frame_rate = AVRational{rate, 1};
  AVDictionary* options = nullptr;
  if (codec == t_avi_codec::rawvideo) {
    AVCodecParameters* p = stream->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_RAWVIDEO;
    // With a zero tag the muxer picks the tag that suits the codec.
    p->codec_tag = 0;
    p->width = width;
    p->height = height;
    p->format = AV_PIX_FMT_BGR24;
    p->bits_per_coded_sample = 24;
    // Positive height: the rows are stored bottom-up, as they come.
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);
  } else {
    const AVCodecID id = codec == t_avi_codec::mjpeg  ? AV_CODEC_ID_MJPEG
                         : codec == t_avi_codec::ffv1 ? AV_CODEC_ID_FFV1
                                                      : AV_CODEC_ID_MPEG4;
    const AVCodec* encoder = avcodec_find_encoder(id);
    AVCodecContext* context = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (!context) {
      const int32_t r = fail(AVERROR_ENCODER_NOT_FOUND,
                             "AVI Compressed Stream creation failed. A suitable compressor cannot be found.");
      close();
      return r;
    }
    // Stored at once so that close() frees the context if a later step fails.
    state_->encoder = context;
    context->width = width;
    context->height = height;
    context->time_base = stream->time_base;
    context->framerate = AVRational{rate, 1};
    context->gop_size = 1;  // every frame a key frame
    // Without B-frames, packets leave the encoder in the order the frames went in.
    context->max_b_frames = 0;
    context->pix_fmt = codec == t_avi_codec::mjpeg  ? AV_PIX_FMT_YUVJ420P
                       : codec == t_avi_codec::ffv1 ? AV_PIX_FMT_YUV444P
                                                    : AV_PIX_FMT_YUV420P;
    if (codec == t_avi_codec::mjpeg) context->color_range = AVCOL_RANGE_JPEG;
    // ffv1 is lossless and needs no quality setting. The other two run at a fixed quantiser of 3,
    // converted to the lambda units global_quality expects, so the bit rate varies with the
    // picture.
    if (codec != t_avi_codec::ffv1) {
      context->flags |= AV_CODEC_FLAG_QSCALE;
      context->global_quality = FF_QP2LAMBDA * 3;
    }
    // Has to be set before avcodec_open2, since the encoder decides while opening where its
    // headers go.
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(context, encoder, nullptr);
    if (result < 0) {
      const std::string extra = result == AVERROR(ENOMEM) ? " There is not enough memory to complete the operation."
                                                          : " A suitable compressor cannot be found.";
      const int32_t r = fail(result, "AVI Compressed Stream creation failed." + extra);
      close();
      return r;
    }
    // Copied after opening so that the stream also receives any extradata the encoder produced
    // while opening.
    avcodec_parameters_from_context(stream->codecpar, context);
    // Source and target sizes are equal, so this only converts the pixel format.
    state_->scaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, context->pix_fmt, SWS_BILINEAR,
                                    nullptr, nullptr, nullptr);
    state_->frame = av_frame_alloc();
    if (state_->frame) {
      // av_frame_get_buffer works out the plane sizes from these three fields, so they come first.
      state_->frame->format = context->pix_fmt;
      state_->frame->width = width;
      state_->frame->height = height;
    }
    if (!state_->scaler || !state_->frame || av_frame_get_buffer(state_->frame, 0) < 0) {
      const int32_t r =
          fail(AVERROR(ENOMEM),
               "AVI Compressed Stream creation failed. There is not enough memory to complete the operation.");
      close();
      return r;
    }
  }
  state_->packet = av_packet_alloc();
  // The muxer may replace the stream's time base here, which is why packet timestamps are rescaled
  // later. The options are freed on success and failure alike.
  result = state_->packet ? avformat_write_header(muxer, &options) : AVERROR(ENOMEM);
  av_dict_free(&options);
  if (result < 0) {
    const int32_t r = fail(result, "AVI Compressed Stream format setting failed.");
    close();
    return r;
  }
  samples_ = 0;
  // Set only after the header succeeded, because close() relies on it to decide whether a trailer
  // may be written.
  header_written_ = true;
  return 0;
}

int32_t ktv_aviwriter::add_frame(const uint8_t* bytes) {
  if (!muxer_ || !header_written_ || !bytes) return 0;
  auto* muxer = static_cast<AVFormatContext*>(muxer_);
  AVPacket* packet = state_->packet;
  // The number is taken before encoding, so a frame that fails still uses up its timestamp and
  // later ones keep increasing.
  const int64_t pts = samples_++;
  const auto write = [&](AVPacket* p) {
    p->stream_index = state_->stream->index;
    p->flags |= AV_PKT_FLAG_KEY;
    p->duration = 1;
    // Timestamps arrive as frame numbers in units of 1/rate. At rate 30, frame 60 means 2 seconds,
    // whatever time base the muxer chose.
    av_packet_rescale_ts(p, AVRational{1, state_->stream->avg_frame_rate.num}, state_->stream->time_base);
    return av_interleaved_write_frame(muxer, p);
  };
  if (!state_->encoder) {
    // The rows already have the file's layout, so a plain copy is enough. bytes must hold
    // image_size bytes.
    if (av_new_packet(packet, static_cast<int>(header_.image_size)) < 0) return AVERROR(ENOMEM);
    std::memcpy(packet->data, bytes, header_.image_size);
    packet->pts = packet->dts = pts;
    return write(packet);
  }
  // The codecs take rows from the top: the bottom-up rows are read backwards.
  const int row = static_cast<int>(padded_row(header_.width));
  // Starts at the last stored row and steps back. With 3 rows of 16 bytes it reads offsets 32, 16
  // and 0.
  const uint8_t* source[1] = {bytes + int64_t{row} * (header_.height - 1)};
  const int stride[1] = {-row};
  // The encoder may still hold a reference to the previous picture's buffer; this gives the frame
  // its own copy in that case before it is overwritten.
  if (av_frame_make_writable(state_->frame) < 0) return AVERROR(ENOMEM);
  sws_scale(state_->scaler, source, stride, 0, header_.height, state_->frame->data, state_->frame->linesize);
  state_->frame->pts = pts;
  int result = avcodec_send_frame(state_->encoder, state_->frame);
  // One frame may yield no packet or several. EAGAIN means the encoder wants more input, which is
  // a normal end and returns 0.
  while (result >= 0) {
    result = avcodec_receive_packet(state_->encoder, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) return result;
    result = write(packet);
  }
  return result;
}

// Can be called repeatedly and on a partly opened writer. samples_ is left alone, so the count
// stays readable after the file is closed; the next successful open() resets it.
void ktv_aviwriter::close() {
  auto* muxer = static_cast<AVFormatContext*>(muxer_);
  if (muxer && state_) {
    if (header_written_) {
      // A null frame puts the encoder into draining mode, so packets it still holds reach the file
      // before the trailer.
      if (state_->encoder && avcodec_send_frame(state_->encoder, nullptr) >= 0) {
        while (avcodec_receive_packet(state_->encoder, state_->packet) >= 0) {
          state_->packet->stream_index = state_->stream->index;
          state_->packet->flags |= AV_PKT_FLAG_KEY;
          av_packet_rescale_ts(state_->packet, state_->encoder->time_base, state_->stream->time_base);
          av_interleaved_write_frame(muxer, state_->packet);
        }
      }
      // Needs the output still open, so it comes before avio_closep.
      av_write_trailer(muxer);
    }
    if (muxer->pb) avio_closep(&muxer->pb);
  }
  if (state_) {
    sws_freeContext(state_->scaler);
    av_frame_free(&state_->frame);
    av_packet_free(&state_->packet);
    avcodec_free_context(&state_->encoder);
  }
  if (muxer) avformat_free_context(muxer);
  muxer_ = nullptr;
  state_.reset();
  header_written_ = false;
}

// ---- the signals ----

void ktv_binary_signal::post() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    posted_ = true;
  }
  changed_.notify_one();
}

bool ktv_binary_signal::wait_for(int milliseconds) {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate is checked before sleeping, so a post made earlier is not lost, and spurious
  // wake-ups do not count as posts.
  if (!changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return posted_; })) return false;
  posted_ = false;
  return true;
}

// ---- the recorder ----

ktv_render_avirecorder::ktv_render_avirecorder(int frame_width, int frame_height)
    : width_(std::max(frame_width, 1)), height_(std::max(frame_height, 1)) {
  frame_size_ = int64_t{width_} * height_ * 4;
  frame_buffer_.assign(static_cast<size_t>(frame_size_), 0);
  converted_.assign(avi_bitmap_header(width_, height_).image_size, 0);
  // Started last, when the buffers are ready. paused_ begins as true, so the thread sleeps until
  // the first successful start.
  thread_ = std::thread([this] { Entry(); });
}

// The thread can be sleeping in two places, so both are woken: resumed_ for the pause and
// frame_ready_ for the frame wait. ending_ is set first, so the loop finds it at its next check
// and join returns.
ktv_render_avirecorder::~ktv_render_avirecorder() {
  stop();
  {
    std::lock_guard<std::mutex> hold(pause_lock_);
    ending_ = true;
  }
  resumed_.notify_all();
  frame_ready_.post();
  if (thread_.joinable()) thread_.join();
}

bool ktv_render_avirecorder::start(const std::string& file_name, int width, int height, uint32_t rate) {
  error_.clear();
  try {
    if (width < 1 || height < 1) {
      error_ = "AVI Stream creation failed. Check Bitmap info.";
      return false;
    }
    const t_bitmap_info_header header = avi_bitmap_header(width, height);
    int32_t result = 0;
    {
      // Frame lock, then writer lock: the buffers and the stream take the same size at once. The
      // thread is paused and holds neither.
      std::lock_guard<std::mutex> frames(frame_lock_);
      width_ = width;
      height_ = height;
      frame_size_ = int64_t{width} * height * 4;
      frame_buffer_.assign(static_cast<size_t>(frame_size_), 0);
      // Drops a frame left from an earlier recording, which would not fit the new size.
      pending_ = false;
      handed_ = 0;
      std::lock_guard<std::mutex> writing(writer_lock_);
      converted_.assign(header.image_size, 0);
    }
    {
      std::lock_guard<std::mutex> writing(writer_lock_);
      writer_.set_file_name(file_name);
      writer_.set_rate(rate);
      writer_.set_bitmap_header(header);
      result = writer_.open();
      if (result != 0) {
        // A cancelled choice returns 1 and leaves error_ empty, as cleared at the top, so callers
        // can tell it from a failure.
        if (result < 0) error_ = writer_.error_text();
        writer_.close();
      }
    }
    if (result != 0) return false;
    {
      std::lock_guard<std::mutex> hold(pause_lock_);
      // Reached only once the writer is open, so the thread is not released for a recording that
      // failed to start.
      paused_ = false;
    }
    resumed_.notify_all();
    return true;
  } catch (const std::exception& e) {
    KTV_INFO(std::string("AVI recorder: starting: ") + e.what());
    error_ = "Capture AVI FAILED";
    // The locks taken in the try block were released as the exception unwound, so taking this one
    // again cannot deadlock.
    std::lock_guard<std::mutex> writing(writer_lock_);
    writer_.close();
    return false;
  }
}

// The locks are taken one after another, not nested. Closing waits for a write in progress; a
// frame converted but not yet written then meets a closed writer, and add_frame ignores it.
bool ktv_render_avirecorder::stop() {
  {
    std::lock_guard<std::mutex> frames(frame_lock_);
    pending_ = false;
  }
  {
    std::lock_guard<std::mutex> writing(writer_lock_);
    writer_.close();
  }
  std::lock_guard<std::mutex> hold(pause_lock_);
  paused_ = true;
  return true;
}

void ktv_render_avirecorder::push_frame(const uint8_t* bytes, int64_t length, bool wait_for_consumed) {
  // The result is ignored: after a timeout the new frame goes in anyway and replaces one not yet
  // converted.
  if (wait_for_consumed) frame_consumed_.wait_for(1000);
  if (!bytes || length <= 0) return;
  {
    std::lock_guard<std::mutex> frames(frame_lock_);
    // The limit is read under the lock because start can change it. A shorter input leaves the
    // rest of the buffer as it was.
    std::memcpy(frame_buffer_.data(), bytes, static_cast<size_t>(std::min(length, frame_size_)));
    pending_ = true;
  }
  // Counts replaced frames too: two pushes before the thread converts give 2 handed but 1 written.
  ++handed_;
  frame_ready_.post();
}

uint32_t ktv_render_avirecorder::frames_written() {
  // The recording thread advances the counter under this lock, so the call may wait for a frame
  // being encoded.
  std::lock_guard<std::mutex> writing(writer_lock_);
  return writer_.sample_counter();
}

void ktv_render_avirecorder::Entry() {
  install_se_translator();
  set_thread_name("ktv_avirecorder");
  try {
    for (;;) {
      {
        // The pause takes effect here only, where the thread holds no lock.
        std::unique_lock<std::mutex> hold(pause_lock_);
        resumed_.wait(hold, [this] { return !paused_ || ending_; });
        if (ending_) return;
      }
      // The timeout returns to the top of the loop, so a pause is noticed even when no frames
      // arrive.
      if (!frame_ready_.wait_for(1000)) continue;
      bool converted = false;
      {
        std::lock_guard<std::mutex> frames(frame_lock_);
        // A signal can outlast its frame, since stop and start clear pending_ but not the post.
        // Such a wake-up converts nothing and posts nothing.
        if (pending_) {
          avi_convert_frame(frame_buffer_.data(), width_, height_, converted_.data());
          pending_ = false;
          converted = true;
        }
      }
      if (converted) {
        {
          std::lock_guard<std::mutex> writing(writer_lock_);
          writer_.add_frame(converted_.data());
        }
        // Posted whatever add_frame returned, so a failed write does not leave push_frame waiting
        // out its full second.
        frame_consumed_.post();
      }
    }
  } catch (...) {
    // The thread ends; the render's waits for it are bounded.
    logger.caught("the recording thread ended");
  }
}
