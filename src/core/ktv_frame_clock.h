#pragma once
// The program-wide frame clock: the time of the frame being drawn, set once per frame by the main
// canvas on the GUI thread and read everywhere else (animations, timing conditions, cue items, the
// heap manager). Timing conditions ("millis") compare against it.

#include <atomic>
#include <cstdint>

struct t_frame_clock {
  int64_t millis = 0;         // the frame time in whole milliseconds, millis_exact truncated toward zero
  double millis_exact = 0.0;  // the frame time in milliseconds
};

// Written only by the frame sequence on the GUI thread; read on the GUI thread.
extern t_frame_clock g_frame_clock;
// Frames drawn since start.
extern std::atomic<int> g_frame_counter;

inline int64_t frame_clock_millis() { return g_frame_clock.millis; }
inline int32_t frame_clock_millis32() { return static_cast<int32_t>(g_frame_clock.millis); }
