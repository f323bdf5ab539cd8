// The read-ahead half of an FFmpeg pipeline: queued records and the unpacker thread.

#include "media/ktv_ffmpeg_pipeline.h"

#include "audio/ktv_audio_rate.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "media/ktv_ffmpeg_decoder.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

namespace {

// Records of fewer bytes come from the C heap, larger ones from the heap manager.
constexpr int64_t kHeapManagerFrom = 4096;
// Picture decodes that fail in a row before a pass gives up and waits as at the end of the stream
// (a damaged file must not keep a thread busy for ever); a seek starts afresh.
constexpr int kFailuresInARow = 64;

std::atomic<long> g_init_failures{0};

}  // namespace

// ---- t_unpacked_frame ----

t_unpacked_frame::~t_unpacked_frame() { release(); }

t_unpacked_frame::t_unpacked_frame(t_unpacked_frame&& other) noexcept { *this = std::move(other); }

t_unpacked_frame& t_unpacked_frame::operator=(t_unpacked_frame&& other) noexcept {
  if (this == &other) return *this;
  release();
  size = std::exchange(other.size, 0);
  picture = std::exchange(other.picture, nullptr);
  time = other.time;
  frame_number = other.frame_number;
  data = std::exchange(other.data, nullptr);
  small_ = std::move(other.small_);
  large_ = std::move(other.large_);
  return *this;
}

bool t_unpacked_frame::init(int64_t bytes) {
  release();
  if (bytes > 0 && bytes < kHeapManagerFrom) {
    small_.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes))));
    data = small_.get();
  } else if (bytes >= kHeapManagerFrom) {
    large_ = ktv_heapblock(static_cast<size_t>(bytes));
    data = large_.data();
  }
  if (!data) {
    KTV_DEBUG("t_unpacked_frame::init fail " + std::to_string(++g_init_failures));
    return false;
  }
  size = bytes;
  return true;
}

void t_unpacked_frame::release() {
  small_.reset();
  large_.reset();
  data = nullptr;
  size = 0;
  if (picture) ktv_ffmpeg_decoder::free_frame(&picture);
}

// ---- t_unpacker ----

t_unpacker::t_unpacker(ktv_ffmpeg_decoder& decoder, std::string thread_name)
    : decoder_(decoder),
      thread_name_(std::move(thread_name)),
      has_video_(decoder.has_video()),
      has_audio_(decoder.has_audio()),
      channels_(std::max(1, decoder.get_audio_channels())),
      fps_(decoder.get_frame_rate() > 0 ? decoder.get_frame_rate() : 25.0) {}

t_unpacker::~t_unpacker() {
  end_requested_ = true;
  more_wanted_.post();
  if (thread_.joinable()) thread_.join();
  std::lock_guard seek(seek_lock_);
  empty_queues();
}

void t_unpacker::start() {
  thread_ = std::thread([this] { entry(); });
}

t_unpacked_frame t_unpacker::pop_picture() {
  if (pictures_.empty()) return {};
  t_unpacked_frame f = std::move(pictures_.front());
  pictures_.pop_front();
  return f;
}

t_unpacked_frame t_unpacker::pop_sound() {
  if (sounds_.empty()) return {};
  t_unpacked_frame f = std::move(sounds_.front());
  sounds_.pop_front();
  return f;
}

void t_unpacker::empty_queues() {
  {
    std::lock_guard lock(picture_lock_);
    pictures_.clear();
  }
  std::lock_guard lock(sound_lock_);
  sounds_.clear();
}

int32_t t_unpacker::frame_index_of_ms(int64_t ms) const {
  return static_cast<int32_t>(std::floor(static_cast<double>(ms) / 1000.0 * fps_ + 0.5));
}

void t_unpacker::queue_current_picture() {
  if (!has_video_) return;
  AVFrame* frame = nullptr;
  if (decoder_.take_current_frame(&frame, nullptr) != 0) return;
  if (!frame || !frame->data[0]) {
    ktv_ffmpeg_decoder::free_frame(&frame);
    return;
  }
  const int64_t ms = decoder_.get_position_ms();
  t_unpacked_frame record;
  record.picture = frame;  // the record owns the reference now
  record.frame_number = frame_index_of_ms(ms);
  record.time = static_cast<double>(ms) / 1000.0;
  std::lock_guard lock(picture_lock_);
  pictures_.push_back(std::move(record));
}

size_t t_unpacker::picture_count() {
  std::lock_guard lock(picture_lock_);
  return pictures_.size();
}

void t_unpacker::entry() {
  install_se_translator();
  set_thread_name(thread_name_);
  // The pipeline's first post starts the work.
  while (!end_requested_ && !more_wanted_.wait_for_ms(100)) {
  }
  last_result_ = FFMPEG_DECODER_OK;
  while (!end_requested_) {
    while ((picture_count() >= kPicturesAhead || last_result_ == FFMPEG_DECODER_VIDEO_END) && !end_requested_) {
      if (more_wanted_.wait_for_ms(100)) break;
    }
    if (end_requested_) break;
    try {
      run_pass();
    } catch (const std::exception& e) {
      KTV_INFO(std::string("t_unpacker: unpack ex (") + e.what() + ") ");
      break;
    } catch (...) {
      KTV_INFO("t_unpacker: unpack ex (...) ");
      break;
    }
  }
  // After a failed pass the thread idles until it is asked to end.
  while (!end_requested_) more_wanted_.wait_for_ms(100);
}

void t_unpacker::run_pass() {
  std::lock_guard seek(seek_lock_);
  if (has_audio_) {
    top_up_sound();
    // A file of sound alone whose sound has ended has nothing more to read; whoever waits for
    // this pass's answer hears of the end.
    if (!has_video_ && last_result_ == FFMPEG_DECODER_VIDEO_END) {
      frame_ready_.post();
      return;
    }
  }
  decode_pictures();
}

void t_unpacker::top_up_sound() {
  const int64_t target = static_cast<int64_t>(channels_) * (audio_output_sample_rate() / 1000) * 1000;
  for (;;) {
    int64_t queued = 0;
    {
      std::lock_guard lock(sound_lock_);
      for (const t_unpacked_frame& block : sounds_) queued += block.size;
    }
    if (queued >= target || end_requested_) return;
    const int code = decoder_.decode_next_audio();
    const double time = static_cast<double>(decoder_.get_audio_position_ms()) / 1000.0;
    if (code != FFMPEG_DECODER_OK) {
      // Silence in place of what could not be decoded keeps the sound clock running.
      last_result_ = code;
      const std::vector<uint8_t> silence(static_cast<size_t>(target - queued), 0);
      queue_sound(silence.data(), static_cast<int64_t>(silence.size()), time);
      return;
    }
    // The decoder's buffer is shared: this holder keeps it while it copies.
    const std::shared_ptr<uint8_t[]> samples = decoder_.get_audio_buffer();
    queue_sound(samples.get(), decoder_.get_audio_buffer_bytes(), time);
  }
}

void t_unpacker::queue_sound(const uint8_t* bytes, int64_t size, double time) {
  if (!bytes) return;
  for (int64_t at = 0; at < size;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(kSoundBlockBytes), size - at);
    t_unpacked_frame block;
    if (!block.init(n)) return;
    std::memcpy(block.data, bytes + at, static_cast<size_t>(n));
    block.time = time;
    std::lock_guard lock(sound_lock_);
    sounds_.push_back(std::move(block));
    at += n;
  }
}

void t_unpacker::decode_pictures() {
  int failures = 0;
  while (picture_count() < kPicturesAhead && !end_requested_) {
    if (!has_video_) {
      // Files of sound alone: one record of four zero bytes per frame of 1/30 s.
      last_result_ = FFMPEG_DECODER_OK;
      t_unpacked_frame record;
      if (!record.init(4)) return;
      std::memset(record.data, 0, 4);
      record.frame_number = frame_counter_++;
      record.time = static_cast<double>(decoder_.get_position_ms()) / 1000.0;
      {
        std::lock_guard lock(picture_lock_);
        pictures_.push_back(std::move(record));
      }
      frame_ready_.post();
      continue;
    }
    const int code = decoder_.decode_next_video_frame();
    last_result_ = code;
    if (code == FFMPEG_DECODER_OK) {
      failures = 0;
      queue_current_picture();
    }
    frame_ready_.post();
    if (code == FFMPEG_DECODER_VIDEO_END) return;
    if (code != FFMPEG_DECODER_OK && ++failures >= kFailuresInARow) {
      last_result_ = FFMPEG_DECODER_VIDEO_END;
      return;
    }
  }
}
