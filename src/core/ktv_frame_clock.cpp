/*
 * Keeps the frame time in two separate relaxed atomics, so a reader on another thread may see one
 * already updated and the other not yet.
 */
#include "core/ktv_frame_clock.h"

t_frame_clock g_frame_clock;
std::atomic<int32_t> g_frame_counter{0};

int64_t frame_clock_millis() { return g_frame_clock.millis.load(std::memory_order_relaxed); }

int32_t frame_clock_millis32() { return static_cast<int32_t>(static_cast<uint32_t>(frame_clock_millis())); }

void frame_clock_set(double millis_exact) {
  g_frame_clock.millis_exact.store(millis_exact, std::memory_order_relaxed);
  g_frame_clock.millis.store(static_cast<int64_t>(millis_exact), std::memory_order_relaxed);
}
