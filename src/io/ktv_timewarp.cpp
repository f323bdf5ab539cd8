/*
 * Provides the time and speed that a time warp runs on, and starts and stops the warp. A start
 * reads the dialog's settings, fills the shared state and then posts an event to the I/O timer; a
 * step count above zero in that state is what marks a warp as running. Readers of time and speed
 * ask a replaceable source first and fall back to the shared state, or to the wall clock while no
 * I/O timer exists. Times are milliseconds since 1970, cut to whole seconds.
 */
#include "io/ktv_timewarp.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "io/ktv_iotimer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>

namespace {

t_timewarp_source& source() {
  static t_timewarp_source s;
  return s;
}

std::function<int64_t()>& wall_clock() {
  static std::function<int64_t()> clock;
  return clock;
}

// Rounds down for times before 1970 too, where a plain % would round towards zero: 1999 gives
// 1000, and -1 gives -1 - 999 = -1000.
int64_t whole_seconds(int64_t ms) { return ms - ((ms % 1000) + 1000) % 1000; }

// Local midnight of the day of the moment (seconds since 1970).
int64_t local_midnight_ms(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return seconds * 1000;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // Lets mktime work out whether daylight saving holds at midnight, which can differ from the
  // given moment on a changeover day.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

}  // namespace

t_timewarp_state& timewarp_state() {
  static t_timewarp_state state;
  return state;
}

int64_t timewarp_wall_clock_ms() {
  if (wall_clock()) return wall_clock()();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void timewarp_set_wall_clock(std::function<int64_t()> clock) { wall_clock() = std::move(clock); }

void timewarp_set_source(t_timewarp_source s) { source() = std::move(s); }

int64_t timewarp_get_now() {
  if (source().now_ms) return whole_seconds(source().now_ms());
  if (!g_iotimer) return whole_seconds(timewarp_wall_clock_ms());
  return whole_seconds(timewarp_state().timer_clock);
}

double timewarp_get_speed() {
  double s = 1.0;
  if (source().speed) {
    s = source().speed();
  } else if (timewarp_is_running()) {
    s = timewarp_state().warp_speed;
  }
  // A parsed warp speed is stored unchecked, so zero, negative and non-finite values are turned
  // into normal speed here.
  return std::isfinite(s) && s > 0 ? s : 1.0;
}

bool timewarp_is_running() { return timewarp_state().step_count > 0; }
std::string timewarp_get_time_text() { return timewarp_state().time_text; }
std::string timewarp_get_date_text() { return timewarp_state().date_text; }

bool timewarp_parse_speed(const std::string& text, double& speed) {
  // Only the part before the first blank counts, so "10.0 x" reads as 10; without a blank the
  // whole text is taken.
  const std::string head = text.substr(0, text.find(' '));
  return ktv::parse_whole_double(head, speed);
}

// Takes hours and minutes with optional seconds: "7:05" gives (7 * 60 + 5) * 60 * 1000 = 25500000.
// On failure ms keeps its old value.
bool timewarp_parse_time_of_day(const std::string& text, int64_t& ms) {
  const std::vector<std::string> parts = ktv::split_keep_empty(text, ':');
  if (parts.size() < 2 || parts.size() > 3) return false;
  int64_t v[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!ktv::parse_whole_integer(parts[i], v[i]) || v[i] < 0) return false;
  }
  if (v[0] > 23 || v[1] > 59 || v[2] > 59) return false;
  ms = ((v[0] * 60 + v[1]) * 60 + v[2]) * 1000;
  return true;
}

void timewarp_reset() {
  t_timewarp_state& state = timewarp_state();
  state.step_count = 0;
  state.time_text.clear();
  const int64_t now = whole_seconds(timewarp_wall_clock_ms());
  state.timer_clock = now;
  state.start_date_time = now;
  state.sun_state = iotimer_sun_is_up(now);
}

void timewarp_stop() { timewarp_reset(); }

void timewarp_run() {
  t_timewarp_state& state = timewarp_state();
  // Works as a toggle: a call during a running warp ends it and starts no new one.
  if (state.step_count >= 1) {
    timewarp_reset();
    return;
  }
  int32_t step_type, start_type, start_date;
  std::string speed_text, count_text, start_time;
  const int64_t wall = whole_seconds(timewarp_wall_clock_ms());
  {
    ktv_singleton_ref<ktv_configuration> config;
    step_type = config->get_int("/io/dialog_timewarp", "steptype", 0);
    start_type = config->get_int("/io/dialog_timewarp", "starttimetype", 0);
    speed_text = config->get_string("/io/dialog_timewarp", "warpspeed", "10.0");
    count_text = config->get_string("/io/dialog_timewarp", "stepcount", "10");
    start_date = config->get_int("/io/dialog_timewarp", "startdate", static_cast<int32_t>(wall / 1000));
    start_time = config->get_string("/io/dialog_timewarp", "starttime", "00:00:00");
  }
  // Both texts are parsed before the state is touched, so an unreadable one leaves it as it was.
  double speed = 0;
  if (!timewarp_parse_speed(speed_text, speed)) {
    KTV_ERROR("Error: Cannot read warp speed, try eg. 10.0");
    return;
  }
  int64_t count = 0;
  if (!ktv::parse_whole_integer(count_text, count)) {
    KTV_ERROR("Error: Cannot read  step count, try eg. 10");
    return;
  }
  state.step_type = step_type;
  state.warp_speed = speed;
  // Clamping keeps a huge count from wrapping: 3000000000 becomes 2147483647. Zero or less leaves
  // the warp counted as not running.
  state.step_count = static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
  state.start_frame_clock = frame_clock_millis();
  if (start_type != 0 && start_date < 0) {
    // The dialog stores -1 when no valid date was chosen.
    KTV_INFO("Time warp: no valid start date set, the warp starts now");
    start_type = 0;
  }
  if (start_type != 0) {
    int64_t time_of_day = 0;
    if (!timewarp_parse_time_of_day(start_time, time_of_day)) time_of_day = 0;
    // The date setting supplies only the day. The clock is set one second before the chosen time,
    // so 00:00:00 begins at 23:59:59 of the previous day.
    const int64_t start = local_midnight_ms(start_date) + time_of_day - 1000;
    state.timer_clock = start;
    state.start_date_time = start;
    state.daily_armed = true;
  } else {
    state.timer_clock = wall;
    state.start_date_time = wall;
  }
  // Posted last, when the state already holds the new warp's values.
  if (g_iotimer) g_iotimer->post_timer_event(TIMER_WARP_START);
}
