#pragma once
// The calendar as an IO device: every new second, minute, hour, day (at "/windows/misc/"
// "timer_daily_triggertime"), week, month, year and century of the timer clock, sunrise and sunset
// at the configured place, the start of a time warp, the end of the start-up and a project load post
// an event to the key pair (0, event id). Events of key pairs without mapping lines are not posted.
//
// GUI thread.
#include "io/ktv_iobase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

enum t_timer_event : int32_t {
  TIMER_SECONDLY = 0,
  TIMER_MINUTELY,
  TIMER_HOURLY,
  TIMER_DAILY,
  TIMER_WEEKLY,
  TIMER_MONTHLY,
  TIMER_YEARLY,
  TIMER_CENTURY,
  TIMER_SUNRISE,
  TIMER_SUNSET,
  TIMER_WARP_START,
  TIMER_SYSTEM_START,
  TIMER_PROJECT_LOADED,
  TIMER_EVENT_COUNT
};

class ktv_iotimer : public ktv_iobase {
 public:
  ktv_iotimer();
  ~ktv_iotimer() override;

  std::vector<std::string> get_mappable_names() override;
  void process() override;
  std::string get_display_name() override { return "Timer"; }
  std::string key_to_text(int32_t keyA, int32_t keyB) override;
  void text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) override;

  // Posts the event when a mapping line listens to it; 1 when posted, else 0.
  int post_timer_event(int32_t id);
  // Whether the main window's "Do only warps" is checked (installed by the main window).
  void set_only_warps_query(std::function<bool()> query) { only_warps_ = std::move(query); }

 private:
  std::map<std::string, int32_t> ids_;
  std::map<int32_t, std::string> names_;
  std::function<bool()> only_warps_;
  bool posted_this_frame_ = false;
};

// The timer device; null while it does not exist.
extern ktv_iotimer* g_iotimer;

void iotimer_post_project_loaded();

// Sunrise and sunset of a day in UTC hours (they may fall below 0 or above 24): 0, or +1 when the
// sun stays up all day, -1 when it stays down. Altitude in degrees (-35/60 for the usual horizon),
// upper limb.
int sun_rise_set(int year, int month, int day, double longitude, double latitude, double altitude, bool upper_limb,
                 double& rise, double& set);
// 1 when the sun counts as up at the moment (ms since 1970) at "/windows/misc/" "latitude" and
// "longitude", sunrise moved earlier and sunset later by "suntimes_trigger_offset" minutes.
int iotimer_sun_is_up(int64_t moment_ms);
