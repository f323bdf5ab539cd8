#include "audio/ktv_audio_tempo.h"

#include <cmath>

namespace {
// Taps kept at most: a tap button held by IO for a whole show still gives the tempo of recent taps.
constexpr size_t kMaxTaps = 256;
}  // namespace

void ktv_audio_tempo::add_tap(double frame_clock_ms) {
  if (taps_.size() >= kMaxTaps) taps_.erase(taps_.begin());
  taps_.push_back(frame_clock_ms);
}

void ktv_audio_tempo::push_midi_clock(uint32_t timestamp_ms) {
  std::lock_guard lock(midi_lock_);
  midi_clocks_.push_back(timestamp_ms);
  while (midi_clocks_.size() > kMidiClockHistory) midi_clocks_.pop_front();
}

float ktv_audio_tempo::get_bpm(int32_t detection_type, float detector_bpm, double now_ms) {
  switch (detection_type) {
    case BEAT_DETECTION_AUDIO:
      tempo_ = detector_bpm;
      break;
    case BEAT_DETECTION_TAP:
      if (taps_.size() >= kTapsForTempo) {
        const double span = taps_.back() - taps_.front();
        // Taps of one frame (an IO press and release together) make no interval.
        if (span > 0) tempo_ = static_cast<float>(60000.0 / (span / static_cast<double>(taps_.size() - 1)));
        if (now_ms > taps_.back() + kTapTimeoutMs) taps_.clear();
      }
      break;
    case BEAT_DETECTION_MIDI_CLOCK: {
      std::lock_guard lock(midi_lock_);
      if (midi_clocks_.size() < kMidiClockHistory) return 0;
      const double span = midi_clocks_.back() - midi_clocks_.front();
      if (span > 0) tempo_ = static_cast<float>(std::floor(57500.0 / span + 0.5));
      break;
    }
    default:
      break;
  }
  return tempo_;
}
