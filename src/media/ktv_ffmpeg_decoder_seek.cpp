// ktv_ffmpeg_decoder: positioning. Targets are milliseconds relative to the stream's start.

#include "media/ktv_ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>

namespace {

// A frame-exact seek decodes on from where it is while the target is less than this far ahead,
// and starts again from the key frame before the target otherwise.
constexpr int64_t kExactSeekDecodeAheadMs = 5000;
// When the key frame a demuxer seek lands on lies after the target, it tries again this much
// further back, doubling each time, this many times.
constexpr int64_t kExactSeekBackoffMs = 1000;
constexpr int kExactSeekAttempts = 6;

}  // namespace

void ktv_ffmpeg_decoder::flush_decoders() {
  if (video_ctx_) avcodec_flush_buffers(video_ctx_);
  if (audio_ctx_) avcodec_flush_buffers(audio_ctx_);
  draining_ = false;  // a flushed decoder starts afresh
}

int ktv_ffmpeg_decoder::demuxer_seek(int64_t ms, bool backward, int stream_index) {
  video_ring_->clear();
  audio_ring_->clear();
  first_video_pending_ = false;
  first_audio_pending_ = false;
  // Demuxer time stamps include the stream's start.
  const int64_t start = video_index_ >= 0 ? video_start_ms_ : audio_start_ms_;
  int64_t ts;
  if (stream_index >= 0) {
    const AVRational tb = format_ctx_->streams[stream_index]->time_base;
    ts = ffmpeg_ms_to_pts(start + ms, tb.num, tb.den);
  } else {
    ts = (start + ms) * 1000;  // AV_TIME_BASE units
  }
  int r = av_seek_frame(format_ctx_, stream_index, ts, backward ? AVSEEK_FLAG_BACKWARD : 0);
  // No key frame after the target (its last stretch): take the one before it.
  if (r < 0 && !backward) r = av_seek_frame(format_ctx_, stream_index, ts, AVSEEK_FLAG_BACKWARD);
  flush_decoders();
  // Pictures without time stamps are counted on from the target.
  last_frame_ms_ = ms - static_cast<int64_t>(1000.0 / frame_rate_or_default());
  return r;
}

int ktv_ffmpeg_decoder::reopen_at_start() {
  const int64_t duration = duration_ms_;
  const int duration_state = duration_state_;
  close_streams();
  reset();
  const int code = open_streams();
  if (code != FFMPEG_DECODER_OK) return code;
  duration_ms_ = duration;
  duration_state_ = duration_state;
  return FFMPEG_DECODER_OK;
}

int ktv_ffmpeg_decoder::seek_ms(int64_t t) {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  int code = FFMPEG_DECODER_OK;
  if (video_index_ >= 0 && first_video_ms_ < 0) {
    code = decode_next_video_frame();
    if (audio_index_ >= 0) code = decode_next_audio();
  } else if (audio_index_ >= 0 && first_audio_ms_ < 0) {
    if (video_index_ >= 0) decode_next_video_frame();
    code = decode_next_audio();
  }
  if (code == FFMPEG_DECODER_OK && t > duration_ms_) return FFMPEG_DECODER_INCORRECT_ARGUMENTS;
  if (code != FFMPEG_DECODER_OK) return code;

  const bool video = video_index_ >= 0;
  const int64_t current = video ? video_ms_ : audio_ms_;
  const int64_t first = video ? first_video_ms_ : first_audio_ms_;
  if (is_same_frame(current, t)) return FFMPEG_DECODER_OK;
  video_ring_->clear();
  audio_ring_->clear();
  first_video_pending_ = false;
  first_audio_pending_ = false;
  const int64_t target = t < first ? 0 : t;
  t = std::max(t, first);
  if (!timestamps_unreliable_) demuxer_seek(target, current > target, -1);

  if (video) {
    code = decode_next_video_frame();
    if (audio_index_ >= 0) {
      code = fill_queue(t_stream::audio);
      if (video_ms_ > audio_ms_ && code == FFMPEG_DECODER_OK) {
        audio_ms_ = audio_start_ms_;
        while (!audio_ring_->empty() && video_ms_ > audio_ms_ && code == FFMPEG_DECODER_OK) {
          fill_queue(t_stream::audio);
          code = decode_audio_packet();
        }
      }
    }
    return code;
  }
  // Audio only: read forward to the target.
  if (t < audio_start_ms_ || t > duration_ms_) return FFMPEG_DECODER_INCORRECT_ARGUMENTS;
  audio_ms_ = t - 500;
  code = fill_queue(t_stream::audio);
  while (code == FFMPEG_DECODER_OK) {
    if (is_same_frame(t, audio_ms_) || audio_ms_ > t) break;
    audio_ring_->drop_head();
    code = fill_queue(t_stream::audio);
  }
  return code;
}

namespace {

// Milliseconds from a double, saturating instead of overflowing.
int64_t to_ms(double ms) {
  if (ms >= 9.2e18) return INT64_MAX;
  if (ms <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(ms);
}

}  // namespace

int ktv_ffmpeg_decoder::seek_seconds(double s) { return seek_ms(to_ms(s * 1000.0)); }

int ktv_ffmpeg_decoder::seek_frame(uint64_t n) { return seek_ms(to_ms(frame_index_to_ms(n))); }

int ktv_ffmpeg_decoder::seek_previous_frame() {
  // At frame 0 the index wraps, so the target lies far beyond the duration.
  const uint64_t previous = get_current_frame_index() - 1;
  return seek_ms(to_ms(previous / get_frame_rate() * 1000.0));
}

int ktv_ffmpeg_decoder::seek_video_ms(int64_t ms) {
  if (open_ && video_index_ < 0) return FFMPEG_DECODER_NO_VIDEO_STREAM;
  return seek_ms(ms);
}

int ktv_ffmpeg_decoder::seek_exact(int64_t t) {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  if (video_index_ < 0) return seek_ms(t);
  if (first_video_ms_ < 0) {  // the first decode also computes the duration
    const int code = decode_next_video_frame();
    if (code != FFMPEG_DECODER_OK) return code;
  }
  if (t > duration_ms_) return FFMPEG_DECODER_INCORRECT_ARGUMENTS;
  if (position_valid_ && is_same_frame(video_ms_, t)) return FFMPEG_DECODER_OK;
  const bool going_back = !position_valid_ || t <= video_ms_;
  if (going_back || t - video_ms_ >= kExactSeekDecodeAheadMs) return seek_exact_from_key(t);
  for (;;) {
    const int code = decode_next_video_frame();
    // The end came before the target (the demuxer stood at the end after the duration was read):
    // position from a key frame instead.
    if (code == FFMPEG_DECODER_VIDEO_END) return seek_exact_from_key(t);
    if (code != FFMPEG_DECODER_OK) return code;
    if (is_same_frame(video_ms_, t) || video_ms_ >= t) return FFMPEG_DECODER_OK;
  }
}

int ktv_ffmpeg_decoder::seek_exact_from_key(int64_t t) {
  int64_t back = 0;
  bool reopened = false;
  for (int attempt = 0;; ++attempt) {
    bool from_start = reopened;
    if (!reopened) {
      const int64_t seek_to = std::max<int64_t>(0, t - back);
      from_start = seek_to == 0;
      if (demuxer_seek(seek_to, true, video_index_) < 0) {
        // The demuxer cannot seek in this file (a stream without time stamps): from the start.
        if (const int code = reopen_at_start()) return code;
        reopened = from_start = true;
      }
    }
    // Packets before the first key packet cannot give a picture: skip them. A file opened again
    // reads from its start, which decodes whether or not its demuxer marks key packets (SWF does not).
    int code;
    for (;;) {
      code = fill_queue(t_stream::video);
      if (code != FFMPEG_DECODER_OK) break;
      const AVPacket* head = video_ring_->peek();
      if (!head) return FFMPEG_DECODER_BUFFER_EMPTY;
      if (head->size > 0 && (reopened || (head->flags & AV_PKT_FLAG_KEY))) break;
      video_ring_->drop_head();
    }
    if (code == FFMPEG_DECODER_VIDEO_END && !reopened) {
      // The seek left nothing to read: decode from the start instead.
      if (const int reopen = reopen_at_start()) return reopen;
      reopened = true;
      continue;
    }
    if (code != FFMPEG_DECODER_OK) return code;
    bool first_frame = true;
    for (;;) {
      code = decode_next_video_frame();
      if (code != FFMPEG_DECODER_OK) return code;
      const bool there = is_same_frame(video_ms_, t) || video_ms_ >= t;
      if (first_frame && there && !is_same_frame(video_ms_, t) && !reopened && attempt < kExactSeekAttempts) {
        break;  // the key frame found lies after the target: start further back
      }
      first_frame = false;
      if (there) return FFMPEG_DECODER_OK;
    }
    if (from_start) {
      // Even a seek to the start landed after the target (demuxers that search by time stamps
      // rather than by an index): open the file again.
      if (const int reopen = reopen_at_start()) return reopen;
      reopened = true;
    }
    back = back ? back * 2 : kExactSeekBackoffMs;
  }
}

int ktv_ffmpeg_decoder::seek_forward(int64_t t) {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  int code = fill_queue(t_stream::video);
  bool started = false;
  while (code == FFMPEG_DECODER_OK) {
    if (!started) {
      const AVPacket* head = video_ring_->peek();
      if (!head) return FFMPEG_DECODER_BUFFER_EMPTY;
      if (head->size > 0 && (head->flags & AV_PKT_FLAG_KEY)) {
        started = true;
        code = decode_video_packet();
        if (code == FFMPEG_DECODER_NO_FRAME) code = decode_next_video_frame();
      } else {
        video_ring_->drop_head();
        code = fill_queue(t_stream::video);
        continue;
      }
    } else {
      code = decode_next_video_frame();
    }
    if (code != FFMPEG_DECODER_OK) break;
    if (is_same_frame(video_ms_, t) || video_ms_ >= t) break;
  }
  if (audio_index_ >= 0) {
    audio_ms_ = audio_start_ms_;
    while (!audio_ring_->empty() && video_ms_ > audio_ms_ && code == FFMPEG_DECODER_OK) {
      fill_queue(t_stream::audio);
      code = decode_audio_packet();
    }
  }
  return code;
}

int ktv_ffmpeg_decoder::seek_audio(int64_t t) {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  if (t < audio_start_ms_ || t > duration_ms_) return FFMPEG_DECODER_INCORRECT_ARGUMENTS;
  if (video_index_ < 0) audio_ms_ = t - 500;
  int code = fill_queue(t_stream::audio);
  while (code == FFMPEG_DECODER_OK) {
    if (is_same_frame(t, audio_ms_) || audio_ms_ > t) break;
    audio_ring_->drop_head();
    code = fill_queue(t_stream::audio);
  }
  return code;
}
