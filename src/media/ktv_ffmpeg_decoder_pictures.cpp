// ktv_ffmpeg_decoder: the current picture as a reference, converted, packed or copied.

#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_mt_utils.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace {

// Gives a conversion target a buffer of that format and size, keeping the one it has when it fits
// (a fresh multi-megabyte buffer per picture would cost its page faults every time). stride keeps
// the aligned first-plane line size across the in-place packing of rows.
bool reuse_target(AVFrame* target, AVPixelFormat format, int w, int h, int& stride) {
  if (target->buf[0] && target->format == format && target->width == w && target->height == h &&
      av_buffer_is_writable(target->buf[0])) {
    if (stride) target->linesize[0] = stride;
    return true;
  }
  av_frame_unref(target);
  target->format = format;
  target->width = w;
  target->height = h;
  if (av_frame_get_buffer(target, 0) < 0) return false;
  stride = target->linesize[0];
  return true;
}

// The scaler's YCbCr-to-RGB matrix of a picture's colour-space tag. Untagged pictures, RGB and
// tags without a matrix of their own read as BT.601, as ffmpeg's own conversion reads them.
const int* colour_matrix_of(AVColorSpace space) {
  if (space < AVCOL_SPC_BT709 || space > AVCOL_SPC_BT2020_CL || space == AVCOL_SPC_YCGCO) space = AVCOL_SPC_BT470BG;
  return sws_getCoefficients(space);
}

bool is_jpeg_format(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

// Tells the scaler the source picture's colour matrix and range before it converts: a picture tagged
// full or limited range is read so whatever its pixel format says; untagged ones keep the range of
// the format (full for the JPEG formats, limited otherwise). The scaler keeps its tables when nothing
// changed.
void use_source_colours(SwsContext* scaler, const AVFrame* source) {
  int* inv_table = nullptr;
  int* table = nullptr;
  int source_full = 0, target_full = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(scaler, &inv_table, &source_full, &table, &target_full, &brightness, &contrast,
                               &saturation) < 0) {
    return;
  }
  const int* matrix = colour_matrix_of(source->colorspace);
  if (source->color_range != AVCOL_RANGE_UNSPECIFIED) {
    source_full = source->color_range == AVCOL_RANGE_JPEG;
  } else {
    // Not the scaler's last setting: it may have served a picture tagged otherwise.
    source_full = is_jpeg_format(static_cast<AVPixelFormat>(source->format));
  }
  sws_setColorspaceDetails(scaler, matrix, source_full, matrix, target_full, brightness, contrast, saturation);
}

// Converts all rows of source into target's planes with the source's colours.
void scale_picture(SwsContext* scaler, const AVFrame* source, AVFrame* target) {
  use_source_colours(scaler, source);
  sws_scale(scaler, source->data, source->linesize, 0, source->height, target->data, target->linesize);
}

}  // namespace

int ktv_ffmpeg_decoder::convert_frame(AVFrame* target, AVPixelFormat target_format, const AVFrame* source) {
  const auto source_format = static_cast<AVPixelFormat>(source->format);
  if (source_format == target_format && source->width == target->width && source->height == target->height) {
    return 0;
  }
  // One scaler serves every conversion of this decoder; it is only made again when a caller asks
  // for another format or size, so that it never writes a layout the target was not sized for.
  scaler_ = sws_getCachedContext(scaler_, source->width, source->height, source_format, target->width, target->height,
                                 target_format, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scaler_) return 1;
  scale_picture(scaler_, source, target);
  return 0;
}

const uint8_t* ktv_ffmpeg_decoder::get_frame_converted(AVPixelFormat format, int* out_line_size) {
  if (!open_ || !current_frame_->data[0]) return nullptr;
  const bool direct = current_frame_->format == format;
  if (converted_valid_ && is_same_frame(video_ms_, converted_ms_) && (direct || converted_->format == format)) {
    return direct ? current_frame_->data[0] : converted_->data[0];
  }
  const AVFrame* result = current_frame_;
  if (!direct) {
    int stride = 0;
    if (!reuse_target(converted_, format, current_frame_->width, current_frame_->height, stride) ||
        convert_frame(converted_, format, current_frame_) != 0) {
      av_frame_unref(converted_);
      converted_valid_ = false;
      return nullptr;
    }
    result = converted_;
  }
  converted_ms_ = video_ms_;
  converted_valid_ = true;
  if (out_line_size) *out_line_size = result->linesize[0];
  return result->data[0];
}

const uint8_t* ktv_ffmpeg_decoder::get_frame_rgb24(int* out_line_size) {
  return get_frame_converted(AV_PIX_FMT_RGB24, out_line_size);
}

const uint8_t* ktv_ffmpeg_decoder::get_frame_bgr24(int* out_line_size) {
  return get_frame_converted(AV_PIX_FMT_BGR24, out_line_size);
}

const uint8_t* ktv_ffmpeg_decoder::get_frame_bgra_packed() {
  if (!open_ || !current_frame_->data[0]) return nullptr;
  const int w = current_frame_->width;
  const int h = current_frame_->height;
  const int row = w * 4;
  const bool direct = current_frame_->format == AV_PIX_FMT_BGRA;
  if (direct && current_frame_->linesize[0] == row) return current_frame_->data[0];
  if (packed_valid_ && is_same_frame(video_ms_, packed_ms_) && packed_->width == w && packed_->height == h) {
    return packed_->data[0];
  }
  if (!reuse_target(packed_, AV_PIX_FMT_BGRA, w, h, packed_stride_)) {
    packed_valid_ = false;
    return nullptr;
  }
  if (direct) {
    // A decoder's own frame is never rearranged in place: it may still be its reference picture.
    for (int i = 0; i < h; ++i) {
      std::memcpy(packed_->data[0] + static_cast<size_t>(i) * row,
                  current_frame_->data[0] + static_cast<size_t>(i) * current_frame_->linesize[0], row);
    }
  } else {
    // Converted into aligned rows (the converters' vector paths write whole groups of pixels), then
    // the rows are moved together.
    if (convert_frame(packed_, AV_PIX_FMT_BGRA, current_frame_) != 0) {
      packed_valid_ = false;
      return nullptr;
    }
    if (packed_->linesize[0] > row) {
      for (int i = 1; i < h; ++i) {
        std::memmove(packed_->data[0] + static_cast<size_t>(i) * row,
                     packed_->data[0] + static_cast<size_t>(i) * packed_->linesize[0], row);
      }
    }
  }
  packed_->linesize[0] = row;
  packed_ms_ = video_ms_;
  packed_valid_ = true;
  return packed_->data[0];
}

ktv_ffmpeg_bgra_converter::~ktv_ffmpeg_bgra_converter() {
  sws_freeContext(scaler_);
  av_frame_free(&scratch_);
}

bool ktv_ffmpeg_bgra_converter::copy(const AVFrame* frame, int w, int h, uint8_t* destination, bool bottom_row_first,
                                     bool rgba) {
  if (!frame || !frame->data[0] || !destination || w <= 0 || h <= 0) return false;
  const size_t row = static_cast<size_t>(w) * 4;
  const AVFrame* source = frame;
  if (frame->format != AV_PIX_FMT_BGRA || frame->width != w || frame->height != h) {
    if (!scratch_) scratch_ = av_frame_alloc();
    int stride = 0;
    if (!scratch_ || !reuse_target(scratch_, AV_PIX_FMT_BGRA, w, h, stride)) return false;
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w,
                                   h, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    scale_picture(scaler_, frame, scratch_);
    source = scratch_;
  }
  for (int i = 0; i < h; ++i) {
    const int to = bottom_row_first ? h - 1 - i : i;
    const uint8_t* from = source->data[0] + static_cast<size_t>(i) * source->linesize[0];
    if (rgba) {
      mt_copy_bgra_swapped(from, destination + static_cast<size_t>(to) * row, row);
    } else {
      std::memcpy(destination + static_cast<size_t>(to) * row, from, row);
    }
  }
  return true;
}

void ktv_ffmpeg_decoder::copy_frame_bgra(const AVFrame* frame, uint8_t* destination) {
  if (!open_ || video_index_ < 0) return;
  const AVCodecParameters* par = format_ctx_->streams[video_index_]->codecpar;
  if (!bgra_copier_) bgra_copier_ = std::make_unique<ktv_ffmpeg_bgra_converter>();
  bgra_copier_->copy(frame, par->width, par->height, destination);
}

int ktv_ffmpeg_decoder::take_current_frame(AVFrame** out_frame, AVPixelFormat* out_pixel_format) {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  if (out_pixel_format) *out_pixel_format = static_cast<AVPixelFormat>(current_frame_->format);
  *out_frame = current_frame_;  // the caller owns the reference now
  current_frame_ = av_frame_alloc();
  return FFMPEG_DECODER_OK;
}

int ktv_ffmpeg_decoder::take_decoded_frame(AVFrame** out_frame) {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  *out_frame = decode_frame_;  // the caller owns it, in whatever state it is
  decode_frame_ = av_frame_alloc();
  return FFMPEG_DECODER_OK;
}

void ktv_ffmpeg_decoder::free_frame(AVFrame** frame) { av_frame_free(frame); }
