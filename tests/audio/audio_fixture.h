#pragma once
// Shared by the audio tests: a sandboxed sound system, a recorder of the mixed output, generated
// tones and the measurements taken on what comes out.
//
// The tests never reach a real sound card: every manager is made with ALSA pointed at a configuration
// of the sandbox, either without any device or with null devices that swallow sound as fast as the
// library can deliver it.

#include "core/ktv_globals.h"
#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace audio_test {

enum class alsa_setup { no_device, null_devices };

// Points ALSA at a configuration of the sandbox. Takes effect at the next library start (each
// manager starts and ends the library).
inline void use_alsa(alsa_setup setup) {
  const std::string path =
      ktv::test::sandbox_root() + "/asound-" + (setup == alsa_setup::no_device ? "none" : "null") + ".conf";
  // A configuration must name at least one device for the library's device scan; a card that is not
  // there gives none.
  ktv::test::write_file(path, setup == alsa_setup::no_device
                                  ? "pcm.ktvmissing { type hw card 7 }\n"
                                  : "pcm.!default { type null }\npcm.ktvnull { type null }\n");
  ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
}

// Interleaved sine blocks with a running phase.
class tone {
 public:
  tone(double frequency, double amplitude, double rate, unsigned channels)
      : frequency_(frequency), amplitude_(amplitude), rate_(rate), channels_(channels) {}
  std::vector<int16_t> next(size_t frames) {
    std::vector<int16_t> block(frames * channels_);
    for (size_t k = 0; k < frames; ++k) {
      const auto v = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase_)));
      for (unsigned c = 0; c < channels_; ++c) block[k * channels_ + c] = v;
      phase_ += 2 * std::numbers::pi * frequency_ / rate_;
    }
    return block;
  }

 private:
  double frequency_, amplitude_, rate_;
  unsigned channels_;
  double phase_ = 0.3;  // not 0, so the first sample already sounds
};

inline double rms(const std::vector<int16_t>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

inline int peak(const std::vector<int16_t>& x, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(int(x[i])));
  return p;
}

// Largest difference between neighbouring samples: a click shows as a step far above the signal's.
inline int max_step(const std::vector<int16_t>& x, size_t from, size_t to) {
  int step = 0;
  for (size_t i = from + 1; i < to; ++i) step = std::max(step, std::abs(int(x[i]) - int(x[i - 1])));
  return step;
}

// Frequency from the rising zero crossings between from and to.
inline double zero_crossing_frequency(const std::vector<int16_t>& x, size_t from, size_t to, double rate) {
  long first = -1, last = -1, count = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (first < 0) first = long(i);
      last = long(i);
      ++count;
    }
  }
  if (count < 2) return 0;
  return double(count - 1) * rate / double(last - first);
}

// First and one past the last sample louder than the threshold; {0, 0} for silence.
inline std::pair<size_t, size_t> sounding_range(const std::vector<int16_t>& x, int threshold) {
  size_t first = x.size(), last = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::abs(int(x[i])) > threshold) {
      first = std::min(first, i);
      last = i + 1;
    }
  }
  return first < last ? std::make_pair(first, last) : std::make_pair(size_t(0), size_t(0));
}

// Records every mixed block of the manager, channel by channel.
class recorder {
 public:
  explicit recorder(ktv_audiomanager* manager) : manager_(manager) {
    manager_->set_output_capture([this](const int16_t* const* channels, int count, unsigned long frames) {
      std::lock_guard lock(mutex_);
      if (channels_.size() < size_t(count)) channels_.resize(count);
      for (int c = 0; c < count; ++c) channels_[c].insert(channels_[c].end(), channels[c], channels[c] + frames);
      ++blocks_;
    });
  }
  ~recorder() { manager_->set_output_capture({}); }
  std::vector<int16_t> channel(int c) const {
    std::lock_guard lock(mutex_);
    return size_t(c) < channels_.size() ? channels_[c] : std::vector<int16_t>();
  }
  long blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
  }

 private:
  ktv_audiomanager* manager_;
  mutable std::mutex mutex_;  // guards channels_ and blocks_ (written on the mixing thread)
  std::vector<std::vector<int16_t>> channels_;
  long blocks_ = 0;
};

// A fresh sandboxed manager per test, its settings held for the test's length.
class audio_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_starting_up = false;
    ktv::test::reset_settings();
    use_alsa(alsa_setup::no_device);
    config_ = std::make_unique<ktv_singleton_ref<ktv_configuration>>();
  }
  void TearDown() override {
    if (manager_) ktv_audiomanager::release();
    manager_ = nullptr;
    config_.reset();
  }

  ktv_configuration& config() { return **config_; }

  ktv_audiomanager* manager() {
    if (!manager_) manager_ = ktv_audiomanager::acquire();
    return manager_;
  }

  // The null output in manual pacing: the test mixes every block itself.
  ktv_audiomanager* open_manual(double rate = 44100, int channels = 2, double latency = 0.1) {
    EXPECT_EQ(manager()->open_null_output(rate, channels, latency, t_null_output_pacing::manual), 0);
    return manager_;
  }

  void write(const ktv_audioclip_ref& feed, const std::vector<int16_t>& block, const std::vector<int>& map,
             float volume = 1.0f, float time_scale = 1.0f) {
    audiomanager_write_clip_samples(feed.get(), time_scale, int(feed->channel_count()), map, block.size() * 2,
                                    block.data(), volume);
  }

  void pump(int blocks) { ASSERT_EQ(manager_->run_null_output_blocks(blocks), blocks); }

 private:
  std::unique_ptr<ktv_singleton_ref<ktv_configuration>> config_;
  ktv_audiomanager* manager_ = nullptr;
};

}  // namespace audio_test
