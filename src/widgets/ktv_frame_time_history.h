#pragma once
// The frame time history: the frame clock of the last frames actually drawn, from which the status
// panel shows the frame rate. The main window layout records every drawn frame; the frame timer
// (on its own thread) and the canvas empty it whenever frames are held back, so the rate reflects
// only frames that were drawn.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

class ktv_frame_time_history {
 public:
  // Appends a frame time, then drops the oldest until at most max_entries remain.
  void append(double frame_ms, int64_t max_entries);
  // Frames per second over the history: (entries - 1) x 1000 / (newest - oldest); 0 with fewer than
  // two entries or when all are equal.
  float rate() const;
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards times_: the frame timer thread clears while the GUI thread appends
  std::deque<double> times_;
};

// The program's history. Any thread.
ktv_frame_time_history& frame_time_history();

// Records the current frame clock, keeping 2 x "/performance/" "framerate" (default 30) frames;
// the rate setting is bound on first use and followed when it changes. GUI thread.
void frame_time_history_record();
float frame_time_history_rate();
void frame_time_history_clear();
