/*
 * Takes a producer's interleaved block, optionally changes its tempo through SoundTouch,
 * rearranges it channel by channel and hands the routed channels to the audio manager. A feed
 * lives by its reference count: create returns the first reference and the last release deletes
 * the feed. Writing uses the feed's own buffers without a lock, so two writes to one feed must not
 * overlap. Flush and remove only pass the feed on to a manager that already exists.
 */
#include "audio/ktv_audiomanager_clip.h"

#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <utility>

static constexpr ktv_logger logger{"audio"};

namespace {
std::atomic<int32_t> g_live_feeds{0};

// "use_audio_time_scale", read by the first feed of the process.
bool use_time_scale() {
  // The local static is initialised once even when several threads arrive together, so a later
  // change of the setting has no effect on this process.
  static const bool use = [] {
    ktv_singleton_ref<ktv_configuration> config;
    return config->get_bool("/audiomanager/clips/", "use_audio_time_scale", true);
  }();
  return use;
}

// What the stretcher gives back per write, in bytes of 16-bit samples.
constexpr size_t kStretchOutBytes = 65536;
}  // namespace

ktv_audioclip_ref::ktv_audioclip_ref(t_audiomanager_clip* feed) : feed_(feed) {
  if (feed_) feed_->add_ref();
}

void ktv_audioclip_ref::reset() {
  // The member is emptied before the release, so a second reset, such as the destructor's, gives
  // nothing back twice.
  if (feed_) std::exchange(feed_, nullptr)->release();
}

ktv_audioclip_ref t_audiomanager_clip::create(double sample_rate, unsigned channel_count, t_clip_time_stretch stretch) {
  return ktv_audioclip_ref(new t_audiomanager_clip(sample_rate, channel_count, stretch));
}

t_audiomanager_clip::t_audiomanager_clip(double sample_rate, unsigned channel_count, t_clip_time_stretch stretch)
    : channel_count_(channel_count), sample_rate_(sample_rate) {
  ++g_live_feeds;
  const bool wanted = stretch == t_clip_time_stretch::from_settings && use_time_scale();
  if (wanted && channel_count >= 1 && channel_count <= 2) {
    stretcher_ = std::make_unique<soundtouch::SoundTouch>();
    try {
      stretcher_->setChannels(channel_count);
      stretcher_->setSampleRate(sample_rate > 0 ? static_cast<unsigned>(sample_rate) : 44100u);
    } catch (...) {
      // The library keeps its defaults; the stretcher stays in use.
      logger.caught("setting up a clip's time stretcher");
    }
  }
}

// Defined here, where SoundTouch is a complete type: the unique_ptr cannot delete it with the
// header's forward declaration alone.
t_audiomanager_clip::~t_audiomanager_clip() { --g_live_feeds; }

void t_audiomanager_clip::release() {
  // fetch_sub answers the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes the other holders' writes visible before the delete.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t t_audiomanager_clip::live_count() { return g_live_feeds.load(); }

size_t t_audiomanager_clip::stretch(const int16_t* samples, size_t frames, float time_scale) {
  const size_t channels = channel_count_;
  const size_t count = frames * channels;
  const size_t out_frames = kStretchOutBytes / (2 * channels);
  if (stretch_in_.size() < kAudioClipMaxBlockBytes / 2) stretch_in_.resize(kAudioClipMaxBlockBytes / 2);
  if (stretch_out_.size() < kStretchOutBytes / 2) stretch_out_.resize(kStretchOutBytes / 2);
  if (stretched_.size() < kStretchOutBytes / 2) stretched_.resize(kStretchOutBytes / 2);
  for (size_t i = 0; i < count; ++i) stretch_in_[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
  size_t taken;
  try {
    // A scale of 0.95 gives a tempo of 1.05, and 1 leaves it at 1. The frames handed back need not
    // match those put in; what exceeds out_frames stays in the stretcher for a later call.
    stretcher_->setTempo(2.0 - static_cast<double>(time_scale));
    stretcher_->putSamples(stretch_in_.data(), static_cast<unsigned>(frames));
    taken = stretcher_->receiveSamples(stretch_out_.data(), static_cast<unsigned>(out_frames));
  } catch (...) {
    logger.caught("stretching a clip's sound");
    return 0;
  }
  for (size_t i = 0; i < taken * channels; ++i) {
    const float v = std::round(stretch_out_[i] * 32768.0f);
    // The stretcher can overshoot full scale: 1.0 becomes 32768, which int16_t cannot hold, so it
    // is clamped to 32767.
    stretched_[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
  return taken;
}

void audiomanager_write_clip_samples(t_audiomanager_clip* feed, float time_scale, int channel_count,
                                     const std::vector<int>& channel_map, size_t byte_count, const int16_t* samples,
                                     float volume) {
  if (!feed) return;
  feed->set_volume(volume);
  // A producer never creates the manager: without one (or without an output) nothing is written.
  ktv_singleton_ref<ktv_audiomanager> manager(ktv_if_exists);
  if (!manager || !manager->has_output()) return;
  if (byte_count > kAudioClipMaxBlockBytes || channel_count <= 0 || !samples) return;
  const size_t channels = static_cast<size_t>(channel_count);
  // Whole frames only: 10 bytes of stereo make 2 frames and the last 2 bytes are dropped.
  size_t frames = byte_count / (2 * channels);
  if (frames == 0) return;

  const int16_t* source = samples;
  // The stretcher was set up for the feed's own channel count; a block of another layout passes by it
  // (the stretcher would read beyond the block otherwise).
  if (feed->stretcher_ && channels == feed->channel_count_) {
    frames = feed->stretch(samples, frames, time_scale);
    if (frames == 0) return;
    source = feed->stretched_.data();
  }

  if (feed->planar_.size() < kAudioClipMaxBlockBytes / 2) feed->planar_.resize(kAudioClipMaxBlockBytes / 2);
  int16_t* planar = feed->planar_.data();
  for (size_t k = 0; k < frames; ++k) {
    // Stereo L0 R0 L1 R1 becomes L0 L1 R0 R1, so channel m starts at m * frames.
    for (size_t j = 0; j < channels; ++j) planar[j * frames + k] = source[k * channels + j];
  }
  for (size_t i = 0; i < channel_map.size(); ++i) {
    const int m = channel_map[i];
    if (m < 0 || m >= channel_count) continue;
    manager->write_clip_channel(feed, planar + static_cast<size_t>(m) * frames, static_cast<int>(frames),
                                static_cast<int>(i));
  }
}

void audiomanager_flush_clip(t_audiomanager_clip* feed) {
  if (!feed) return;
  ktv_singleton_ref<ktv_audiomanager> manager(ktv_if_exists);
  if (manager) manager->flush_clip(feed);
}

void audiomanager_remove_clip(t_audiomanager_clip* feed) {
  if (!feed) return;
  ktv_singleton_ref<ktv_audiomanager> manager(ktv_if_exists);
  if (manager) manager->remove_clip(feed);
}
