/*
 * Turns the passing of calendar time, real or warped, into events for the mapping lines. Each full
 * pass of process takes the wall clock or the warped clock, compares its local calendar fields
 * with those of the clock kept in the shared time-warp state, and posts an event for what changed.
 * Sunrise and sunset come from a computed position of the sun, reduced to an up or down flag whose
 * flips are posted. The posts go through one gate that drops unmapped events and notes that
 * something was posted, which warps counted in events rely on. The kept clock may move on only
 * after the comparisons.
 */
#include "io/ktv_iotimer.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_text_scan.h"
#include "io/ktv_timewarp.h"

#include <algorithm>
#include <cmath>
#include <ctime>

ktv_iotimer* g_iotimer = nullptr;

namespace {

constexpr const char* kNames[TIMER_EVENT_COUNT] = {"secondly",   "minutely",     "hourly",        "daily",   "weekly",
                                                   "monthly",    "yearly",       "century",       "sunrise", "sunset",
                                                   "warp start", "system start", "project loaded"};

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180.0;
constexpr double kDegrees = 180.0 / kPi;

double sind(double x) { return std::sin(x * kRadians); }
double cosd(double x) { return std::cos(x * kRadians); }
double atan2d(double y, double x) { return kDegrees * std::atan2(y, x); }
double acosd(double x) { return kDegrees * std::acos(x); }
// Brings an angle into 0 to 360 degrees, negative ones too: -30 gives 330.
double revolution(double x) { return x - 360.0 * std::floor(x / 360.0); }
// Brings an angle into -180 to 180 degrees, so a difference of 350 counts as -10.
double rev180(double x) { return x - 360.0 * std::floor(x / 360.0 + 0.5); }

// Ecliptic longitude and distance of the sun on day d (days since 2000 Jan 0.0).
void sun_position(double d, double& lon, double& r) {
  const double M = revolution(356.0470 + 0.9856002585 * d);
  const double w = 282.9404 + 4.70935e-5 * d;
  const double e = 0.016709 - 1.151e-9 * d;
  // One approximation step of Kepler's equation, enough for an orbit this close to a circle. The
  // angles are in degrees, hence the eccentricity is scaled by kDegrees.
  const double E = M + e * kDegrees * sind(M) * (1.0 + e * cosd(M));
  const double x = cosd(E) - e;
  const double y = std::sqrt(1.0 - e * e) * sind(E);
  r = std::sqrt(x * x + y * y);
  lon = atan2d(y, x) + w;
  if (lon >= 360.0) lon -= 360.0;
}

bool local_tm(int64_t ms, std::tm& out) {
  // Rounds down so that times before 1970 fall into the right second: -500 ms belongs to second
  // -1, where truncation would give 0.
  const std::time_t t = static_cast<std::time_t>(std::floor(static_cast<double>(ms) / 1000.0));
  return localtime_r(&t, &out) != nullptr;
}

// The century turns with the round year: 1999 gives 19 and 2000 gives 20. Years up to 0 are moved
// down by one so that year 0 (-1) differs from years 1 to 99 (0).
int century_of(int year) { return year <= 0 ? year / 100 - 1 : year / 100; }

int week_of_year(const std::tm& tm) {
  // Weeks beginning on Monday ("%W").
  return (tm.tm_yday + 7 - (tm.tm_wday + 6) % 7) / 7;
}

std::string format_local(int64_t ms, const char* format) {
  std::tm tm{};
  if (!local_tm(ms, tm)) return {};
  char text[64];
  return std::strftime(text, sizeof text, format, &tm) ? std::string(text) : std::string();
}

double setting_degrees(const char* key, const char* def, double fallback) {
  std::string text;
  {
    ktv_singleton_ref<ktv_configuration> config;
    text = config->get_string("/windows/misc/", key, def);
  }
  double value = 0;
  return ktv::parse_whole_double(text, value) ? value : fallback;
}

}  // namespace

int sun_rise_set(int year, int month, int day, double longitude, double latitude, double altitude, bool upper_limb,
                 double& rise, double& set) {
  // The divisions must stay integer divisions, since the formula relies on their truncation. For 1
  // January 2000 it gives 734000 - 3500 + 30 + 1 - 730530 = 1.
  double d = 367L * year - (7L * (year + (month + 9) / 12)) / 4 + (275L * month) / 9 + day - 730530L;
  // Moves the day number to noon at the given longitude, east being positive: 13.5 degrees adds
  // 0.5 - 0.0375 = 0.4625.
  d = d + 0.5 - longitude / 360.0;
  const double sidtime = revolution(revolution(818.9874 + 0.985647352 * d) + 180.0 + longitude);
  double lon = 0, r = 0;
  sun_position(d, lon, r);
  const double obliquity = 23.4393 - 3.563e-7 * d;
  double x = r * cosd(lon);
  double y = r * sind(lon);
  const double z = y * sind(obliquity);
  y = y * cosd(obliquity);
  const double ra = atan2d(y, x);
  const double dec = atan2d(z, std::sqrt(x * x + y * y));
  // The UTC hour at which the sun stands due south; the sky turns 15 degrees an hour. Rise and set
  // lie symmetrically around it.
  const double tsouth = 12.0 - rev180(sidtime - ra) / 15.0;
  // Lowers the target altitude by the sun's apparent radius, so that its upper edge and not its
  // centre meets the horizon.
  if (upper_limb) altitude -= 0.2666 / r;
  const double cost = (sind(altitude) - sind(latitude) * sind(dec)) / (cosd(latitude) * cosd(dec));
  int result = 0;
  double t = 0;
  // Outside -1 to 1 the sun does not cross the altitude that day and acos has no result. When it
  // stays down, t remains 0 and rise equals set; when it stays up, 12 hours either side cover the
  // whole day.
  if (cost >= 1.0) {
    result = -1;
  } else if (cost <= -1.0) {
    result = 1;
    t = 12.0;
  } else {
    t = acosd(cost) / 15.0;
  }
  rise = tsouth - t;
  set = tsouth + t;
  return result;
}

int iotimer_sun_is_up(int64_t moment_ms) {
  const double latitude = setting_degrees("latitude", "52.5", 52.5);
  const double longitude = setting_degrees("longitude", "13.5", 13.5);
  int offset_minutes;
  {
    ktv_singleton_ref<ktv_configuration> config;
    offset_minutes = config->get_int("/windows/misc/", "suntimes_trigger_offset", 0);
  }
  std::tm local{};
  if (!local_tm(moment_ms, local)) return 0;
  double rise = 0, set = 0;
  const int result = sun_rise_set(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, longitude, latitude,
                                  -35.0 / 60.0, true, rise, set);
  if (result > 0) return 1;
  if (result < 0) return 0;
  // Compared in the form hours + minutes / 100 (5:30 is 5.30), with the zone's offset of the current
  // time in whole hours (a zone of +5:30 counts as +5) and the trigger offset in decimal hours.
  const auto hours_minutes = [](double hours) {
    // The floor also suits hours below 0: a rise of -0.25 becomes -1 + 0.45 = -0.55, and a zone of
    // +1 then makes it 0.45, that is 00:45.
    const double whole = std::floor(hours);
    return whole + (hours - whole) * 0.6;
  };
  std::tm current{};
  const long zone_hours = local_tm(timewarp_wall_clock_ms(), current) ? current.tm_gmtoff / 60 / 60 : 0;
  const double offset_hours = offset_minutes / 60.0;
  const double from = hours_minutes(rise) + static_cast<double>(zone_hours) - offset_hours;
  const double to = hours_minutes(set) + static_cast<double>(zone_hours) + offset_hours;
  const double now = local.tm_hour + local.tm_min * 0.01;
  // A negative trigger offset can move from past to, so the two limits are put in order before the
  // test.
  return now >= std::min(from, to) && now <= std::max(from, to) ? 1 : 0;
}

ktv_iotimer::ktv_iotimer() : ktv_iobase("timer", 6) {
  for (int32_t id = 0; id < TIMER_EVENT_COUNT; ++id) {
    ids_[kNames[id]] = id;
    names_[id] = kNames[id];
  }
  timewarp_reset();
  // Armed from the start, so the daily event need not wait for the first change of day.
  timewarp_state().daily_armed = true;
}

ktv_iotimer::~ktv_iotimer() {
  ids_.clear();
  names_.clear();
}

std::vector<std::string> ktv_iotimer::get_mappable_names() {
  std::vector<std::string> names;
  for (const auto& [name, id] : ids_) names.push_back(name);
  return names;
}

std::string ktv_iotimer::key_to_text(int32_t keyA, int32_t keyB) {
  if (keyA == IO_NO_KEY && keyB == IO_NO_KEY) return "---";
  auto it = names_.find(keyB);
  return it == names_.end() ? "---" : it->second;
}

void ktv_iotimer::text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) {
  auto it = ids_.find(text);
  if (it == ids_.end()) {
    keyA = keyB = IO_NO_KEY;
  } else {
    keyA = 0;
    keyB = it->second;
  }
}

// Looks for mapping lines under key A 0, the one text_to_key assigns. An event without lines
// leaves posted_this_frame_ alone and so uses up no step of a warp.
int ktv_iotimer::post_timer_event(int32_t id) {
  const auto row = mapping_table().find(0);
  if (row == mapping_table().end()) return 0;
  const auto key = row->second.find(id);
  if (key == row->second.end() || key->second.lines.empty()) return 0;
  t_widget_io_value event;
  event.kind = 1;
  event.source = 6;
  post_event(0, id, event);
  posted_this_frame_ = true;
  return 1;
}

void ktv_iotimer::process() {
  t_timewarp_state& state = timewarp_state();
  // Returns before timer_clock is touched, so the next full pass compares with the time of the
  // last full one.
  if (state.step_count <= 0 && only_warps_ && only_warps_()) return;
  posted_this_frame_ = false;

  const int64_t wall = timewarp_wall_clock_ms();
  // Cuts the wall clock to the whole second. The second modulo keeps the remainder positive for
  // negative times: -1500 has the remainder 500 and becomes -2000.
  int64_t now = wall - ((wall % 1000) + 1000) % 1000;
  // Remembered before the count can drop to 0 below, so the pass that ends a warp still works with
  // the warped time.
  const bool warping = state.step_count > 0;
  if (warping) {
    const double elapsed = static_cast<double>(frame_clock_millis() - state.start_frame_clock);
    const double warped = elapsed * state.warp_speed;
    // Step type 1 limits the warp in real seconds, type 2 in warped seconds. With a count of 120
    // at speed 60, type 1 runs for 120 real seconds and type 2 for 2.
    if (state.step_type == 1 && elapsed > state.step_count * 1000.0) state.step_count = 0;
    if (state.step_type == 2 && warped > state.step_count * 1000.0) state.step_count = 0;
    // Computed afresh from the start of the warp, so rounding errors do not add up from frame to
    // frame.
    now = state.start_date_time + static_cast<int64_t>(std::trunc(warped));
    state.date_text = format_local(now, "%Y-%m-%d");
    state.time_text = format_local(now, "%H:%M:%S");
  }

  std::tm before{}, after{};
  const bool comparable = local_tm(state.timer_clock, before) && local_tm(now, after);
  if (comparable) {
    // Fields are compared, not elapsed time, so a jump posts at most one event per field: from
    // 12:00:30 to 13:00:30 only the hour differs, and a jump of five hours still posts one hourly
    // event.
    if (before.tm_sec != after.tm_sec) post_timer_event(TIMER_SECONDLY);
    if (before.tm_min != after.tm_min) post_timer_event(TIMER_MINUTELY);
    if (before.tm_hour != after.tm_hour) post_timer_event(TIMER_HOURLY);
    // Comes before the daily test so that a trigger time of 00:00 can fire in the same pass that
    // enters the new day.
    if (before.tm_mday != after.tm_mday) state.daily_armed = true;
  }
  if (state.daily_armed && comparable) {
    std::string trigger;
    {
      ktv_singleton_ref<ktv_configuration> config;
      trigger = config->get_string("/windows/misc/", "timer_daily_triggertime", "12:00");
    }
    // The hour and the minute are each compared on their own: started at 13:10 with the trigger
    // time 12:30, the daily timer fires at 13:30.
    const auto colon = trigger.find(':');
    int64_t h = 0, m = 0;
    // A trigger text without a colon or with a part that is no whole number posts nothing and
    // leaves the timer armed.
    if (colon != std::string::npos && ktv::parse_whole_integer(trigger.substr(0, colon), h) &&
        ktv::parse_whole_integer(trigger.substr(colon + 1), m) && after.tm_hour >= h && after.tm_min >= m) {
      post_timer_event(TIMER_DAILY);
      state.daily_armed = false;
    }
  }
  if (comparable) {
    if (week_of_year(before) != week_of_year(after)) post_timer_event(TIMER_WEEKLY);
    if (before.tm_mon != after.tm_mon) post_timer_event(TIMER_MONTHLY);
    if (before.tm_year != after.tm_year) post_timer_event(TIMER_YEARLY);
    if (century_of(before.tm_year + 1900) != century_of(after.tm_year + 1900)) post_timer_event(TIMER_CENTURY);
  }
  const int sun = iotimer_sun_is_up(now);
  if (sun != state.sun_state) {
    post_timer_event(sun == 1 ? TIMER_SUNRISE : TIMER_SUNSET);
    // Stored even when no line listens, so a mapping added later waits for the next flip.
    state.sun_state = sun;
  }
  state.timer_clock = now;

  // Step type 0 counts passes that posted something, not single events: a second, minute and hour
  // changing together use up one step.
  if (state.step_type == 0 && warping && state.step_count > 0 && posted_this_frame_) {
    if (--state.step_count <= 0) timewarp_reset();
  }
  ktv_iobase::process();
}

void iotimer_post_project_loaded() {
  if (g_iotimer) g_iotimer->post_timer_event(TIMER_PROJECT_LOADED);
}
