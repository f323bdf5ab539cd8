#pragma once
// The analyser's tempo apart from the detector: taps (frame-clock times of the tap button) and the
// MIDI clock (24 timing clocks per beat), and the tempo those or the detector give.
//
// Threads: the MIDI clock history is shared between the MIDI device's thread (push_midi_clock) and
// the GUI thread under its own lock; everything else is the GUI thread's.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// How the tempo is found ("/generators/" "beatdetectiontype").
enum t_beat_detection : int32_t { BEAT_DETECTION_AUDIO = 0, BEAT_DETECTION_TAP = 1, BEAT_DETECTION_MIDI_CLOCK = 2 };

class ktv_audio_tempo {
 public:
  // Taps needed before they give a tempo; the GUI's tap button stops taking taps there.
  static constexpr size_t kTapsForTempo = 6;
  // Clocks per beat of the MIDI clock, and the history that makes one tempo.
  static constexpr size_t kMidiClockHistory = 24;
  // Taps are forgotten this long after the last one (at the next tempo query).
  static constexpr double kTapTimeoutMs = 10000;

  void add_tap(double frame_clock_ms);
  size_t tap_count() const { return taps_.size(); }
  void push_midi_clock(uint32_t timestamp_ms);

  // The tempo by the detection type, in beats per minute:
  // - audio: the detector's tempo (detector_bpm, 0 when there is none);
  // - tap: with six taps or more, 60000 over their mean interval; ten seconds after the last tap the
  //   taps are cleared. With fewer the tempo stays;
  // - MIDI clock: with 24 clocks, 57500 over the span of the 23 intervals, rounded; with fewer the
  //   answer is 0 and the tempo stays.
  // The answer is the stored tempo, except for the MIDI clock's 0.
  float get_bpm(int32_t detection_type, float detector_bpm, double now_ms);
  float tempo() const { return tempo_; }

 private:
  float tempo_ = 60.0f;
  std::vector<double> taps_;
  mutable std::mutex midi_lock_;  // guards midi_clocks_
  std::deque<double> midi_clocks_;
};
