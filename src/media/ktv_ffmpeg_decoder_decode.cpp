// ktv_ffmpeg_decoder: reading packets into the rings, decoding video and audio, and the duration.

#include "media/ktv_ffmpeg_decoder.h"
#include "audio/ktv_audio_rate.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <new>

// Packets of either chosen stream count as success, so the one just read may belong to the other
// stream; fill_queue therefore calls this until its own ring has a packet. Any negative result
// from the demuxer, not only the end of the file, is reported as the end.
int ktv_ffmpeg_decoder::read_one_packet() {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  for (;;) {
    if (av_read_frame(format_ctx_, read_packet_) < 0) return FFMPEG_DECODER_VIDEO_END;
    // push takes its own reference and releases read_packet_.
    if (read_packet_->stream_index == video_index_) {
      video_ring_->push(read_packet_);
      return FFMPEG_DECODER_OK;
    }
    if (read_packet_->stream_index == audio_index_) {
      audio_ring_->push(read_packet_);
      return FFMPEG_DECODER_OK;
    }
    av_packet_unref(read_packet_);
  }
}

// For a time base of 1/90000 and a start of 80 ms, a time stamp of 180000 is 2000 ms and gives
// position 1920. Needs an open file with a video stream, since video_index_ is used unchecked.
int64_t ktv_ffmpeg_decoder::video_pts_to_position(int64_t ts) const {
  const AVRational tb = format_ctx_->streams[video_index_]->time_base;
  return ffmpeg_pts_to_ms(ts, tb.num, tb.den) - video_start_ms_;
}

// Makes sure the stream's ring has a head packet and moves the stream's position to that packet.
// The packet stays in the ring: the caller decodes it or drops it.
int ktv_ffmpeg_decoder::fill_queue(t_stream stream) {
  // A decoder that is not open has no demuxer to read from, nor a duration to compute.
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  // The first call may decode a picture or a sound in here, which is why the decode_next methods
  // look at their pending flags again after calling this method.
  compute_duration();
  const bool video = stream == t_stream::video;
  PacketBuffer& ring = video ? *video_ring_ : *audio_ring_;
  // A ring that already holds a packet causes no read. Packets of the other stream met on the way
  // wait in their own ring.
  int code = FFMPEG_DECODER_OK;
  while (code == FFMPEG_DECODER_OK && ring.empty()) code = read_one_packet();
  if (code != FFMPEG_DECODER_OK) return code;
  const AVPacket* head = ring.peek();
  if (!head) return FFMPEG_DECODER_BUFFER_EMPTY;
  if (head->size <= 0) {
    position_valid_ = false;
    return FFMPEG_DECODER_OK;
  }
  if (video) {
    if (head->pts == AV_NOPTS_VALUE) {
      video_ms_ += static_cast<int64_t>(1000.0 / frame_rate_or_default());
      video_start_ms_ = video_start_known_ ? std::min(video_start_ms_, video_ms_) : video_ms_;
      video_start_known_ = true;
    } else {
      const AVRational tb = format_ctx_->streams[video_index_]->time_base;
      const int64_t ms = ffmpeg_pts_to_ms(head->pts, tb.num, tb.den);
      // The start follows the lowest time stamp seen, so no position here is negative: after a
      // first packet at 80 ms, one at 40 ms lowers the start to 40 and stands at position 0.
      if (!video_start_known_ || ms < video_start_ms_) video_start_ms_ = ms;
      video_start_known_ = true;
      video_ms_ = ms - video_start_ms_;
      duration_ms_ = std::max(duration_ms_, video_ms_);
    }
    position_valid_ = true;
    return FFMPEG_DECODER_OK;
  }
  // Audio. Files without video whose time stamps restart at 0 after a later start count positions
  // by the playing time of the decoded sound from then on. A start before 0 (the priming samples
  // of AAC) followed by 0 is no restart.
  if (video_index_ < 0 && audio_start_known_ && audio_start_ms_ > 0 && head->pts == 0 && head->dts == 0) {
    timestamps_unreliable_ = true;
  }
  const int64_t dts = timestamps_unreliable_ ? AV_NOPTS_VALUE : head->dts;
  if (dts == AV_NOPTS_VALUE) {
    const int channels = std::max(1, get_audio_channels());
    const int rate = audio_output_sample_rate();
    // Both minus signs cancel, so this adds the playing time of the last decoded sound: 4096 bytes
    // in 2 channels are 1024 samples each, which at 44100 Hz adds 23 ms.
    audio_ms_ -= static_cast<int64_t>(audio_bytes_ * -1000.0 / channels * 0.5 / rate);
    audio_start_ms_ = audio_start_known_ ? std::min(audio_start_ms_, audio_ms_) : video_ms_;
    audio_start_known_ = true;
  } else {
    const AVRational tb = format_ctx_->streams[audio_index_]->time_base;
    const int64_t ms = ffmpeg_pts_to_ms(head->pts != AV_NOPTS_VALUE ? head->pts : dts, tb.num, tb.den);
    if (!audio_start_known_ || ms < audio_start_ms_) audio_start_ms_ = ms;
    audio_start_known_ = true;
    audio_ms_ = ms - audio_start_ms_;
  }
  return FFMPEG_DECODER_OK;
}

// Offers the head packet to the decoder, then takes at most one frame. Further frames stay inside
// libavcodec until later calls. NO_FRAME tells the caller to go on with more input.
int ktv_ffmpeg_decoder::decode_video_packet() {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  if (!video_ctx_) return FFMPEG_DECODER_BUFFER_EMPTY;  // no video stream: its ring stays empty
  AVPacket* head = video_ring_->peek();
  if (!head) return FFMPEG_DECODER_BUFFER_EMPTY;
  av_frame_unref(decode_frame_);
  // While draining, the head is only a placeholder and null is sent in its place, so it has no
  // time stamp to remember.
  const int64_t head_pts = draining_ ? AV_NOPTS_VALUE : head->pts;
  int r = codec_send_packet(video_ctx_, draining_ ? nullptr : head);
  bool refused = false;
  // Once the end has been signalled, sending null again yields AVERROR_EOF. That is no failure
  // here: the placeholder goes and the held-back frames are still received below.
  if (r == 0 || r == AVERROR_EOF) {
    if (r == 0) last_sent_pts_ = head_pts;
    video_ring_->drop_head();
  } else if (r == AVERROR(EAGAIN)) {
    refused = true;  // output must be read first; the packet stays at the head for the next call
  } else {
    // A packet the decoder rejects outright is given up, so that the next call meets a new one.
    video_ring_->drop_head();
    return FFMPEG_DECODER_NO_FRAME;
  }
  r = codec_receive_frame(video_ctx_, decode_frame_);
  if (r == AVERROR_EOF) {
    // Draining is over; the next decode call asks the demuxer for packets again.
    draining_ = false;
    av_frame_unref(decode_frame_);
    return FFMPEG_DECODER_VIDEO_END;
  }
  if (r == AVERROR(EAGAIN)) {
    if (refused) {  // neither input nor output: the decoder is stuck, give the packet up
      video_ring_->drop_head();
      return FFMPEG_DECODER_DECODER_ERROR;
    }
    return FFMPEG_DECODER_NO_FRAME;
  }
  if (r < 0) return FFMPEG_DECODER_DECODER_ERROR;
  int64_t ts = decode_frame_->pts;
  if (ts == AV_NOPTS_VALUE) ts = decode_frame_->best_effort_timestamp;
  // Last resort before counting: the time stamp of the packet accepted last, which need not be the
  // one this frame came from.
  if (ts == AV_NOPTS_VALUE) ts = last_sent_pts_;
  if (ts == AV_NOPTS_VALUE) {
    // At 25 frames per second a picture without any time stamp lands 40 ms after the previous one;
    // the very first lands at 0.
    video_ms_ = last_frame_ms_ < 0 ? 0 : last_frame_ms_ + static_cast<int64_t>(1000.0 / frame_rate_or_default());
  } else {
    video_ms_ = video_pts_to_position(ts);
  }
  last_frame_ms_ = video_ms_;
  if (first_video_ms_ < 0) first_video_ms_ = video_ms_;
  // av_frame_ref needs an empty target, so the old picture is released first. Afterwards both
  // frames refer to the same picture data.
  av_frame_unref(current_frame_);
  av_frame_ref(current_frame_, decode_frame_);
  return FFMPEG_DECODER_OK;
}

int ktv_ffmpeg_decoder::decode_next_video_frame() {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  // current_frame_ still holds that first picture, but reading on for the duration may have moved
  // video_ms_, so its own position is put back.
  if (first_video_pending_) {  // decoded while the duration was computed
    first_video_pending_ = false;
    video_ms_ = pending_video_ms_;
    return FFMPEG_DECODER_OK;
  }
  for (;;) {
    int code = FFMPEG_DECODER_OK;
    if (!draining_) {
      code = fill_queue(t_stream::video);
      // Checked before the result code: the first picture is handed out even when fill_queue then
      // found no further packet.
      if (first_video_pending_) {
        first_video_pending_ = false;
        video_ms_ = pending_video_ms_;
        return FFMPEG_DECODER_OK;
      }
      // Only a decoder marked as delayed is drained; for others the end of the file is returned at
      // once.
      if (code == FFMPEG_DECODER_VIDEO_END && delayed_decoder_) draining_ = true;
    }
    if (draining_) {
      // A null packet asks the decoder for the frames it holds back, one per call, then its end.
      if (video_ring_->empty()) {
        // decode_video_packet returns early on an empty ring, so a blank packet is queued just to
        // get past that check.
        AVPacket* empty = av_packet_alloc();
        video_ring_->push(empty);
        av_packet_free(&empty);
      }
      code = decode_video_packet();
      if (code == FFMPEG_DECODER_NO_FRAME) continue;
      return code;
    }
    if (code != FFMPEG_DECODER_OK) return code;
    const AVPacket* head = video_ring_->peek();
    if (!head) return FFMPEG_DECODER_BUFFER_EMPTY;
    if (head->size <= 0) {
      video_ring_->drop_head();
      continue;
    }
    code = decode_video_packet();
    // Packets that yield no picture yet, or that were rejected, are passed over here, so the
    // caller never sees NO_FRAME.
    if (code != FFMPEG_DECODER_NO_FRAME) return code;
  }
}

// Converts the frames one after another into a single buffer and releases each. The buffer only
// grows; one that is large enough is written over in place.
bool ktv_ffmpeg_decoder::resample_into_buffer(AVFrame* const* frames, int frame_count) {
  const int channels = std::max(1, audio_ctx_->ch_layout.nb_channels);
  int64_t total = 0;
  for (int i = 0; i < frame_count; ++i) {
    const int size = av_samples_get_buffer_size(nullptr, channels, frames[i]->nb_samples, audio_ctx_->sample_fmt, 1);
    if (size > 0) total += size;
  }
  const int in_rate = std::max(1, audio_ctx_->sample_rate);
  // The rate ratio is rounded down and one is added, to leave headroom: from 22050 to 44100 Hz the
  // factor is 3, so 4096 input bytes reserve 12288.
  const float factor = std::floor(static_cast<float>(audio_output_sample_rate()) / in_rate) + 1.0f;
  const int needed = static_cast<int>(factor * static_cast<float>(total));
  if (audio_capacity_ < needed) {
    // Holders of the old buffer keep it until they let go.
    std::shared_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[needed]);
    if (!bigger) return false;
    audio_buffer_ = std::move(bigger);
    audio_capacity_ = needed;
  }
  int written = 0;
  for (int i = 0; i < frame_count; ++i) {
    uint8_t* out = audio_buffer_.get() + written;
    // Room is counted in samples per channel of two bytes each. swr_convert writes no more than
    // that and keeps the surplus for its next call.
    const int room = (audio_capacity_ - written) / (2 * channels);
    const int samples = swr_convert(resampler_, &out, room, const_cast<const uint8_t**>(frames[i]->extended_data),
                                    frames[i]->nb_samples);
    if (samples > 0) written += samples * 2 * channels;
    av_frame_unref(frames[i]);
  }
  if (first_audio_ms_ < 0) first_audio_ms_ = audio_ms_;
  // With no frames this becomes 0, which makes decode_next_audio go on to the next packet.
  audio_bytes_ = std::max(0, written);
  return true;
}

// Unlike the video side, this takes every frame the decoder has ready, as one packet may hold
// several.
int ktv_ffmpeg_decoder::decode_audio_packet() {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  if (!audio_ctx_ || !resampler_) return FFMPEG_DECODER_BUFFER_EMPTY;  // no sound stream
  AVPacket* head = audio_ring_->peek();
  if (!head) return FFMPEG_DECODER_BUFFER_EMPTY;
  if (head->size <= 0) {
    audio_ring_->drop_head();
    return FFMPEG_DECODER_INCORRECT_ARGUMENTS;
  }
  int r = codec_send_packet(audio_ctx_, head);
  bool refused = false;
  if (r == 0) {
    audio_ring_->drop_head();
  } else if (r == AVERROR(EAGAIN)) {
    refused = true;  // drain the decoder first; the packet stays at the head
  } else {
    audio_ring_->drop_head();
    return FFMPEG_DECODER_NO_FRAME;
  }
  int received = 0;
  for (;;) {
    // The frames are kept and reused between calls; the list grows only when a packet yields more
    // than ever before.
    if (received == static_cast<int>(audio_frames_.size())) {
      AVFrame* f = av_frame_alloc();
      if (!f) break;
      audio_frames_.push_back(f);
    }
    if (codec_receive_frame(audio_ctx_, audio_frames_[received]) < 0) break;
    ++received;
  }
  // If a refused packet did free some output, that sound is returned and the same packet is
  // offered again on the next call.
  if (refused && received == 0) {
    audio_ring_->drop_head();
    return FFMPEG_DECODER_DECODER_ERROR;
  }
  if (!resample_into_buffer(audio_frames_.data(), received)) {
    for (int i = 0; i < received; ++i) av_frame_unref(audio_frames_[i]);
    return FFMPEG_DECODER_MEMORY_ERROR;
  }
  return FFMPEG_DECODER_OK;
}

int ktv_ffmpeg_decoder::decode_next_audio() {
  if (!open_) return FFMPEG_DECODER_NOT_INITIALIZED;
  if (first_audio_pending_) {
    first_audio_pending_ = false;
    audio_ms_ = pending_audio_ms_;
    return FFMPEG_DECODER_OK;
  }
  int code = fill_queue(t_stream::audio);
  if (first_audio_pending_) {
    first_audio_pending_ = false;
    audio_ms_ = pending_audio_ms_;
    return FFMPEG_DECODER_OK;
  }
  while (code == FFMPEG_DECODER_OK) {
    const AVPacket* head = audio_ring_->peek();
    if (!head) return FFMPEG_DECODER_BUFFER_EMPTY;
    if (head->size <= 0) {
      audio_ring_->drop_head();
    } else {
      code = decode_audio_packet();
      // Errors go straight to the caller, NO_FRAME for a rejected packet included; only a
      // successful decode without bytes continues the loop.
      if (code != FFMPEG_DECODER_OK || audio_bytes_ > 0) return code;
    }
    code = fill_queue(t_stream::audio);
  }
  return code;
}

void ktv_ffmpeg_decoder::compute_duration() {
  if (duration_state_ != 11 || !open_) return;
  // Must leave 11 before anything is decoded: the decode calls below come back here through
  // fill_queue, and would recurse without end.
  duration_state_ = 0;
  if (video_index_ >= 0) {
    // Only a picture decoded by this very call is marked pending; one that was handed out earlier
    // must not be delivered twice.
    const bool decodes = first_video_ms_ < 0;
    while ((duration_state_ == 0 || duration_state_ == 18) && first_video_ms_ < 0) {
      duration_state_ = decode_next_video_frame();
    }
    if (decodes && duration_state_ == 0) {
      first_video_pending_ = true;
      pending_video_ms_ = video_ms_;
    }
  } else if (audio_index_ >= 0) {
    const bool decodes = first_audio_ms_ < 0;
    while ((duration_state_ == 0 || duration_state_ == 18) && first_audio_ms_ < 0) {
      duration_state_ = decode_next_audio();
    }
    if (decodes && duration_state_ == 0) {
      first_audio_pending_ = true;
      pending_audio_ms_ = audio_ms_;
    }
  }
  // A failed first decode stays recorded as the state, and the duration is not tried again while
  // that state stands.
  if (duration_state_ != 0) return;
  if (format_ctx_->duration == AV_NOPTS_VALUE) {
    // No duration in the container: read to the end. The demuxer then stands at the end of the
    // file, so decoding reports the end until a seek; a file whose demuxer has no seek of its own
    // (SWF, raw streams) is opened again at its start instead.
    if (video_index_ >= 0) {
      // Packets are only looked at, not decoded: fill_queue sets video_ms_ from each head, and the
      // largest position becomes the duration.
      while (fill_queue(t_stream::video) == FFMPEG_DECODER_OK) {
        video_ring_->drop_head();
        duration_ms_ = std::max(duration_ms_, video_ms_);
      }
    } else {
      while (fill_queue(t_stream::audio) == FFMPEG_DECODER_OK) {
        audio_ring_->drop_head();
        duration_ms_ = std::max(duration_ms_, audio_ms_);
      }
    }
    if (duration_ms_ == 0) {
      duration_state_ = 2;
      return;
    }
    if (format_ctx_->iformat->read_seek || format_ctx_->iformat->read_seek2) return;
    if (reopen_at_start() != FFMPEG_DECODER_OK) duration_state_ = 13;
    return;
  }
  const int index = video_index_ >= 0 ? video_index_ : audio_index_;
  const AVStream* st = index >= 0 ? format_ctx_->streams[index] : nullptr;
  if (st && st->duration != AV_NOPTS_VALUE && st->time_base.den != 0) {
    // With a time base of 1/90000, a duration of 900000 becomes 900000000 / 90000 = 10000 ms.
    duration_ms_ =
        static_cast<int64_t>(st->time_base.num * static_cast<double>(st->duration) * 1000.0) / st->time_base.den;
  } else {
    // Streams without a duration of their own (Matroska, for one) take the container's.
    duration_ms_ = format_ctx_->duration * 1000 / 1000000;
  }
}
