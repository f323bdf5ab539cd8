#pragma once
// The program-wide frame clock: the time stamp of the frame being drawn, in milliseconds.
//
// The main canvas writes it once per frame on the GUI thread, before anything of that frame runs;
// every other part (animations, timing conditions, the heap manager's hand-out stamps, the media
// cache's once-a-second trim) only reads it. It starts at 0 with every GL initialisation and stays
// constant during a frame. Reads from any thread are safe.

#include <atomic>
#include <cstdint>

struct t_frame_clock {
  std::atomic<int64_t> millis{0};       // the frame time in whole milliseconds (truncated)
  std::atomic<double> millis_exact{0};  // the frame time in milliseconds
};

extern t_frame_clock g_frame_clock;
// Frames drawn since start.
extern std::atomic<int32_t> g_frame_counter;

int64_t frame_clock_millis();
// The same truncated to 32 bits (only for outside formats that carry 32 bits).
int32_t frame_clock_millis32();
// Sets both forms of the clock; the canvas calls it once per frame, tests to move time on.
void frame_clock_set(double millis_exact);
