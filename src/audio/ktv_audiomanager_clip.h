#pragma once
// A clip feed: the sound of one playing media instance on its way into the audio manager.
//
// Its producer (a decoder or receiver thread) creates it with the media's sample rate and channel
// count, writes blocks of interleaved 16-bit samples with audiomanager_write_clip_samples, flushes it
// after a seek and removes it when playback stops. The manager splits each block into channels,
// optionally time-stretches it, and queues each routed channel in one FIFO per output channel, which
// the mixer drains. Every FIFO holds a reference to the feed, so the mixer can still fade it out after
// the producer has let go; the last reference frees it.
//
// Threads: one producer per feed. Only the producer writes into the feed; the time stretcher and the
// conversion buffers below belong to it. The volume, the fill level and the reference count are
// atomics shared with the mixer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

class t_audiomanager_clip;

// Whether a mono or stereo feed gets a time stretcher: as "/audiomanager/clips/"
// "use_audio_time_scale" says, or never (a producer whose timing is not its own to steer).
enum class t_clip_time_stretch { from_settings, off };

// A counted reference to a feed (the producer's own, or a FIFO's).
class ktv_audioclip_ref {
 public:
  ktv_audioclip_ref() = default;
  // Takes one more reference to the feed (none for null).
  explicit ktv_audioclip_ref(t_audiomanager_clip* feed);
  ktv_audioclip_ref(const ktv_audioclip_ref& other) : ktv_audioclip_ref(other.feed_) {}
  ktv_audioclip_ref(ktv_audioclip_ref&& other) noexcept : feed_(other.feed_) { other.feed_ = nullptr; }
  ktv_audioclip_ref& operator=(ktv_audioclip_ref other) noexcept {
    std::swap(feed_, other.feed_);
    return *this;
  }
  ~ktv_audioclip_ref() { reset(); }

  void reset();
  t_audiomanager_clip* get() const { return feed_; }
  t_audiomanager_clip* operator->() const { return feed_; }
  explicit operator bool() const { return feed_ != nullptr; }

 private:
  t_audiomanager_clip* feed_ = nullptr;
};

class t_audiomanager_clip {
 public:
  // A new feed held by the returned reference (the producer's own).
  static ktv_audioclip_ref create(double sample_rate, unsigned channel_count,
                                  t_clip_time_stretch stretch = t_clip_time_stretch::from_settings);

  t_audiomanager_clip(const t_audiomanager_clip&) = delete;
  t_audiomanager_clip& operator=(const t_audiomanager_clip&) = delete;

  void add_ref() { references_.fetch_add(1, std::memory_order_relaxed); }
  // The release that brings the count to 0 frees the feed.
  void release();
  int32_t reference_count() const { return references_.load(); }

  double volume() const { return volume_.load(std::memory_order_relaxed); }
  void set_volume(double volume) { volume_.store(volume, std::memory_order_relaxed); }
  unsigned channel_count() const { return channel_count_; }
  double sample_rate() const { return sample_rate_; }
  // Bytes still queued in this feed's FIFO after the latest mix of an output channel that holds it.
  int32_t fill_level() const { return fill_level_.load(std::memory_order_relaxed); }
  void set_fill_level(int32_t bytes) { fill_level_.store(bytes, std::memory_order_relaxed); }
  bool has_time_stretcher() const { return stretcher_ != nullptr; }

  // Feeds alive in the process (diagnostics and tests).
  static int32_t live_count();

 private:
  friend void audiomanager_write_clip_samples(t_audiomanager_clip*, float, int, const std::vector<int>&, size_t,
                                              const int16_t*, float);
  t_audiomanager_clip(double sample_rate, unsigned channel_count, t_clip_time_stretch stretch);
  ~t_audiomanager_clip();

  // Time-stretches n interleaved frames of the producer's block; answers the frames now in
  // stretched_ (0 when the stretcher holds everything back or fails).
  size_t stretch(const int16_t* samples, size_t frames, float time_scale);

  std::atomic<int32_t> references_{0};
  std::atomic<double> volume_{1.0};
  const unsigned channel_count_;
  const double sample_rate_;
  std::atomic<int32_t> fill_level_{0};
  std::unique_ptr<soundtouch::SoundTouch> stretcher_;

  // The producer's buffers, made at its first write.
  std::vector<int16_t> planar_;     // one accepted block, channel after channel
  std::vector<float> stretch_in_;   // the block as the stretcher takes it
  std::vector<float> stretch_out_;  // what the stretcher gives back (at most 65536 bytes of samples)
  std::vector<int16_t> stretched_;  // the same as 16-bit samples
};

// Largest block a write accepts, in bytes.
constexpr size_t kAudioClipMaxBlockBytes = 0x20000;

// Writes one block of interleaved 16-bit samples of the feed. time_scale 1 plays at the recorded
// tempo, 0.95 about 5 % faster (only with a time stretcher). channel_map[i] is the media channel sent
// to output channel i, or -1. volume becomes the feed's volume, whatever else happens. Without an
// audio manager or without a running output (a device or the null output) nothing is queued.
//
// These functions serve producer threads: they use the audio manager only while someone else holds
// it, and never create it.
void audiomanager_write_clip_samples(t_audiomanager_clip* feed, float time_scale, int channel_count,
                                     const std::vector<int>& channel_map, size_t byte_count, const int16_t* samples,
                                     float volume);

// Marks the feed removed on every output channel: each fades it out in its next mix and lets it go.
void audiomanager_remove_clip(t_audiomanager_clip* feed);
// Drops what the feed has queued on every output channel (after a seek).
void audiomanager_flush_clip(t_audiomanager_clip* feed);
