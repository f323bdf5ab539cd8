#pragma once
// Shared by the analyser's tests: a fresh configuration store and widget registry, blocks of a tone
// or of silence, and the analyser's per-frame pass with the frame clock moved on.

#include "audio/analyzer/ktv_audioanalyzer.h"
#include "audio_fixture.h"
#include "core/ktv_frame_clock.h"
#include "widgets/ktv_widgetregistry.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <numbers>
#include <vector>

namespace audio_test {

// A block of 1024 samples of a sine of that frequency at the rate, starting at the sample offset.
inline std::vector<int16_t> sine_block(double frequency, double rate, double amplitude = 16000, size_t offset = 0) {
  std::vector<int16_t> block(kAnalyzerBlockSize);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i + offset) / rate)));
  return block;
}

// The band where a 1024-point spectrum's bins reach their largest value.
inline size_t loudest_band(const std::array<float, kAnalyzerBandCount>& bands) {
  return static_cast<size_t>(std::max_element(bands.begin(), bands.end()) - bands.begin());
}

class analyzer_fixture : public audio_fixture {
 protected:
  void SetUp() override {
    audio_fixture::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
    frame_clock_set(1000);
  }
  void TearDown() override {
    analyzer_.reset();
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    audio_fixture::TearDown();
  }

  ktv_audioanalyzer& analyzer() {
    if (!analyzer_) analyzer_.make();
    return *analyzer_;
  }
  void drop_analyzer() { analyzer_.reset(); }

  // One frame of the program: the clock moves on by ms, then the registry's update pass.
  void frame(double ms = 1000.0 / 60) {
    frame_clock_set(g_frame_clock.millis_exact.load() + ms);
    g_widgetregistry->update_widgets();
  }

  // Frames until the predicate holds, for at most 30 seconds (a busy machine runs the other
  // threads slowly); whether it held.
  template <class Pred>
  bool wait_frames(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      frame();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // The analyser's slider values in list order.
  std::vector<float> slider_values() {
    std::vector<float> v;
    for (const ktv_analyzer_slider* s : analyzer().get_sliders()) v.push_back(s->getValue());
    return v;
  }

 private:
  ktv::test::observed_ptr<ktv_audioanalyzer, ktv_audioanalyzer, true> analyzer_{g_audioanalyzer};
};

}  // namespace audio_test
