// The timer device on a clock of the test's own, in fixed time zones: calendar events, the daily
// trigger, sun times against an independent ephemeris, and the time warp.
#include "io/io_test_support.h"
#include "io/ktv_iotimer.h"
#include "io/ktv_timewarp.h"
#include "support/ktv_local_time.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_observer_scope.h"

#include <cstdlib>
#include <ctime>
#include <set>

namespace ktv::test {
namespace {

class timer : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    const char* tz = std::getenv("TZ");
    old_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    zone("Europe/Berlin");
    timewarp_set_wall_clock([this] { return wall_; });
  }
  void TearDown() override {
    timewarp_set_wall_clock({});
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    io_test::TearDown();
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Milliseconds of a local time in the current zone.
  static int64_t local(int y, int mo, int d, int h, int mi, int s) { return local_time_ms(y, mo, d, h, mi, s); }

  struct tap : ktv_iokey_listener {
    void note_event(float) override { ++count; }
    int count = 0;
  };
  // A device with a line on every event, its clock standing at the moment.
  void make_device(int64_t at) {
    wall_ = at;
    device_.make();
    std::string lines;
    for (int id = 0; id < TIMER_EVENT_COUNT; ++id) {
      lines += "<iomapline keyA=\"0\" keyB=\"" + std::to_string(id) + "\" receiver=\"/ktv/test/t\" type=\"1\"/>";
    }
    set_lines(*device_, lines);
    for (int id = 0; id < TIMER_EVENT_COUNT; ++id) device_->add_listener(&taps_[id], 0, id);
  }
  // Moves the wall clock and runs one frame of the device; the events that fired.
  std::set<int> step(int64_t to) {
    wall_ = to;
    for (tap& t : taps_) t.count = 0;
    device_->process();
    std::set<int> fired;
    for (int id = 0; id < TIMER_EVENT_COUNT; ++id) {
      if (taps_[id].count) fired.insert(id);
    }
    fired.erase(TIMER_SUNRISE);
    fired.erase(TIMER_SUNSET);
    return fired;
  }

  int64_t wall_ = 0;
  ktv::test::observed_ptr<ktv_iotimer, ktv_iotimer, true> device_{g_iotimer};
  tap taps_[TIMER_EVENT_COUNT];
  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(timer, calendar_events_fire_when_their_field_changes) {
  struct row {
    const char* tz;
    int from[6], to[6];
    std::set<int> fired;
  };
  const row rows[] = {
      {"Asia/Kolkata", {2026, 3, 10, 0, 0, 30}, {2026, 3, 10, 0, 0, 59}, {TIMER_SECONDLY}},
      {"Asia/Kolkata", {2026, 3, 10, 0, 0, 59}, {2026, 3, 10, 0, 1, 0}, {TIMER_SECONDLY, TIMER_MINUTELY}},
      // Sunday to Monday: a new week, and a new day that is armed but has not reached 12:00.
      {"Asia/Kolkata",
       {2026, 1, 4, 23, 59, 59},
       {2026, 1, 5, 0, 0, 0},
       {TIMER_SECONDLY, TIMER_MINUTELY, TIMER_HOURLY, TIMER_WEEKLY}},
      {"Europe/Berlin",
       {2099, 12, 31, 23, 59, 59},
       {2100, 1, 1, 0, 0, 0},
       {TIMER_SECONDLY, TIMER_MINUTELY, TIMER_HOURLY, TIMER_WEEKLY, TIMER_MONTHLY, TIMER_YEARLY, TIMER_CENTURY}},
      // The summer-time change skips an hour: 01:59:59 goes to 03:00:00.
      {"Europe/Berlin",
       {2026, 3, 29, 1, 59, 59},
       {2026, 3, 29, 3, 0, 0},
       {TIMER_SECONDLY, TIMER_MINUTELY, TIMER_HOURLY}},
      {"Europe/Berlin", {2026, 5, 1, 8, 0, 0}, {2026, 5, 1, 8, 0, 0}, {}},
  };
  for (const row& r : rows) {
    zone(r.tz);
    config()->set_string("/windows/misc/", "timer_daily_triggertime", "23:59");
    make_device(local(r.from[0], r.from[1], r.from[2], r.from[3], r.from[4], r.from[5]) - 5000);
    step(local(r.from[0], r.from[1], r.from[2], r.from[3], r.from[4], r.from[5]));
    config()->set_string("/windows/misc/", "timer_daily_triggertime", "12:00");
    EXPECT_EQ(step(local(r.to[0], r.to[1], r.to[2], r.to[3], r.to[4], r.to[5])), r.fired)
        << r.tz << " " << r.to[0] << "-" << r.to[1] << "-" << r.to[2] << " " << r.to[3] << ":" << r.to[4];
  }
}

// The hour and the minute of the trigger time are each compared on their own: the daily timer
// fires once both are reached.
TEST_F(timer, daily_fires_once_a_day_when_its_hour_and_its_minute_are_reached) {
  config()->set_string("/windows/misc/", "timer_daily_triggertime", "12:30");
  make_device(local(2026, 5, 1, 11, 0, 0));
  EXPECT_FALSE(step(local(2026, 5, 1, 12, 29, 59)).count(TIMER_DAILY));
  EXPECT_TRUE(step(local(2026, 5, 1, 12, 30, 0)).count(TIMER_DAILY));
  EXPECT_FALSE(step(local(2026, 5, 1, 12, 30, 1)).count(TIMER_DAILY)) << "once a day";
  EXPECT_FALSE(step(local(2026, 5, 2, 9, 0, 0)).count(TIMER_DAILY));
  EXPECT_FALSE(step(local(2026, 5, 2, 14, 10, 0)).count(TIMER_DAILY)) << "a later hour with a smaller minute";
  EXPECT_TRUE(step(local(2026, 5, 2, 14, 30, 0)).count(TIMER_DAILY));

  // Started at 13:10 with the trigger time 12:30: it fires at 13:30, not at once.
  make_device(local(2026, 5, 1, 13, 10, 0));
  EXPECT_FALSE(step(local(2026, 5, 1, 13, 10, 1)).count(TIMER_DAILY));
  EXPECT_FALSE(step(local(2026, 5, 1, 13, 29, 59)).count(TIMER_DAILY));
  EXPECT_TRUE(step(local(2026, 5, 1, 13, 30, 0)).count(TIMER_DAILY));

  // A trigger time that does not read never fires and is read again every frame.
  config()->set_string("/windows/misc/", "timer_daily_triggertime", "noon");
  make_device(local(2026, 5, 1, 13, 0, 0));
  EXPECT_FALSE(step(local(2026, 5, 1, 13, 0, 1)).count(TIMER_DAILY));
  config()->set_string("/windows/misc/", "timer_daily_triggertime", "12:00");
  EXPECT_TRUE(step(local(2026, 5, 1, 13, 0, 2)).count(TIMER_DAILY));
}

TEST_F(timer, events_without_lines_are_not_posted) {
  wall_ = local(2026, 5, 1, 10, 0, 0);
  ktv_iotimer device;
  ktv::test::observer_scope observe_device(g_iotimer, device);
  set_lines(device, R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/t" type="1"/>)");
  EXPECT_EQ(device.post_timer_event(TIMER_SECONDLY), 0);
  EXPECT_EQ(device.post_timer_event(TIMER_MINUTELY), 1);
  EXPECT_EQ(device.queued_events(0, TIMER_SECONDLY), 0u);
  EXPECT_EQ(device.queued_events(0, TIMER_MINUTELY), 1u);
  int32_t a = 0, b = 0;
  device.text_to_key("project loaded", a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, static_cast<int32_t>(TIMER_PROJECT_LOADED)));
  device.text_to_key("noon", a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(IO_NO_KEY, IO_NO_KEY));
  EXPECT_EQ(device.key_to_text(0, TIMER_WARP_START), "warp start");
  EXPECT_EQ(device.key_to_text(IO_NO_KEY, IO_NO_KEY), "---");
  EXPECT_EQ(device.get_mappable_names().front(), "century");
}

// Sunrise and sunset from python3-astral (sun's upper limb at the refracted horizon), compared in
// hours + minutes / 100 with the zone's offset of the current time in whole hours: a zone of +5:30
// counts as +5, so there the sun counts as up and down half an hour before it is.
TEST_F(timer, sun_times_agree_with_an_independent_ephemeris) {
  struct row {
    const char* tz;
    const char* latitude;
    const char* longitude;
    int y, m, d;
    int rise_h, rise_m, set_h, set_m;
  };
  const row rows[] = {
      {"Europe/Berlin", "52.5", "13.5", 2026, 6, 21, 4, 42, 21, 32},
      {"Europe/Berlin", "52.5", "13.5", 2026, 12, 21, 8, 14, 15, 53},
      {"Europe/Berlin", "52.5", "13.5", 2026, 3, 29, 6, 48, 19, 33},
      {"Asia/Kolkata", "22.57", "88.36", 2026, 6, 21, 4, 52 - 30, 18, 23 - 30},
      {"Asia/Kolkata", "22.57", "88.36", 2026, 12, 21, 6, 11 - 30, 16, 56 - 30},
      {"America/New_York", "40.71", "-74.0", 2026, 6, 21, 5, 24, 20, 30},
      {"America/New_York", "40.71", "-74.0", 2026, 12, 21, 7, 16, 16, 31},
      {"Australia/Sydney", "-33.87", "151.21", 2026, 6, 21, 7, 0, 16, 53},
      {"Australia/Sydney", "-33.87", "151.21", 2026, 12, 21, 5, 40, 20, 5},
  };
  constexpr int kSlack = 3;  // minutes
  for (const row& r : rows) {
    zone(r.tz);
    wall_ = local(r.y, r.m, r.d, 12, 0, 0);  // the current time, whose zone offset counts
    config()->set_string("/windows/misc/", "latitude", r.latitude);
    config()->set_string("/windows/misc/", "longitude", r.longitude);
    const std::string where = std::string(r.tz) + " " + std::to_string(r.m) + "/" + std::to_string(r.d);
    EXPECT_EQ(iotimer_sun_is_up(local(r.y, r.m, r.d, r.rise_h, r.rise_m - kSlack, 0)), 0) << where;
    EXPECT_EQ(iotimer_sun_is_up(local(r.y, r.m, r.d, r.rise_h, r.rise_m + kSlack, 0)), 1) << where;
    EXPECT_EQ(iotimer_sun_is_up(local(r.y, r.m, r.d, r.set_h, r.set_m - kSlack, 0)), 1) << where;
    EXPECT_EQ(iotimer_sun_is_up(local(r.y, r.m, r.d, r.set_h, r.set_m + kSlack, 0)), 0) << where;
  }

  // The zone offset is the current time's: in winter (+1) a summer day's sun (at +2) counts an hour
  // early.
  zone("Europe/Berlin");
  config()->set_string("/windows/misc/", "latitude", "52.5");
  config()->set_string("/windows/misc/", "longitude", "13.5");
  wall_ = local(2026, 1, 10, 12, 0, 0);
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 3, 42 - kSlack, 0)), 0);
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 3, 42 + kSlack, 0)), 1);

  // The trigger offset enters as decimal hours: 30 minutes take 0.5 from the sunrise of 4.42 and
  // add it to the sunset of 21.32, so the sun counts as up from 4:00 to 21:59.
  wall_ = local(2026, 6, 21, 12, 0, 0);
  config()->set_int("/windows/misc/", "suntimes_trigger_offset", 30);
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 3, 59, 0)), 0);
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 4, 0, 0)), 1);
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 21, 59, 0)), 1);
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 22, 0, 0)), 0);
  config()->set_int("/windows/misc/", "suntimes_trigger_offset", 0);

  // Polar day and night; unreadable places fall back to 52.5 / 13.5.
  zone("Europe/Oslo");
  config()->set_string("/windows/misc/", "latitude", "69.65");
  config()->set_string("/windows/misc/", "longitude", "18.96");
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 0, 30, 0)), 1);
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 12, 21, 12, 0, 0)), 0);
  double rise = 0, set = 0;
  EXPECT_EQ(sun_rise_set(2026, 6, 21, 18.96, 69.65, -35.0 / 60, true, rise, set), 1);
  EXPECT_EQ(sun_rise_set(2026, 12, 21, 18.96, 69.65, -35.0 / 60, true, rise, set), -1);
  zone("Europe/Berlin");
  config()->set_string("/windows/misc/", "latitude", "north");
  config()->set_string("/windows/misc/", "longitude", "");
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 4, 42 - kSlack, 0)), 0);
  EXPECT_EQ(iotimer_sun_is_up(local(2026, 6, 21, 4, 42 + kSlack, 0)), 1);
}

TEST_F(timer, sunrise_and_sunset_are_posted_when_the_sun_state_changes) {
  make_device(local(2026, 6, 21, 4, 30, 0));
  step(local(2026, 6, 21, 4, 30, 1));
  taps_[TIMER_SUNRISE].count = 0;
  step(local(2026, 6, 21, 5, 0, 0));
  EXPECT_EQ(taps_[TIMER_SUNRISE].count, 1);
  step(local(2026, 6, 21, 22, 0, 0));
  EXPECT_EQ(taps_[TIMER_SUNSET].count, 1);
}

TEST_F(timer, warp_speed_and_step_count_texts) {
  struct row {
    const char* text;
    bool ok;
    double speed;
  };
  for (const row& r : {row{"10.0", true, 10}, row{"60.0 (1sec ~ 1min)", true, 60}, row{"3600", true, 3600},
                       row{"fast", false, 0}, row{"", false, 0}, row{" 10", false, 0}}) {
    double speed = 0;
    EXPECT_EQ(timewarp_parse_speed(r.text, speed), r.ok) << r.text;
    if (r.ok) {
      EXPECT_DOUBLE_EQ(speed, r.speed) << r.text;
    }
  }
  make_device(local(2026, 5, 1, 10, 0, 0));
  log_capture log;
  config()->set_string("/io/dialog_timewarp", "warpspeed", "fast");
  timewarp_run();
  EXPECT_TRUE(log.contains("Error: Cannot read warp speed, try eg. 10.0"));
  config()->set_string("/io/dialog_timewarp", "warpspeed", "10.0");
  config()->set_string("/io/dialog_timewarp", "stepcount", "10x");
  timewarp_run();
  EXPECT_TRUE(log.contains("Error: Cannot read  step count, try eg. 10"));
  EXPECT_FALSE(timewarp_is_running());
  EXPECT_EQ(taps_[TIMER_WARP_START].count, 0);
}

TEST_F(timer, a_warp_runs_the_clock_faster_until_its_length_is_over) {
  make_device(local(2026, 5, 1, 10, 0, 0));
  EXPECT_DOUBLE_EQ(timewarp_get_speed(), 1.0);
  EXPECT_EQ(timewarp_get_now(), wall_);
  config()->set_string("/io/dialog_timewarp", "warpspeed", "3600.0 (1sec ~ 1hr)");
  config()->set_int("/io/dialog_timewarp", "steptype", 2);
  config()->set_string("/io/dialog_timewarp", "stepcount", "7200");
  config()->set_int("/io/dialog_timewarp", "starttimetype", 1);
  config()->set_int("/io/dialog_timewarp", "startdate", static_cast<int32_t>(local(2026, 7, 4, 12, 0, 0) / 1000));
  config()->set_string("/io/dialog_timewarp", "starttime", "23:59:50");
  frame_clock_set(1000);
  timewarp_run();
  EXPECT_TRUE(timewarp_is_running());
  EXPECT_DOUBLE_EQ(timewarp_get_speed(), 3600.0);
  EXPECT_EQ(timewarp_get_now(), local(2026, 7, 4, 23, 59, 49)) << "one second before the start time; noon dropped";
  frame_clock_set(1000 + 1999);
  step(wall_);
  EXPECT_TRUE(timewarp_is_running());
  EXPECT_EQ(timewarp_get_date_text(), "2026-07-05");
  EXPECT_EQ(timewarp_get_time_text(), "01:59:45");
  frame_clock_set(1000 + 2001);
  step(wall_);
  EXPECT_FALSE(timewarp_is_running()) << "two warped hours";
  EXPECT_DOUBLE_EQ(timewarp_get_speed(), 1.0);
  // Ended by its length, the clock keeps its warped time until the next frame takes up the wall clock.
  EXPECT_EQ(timewarp_get_now(), local(2026, 7, 5, 1, 59, 52));
  step(wall_);
  EXPECT_EQ(timewarp_get_now(), wall_);
}

TEST_F(timer, a_long_fast_warp_moves_in_exact_steps) {
  make_device(local(2026, 5, 1, 10, 0, 0));
  config()->set_string("/io/dialog_timewarp", "warpspeed", "1000");
  config()->set_int("/io/dialog_timewarp", "steptype", 1);
  config()->set_string("/io/dialog_timewarp", "stepcount", "100000000");
  config()->set_int("/io/dialog_timewarp", "starttimetype", 0);
  frame_clock_set(0);
  timewarp_run();
  const int64_t start = timewarp_get_now();
  const double thirty_days = 30.0 * 86400 * 1000;
  frame_clock_set(thirty_days);
  step(wall_);
  const int64_t a = timewarp_get_now();
  frame_clock_set(thirty_days + 1);
  step(wall_);
  EXPECT_EQ(timewarp_get_now() - a, 1000);
  EXPECT_EQ(a - start, static_cast<int64_t>(thirty_days) * 1000);
}

TEST_F(timer, run_twice_stops_and_events_count_the_warp_length) {
  make_device(local(2026, 5, 1, 10, 0, 0));
  config()->set_string("/io/dialog_timewarp", "warpspeed", "60");
  config()->set_int("/io/dialog_timewarp", "steptype", 0);
  config()->set_string("/io/dialog_timewarp", "stepcount", "3");
  config()->set_int("/io/dialog_timewarp", "starttimetype", 0);
  frame_clock_set(0);
  timewarp_run();
  EXPECT_TRUE(timewarp_is_running());
  EXPECT_EQ(taps_[TIMER_WARP_START].count, 0) << "posted, dispatched with the next frame";
  timewarp_run();
  EXPECT_FALSE(timewarp_is_running());

  // Three frames with timer events end it: each frame of a second (at speed 60, 1/60 s) fires.
  set_lines(*device_, R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/t" type="1"/>)");
  timewarp_run();
  int frames = 0;
  while (timewarp_is_running() && frames < 1000) {
    frame_clock_set(g_frame_clock.millis_exact + 1000);  // one warped minute a frame
    device_->process();
    ++frames;
  }
  EXPECT_EQ(frames, 3);
  EXPECT_TRUE(timewarp_get_time_text().empty()) << "ended by the reset";

  // A "Date" warp without a valid date starts now, with a notice.
  log_capture log;
  config()->set_int("/io/dialog_timewarp", "starttimetype", 1);
  config()->set_int("/io/dialog_timewarp", "startdate", -1);
  timewarp_run();
  EXPECT_TRUE(timewarp_is_running());
  EXPECT_EQ(timewarp_get_now(), wall_);
  EXPECT_FALSE(log.notices().empty());
  timewarp_stop();
  EXPECT_DOUBLE_EQ(timewarp_get_speed(), 1.0);
}

}  // namespace
}  // namespace ktv::test
