#pragma once
// The timer clock and the time warp. The timer clock is the wall-clock time in whole seconds or,
// while a time warp runs, a clock that starts at a chosen date and time and runs faster by a chosen
// factor. The timer IO device advances it once per frame (ktv_iotimer::process); the date and time
// cue conditions read it (timewarp_get_now) and cue delays divide their durations by its speed.
//
// The warp's length counts timer-event frames, real seconds or warped seconds; the warped clock is
// kept in double-precision milliseconds from the warp's start, so it neither steps coarsely at high
// speeds nor wraps after long runs.
//
// GUI thread.

#include <cstdint>
#include <functional>
#include <string>

struct t_timewarp_state {
  int32_t step_count = 0;  // remaining length; a warp runs while it is above 0
  int32_t step_type = 0;   // 0 events triggered, 1 seconds real, 2 seconds simulated
  double warp_speed = 1.0;
  int64_t start_frame_clock = 0;  // frame clock (ms) at the warp's start
  int64_t start_date_time = 0;    // timer clock (ms since 1970) at the warp's start
  int64_t timer_clock = 0;        // the clock value of the last processed frame
  std::string date_text;          // "%Y-%m-%d"
  std::string time_text;          // "%H:%M:%S"; empty when no warp ran since the last reset
  int32_t sun_state = 0;
  bool daily_armed = true;
};
t_timewarp_state& timewarp_state();

// The wall clock in milliseconds since 1970 UTC; replaceable (tests run the timer on their own clock).
int64_t timewarp_wall_clock_ms();
void timewarp_set_wall_clock(std::function<int64_t()> clock);

// Replaces what the cue items read (tests of the items); empty parts fall back to the timer clock.
struct t_timewarp_source {
  std::function<int64_t()> now_ms;  // milliseconds since 1970-01-01 00:00:00 UTC
  std::function<double()> speed;    // > 0
};
void timewarp_set_source(t_timewarp_source source);

// The timer clock in milliseconds since 1970 UTC, whole seconds: the wall clock until the timer
// device keeps it, then its value as of the last processed frame (warped or real).
int64_t timewarp_get_now();
// The warp speed while a warp runs, else 1.0 (also for a speed of 0 or less, which would stop
// or reverse cue delays).
double timewarp_get_speed();
bool timewarp_is_running();
std::string timewarp_get_time_text();
std::string timewarp_get_date_text();

// "Run Time Warp": starts a warp from "/io/dialog_timewarp", or ends the running one.
void timewarp_run();
// "Stop Time Warp"; the same as timewarp_reset.
void timewarp_stop();
// Ends a warp and sets the timer clock to the wall clock, without posting anything.
void timewarp_reset();

// The warp speed of a "warpspeed" text: the part before the first blank ("60.0 (1sec ~ 1min)" is 60).
bool timewarp_parse_speed(const std::string& text, double& speed);
// Milliseconds of an "hh:mm:ss" (or "hh:mm") time of day; false when it does not read so.
bool timewarp_parse_time_of_day(const std::string& text, int64_t& ms);
