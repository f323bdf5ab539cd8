#pragma once
// The timer clock as the cue items read it: the wall time in whole seconds, and the speed at which
// a time warp runs it. Until the timer IO device keeps a time warp of its own, the clock is the
// system clock at speed 1; the device (or a test) installs its own sources with timewarp_set_source.
//
// GUI thread.

#include <cstdint>
#include <functional>

struct t_timewarp_source {
  std::function<int64_t()> now_ms;  // milliseconds since 1970-01-01 00:00:00 UTC
  std::function<double()> speed;    // > 0
};

// Empty parts fall back to the system clock and speed 1.
void timewarp_set_source(t_timewarp_source source);

// The timer clock in milliseconds since 1970 UTC, whole seconds.
int64_t timewarp_get_now();
// The time-warp speed; 1.0 while no time warp runs (and for a source answering 0 or less).
double timewarp_get_speed();
