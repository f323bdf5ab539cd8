/*
 * Checks the engine's frame rate setting, the warnings about monitors and media that do not fit
 * it, the render pause, the screen saver hold and a few facts about the machine. The tests write
 * settings through the fixture's config() and then call functions that read them back. Log
 * messages are checked through a log_capture, which is created before the calls it has to record.
 */
#include "core/ktv_system.h"

#include "platform/power_control.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class system_services : public ktv::test::config_test {
 protected:
  // Runs after a failed or skipped test too, so a hold on the screen saver does not reach the next
  // test. The hold is ended before the base class takes its own state down.
  void TearDown() override {
    ktv::platform::set_screen_saver_suspended(false);
    config_test::TearDown();
  }
};

TEST_F(system_services, the_engine_frame_rate_is_always_within_range) {
  ktv::test::log_capture log;
  // Pairs of the stored setting and the rate in use: values below 1 become 1 and values above 240
  // become 240.
  const std::pair<int, int> rows[] = {{30, 30}, {0, 1}, {-25, 1}, {240, 240}, {1000, 240}, {1, 1}};
  for (auto [stored, used] : rows) {
    config()->set_int("/performance/", "framerate", stored);
    EXPECT_EQ(engine_framerate(), used) << stored;
    // The limit is applied when the rate is read; the stored number is not written back.
    EXPECT_EQ(config()->get_int("/performance/", "framerate", 30), stored) << "the setting itself is kept";
  }
  EXPECT_TRUE(log.contains("P110: The frame rate setting 0 lies outside 1..240"));
}

TEST_F(system_services, monitor_refresh_rates_against_the_frame_rate) {
  std::vector<t_monitor_info> monitors(4);
  monitors[0].name = "DP-1";
  monitors[0].refresh_hz = 60;
  monitors[1].name = "HDMI-1";
  monitors[1].refresh_hz = 59;
  monitors[2].name = "HDMI-2";
  monitors[2].refresh_hz = 75;
  monitors[3].name = "virtual";
  monitors[3].refresh_hz = 0;
  const auto warnings = monitor_framerate_warnings(monitors, 30);
  // 60 Hz is twice 30 and passes, 59 is no multiple and 75 is 2.5 times 30, so those two warn in
  // monitor order. The monitor reporting 0 Hz gives no warning.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(
      warnings[0],
      "Quality Warning: Display Refresh Rate HDMI-1 (59Hz) is not a multiple of the video engine framerate (30Hz)");
  EXPECT_NE(warnings[1].find("HDMI-2 (75Hz)"), std::string::npos);
  EXPECT_EQ(monitor_framerate_warnings(monitors, 0).size(), 0u) << "a frame rate of 0 counts as 1, never divides";
}

TEST_F(system_services, media_frame_rates_against_the_engine) {
  const struct {
    double frame_ms;
    int fps;
    // The media rate has to be a whole multiple of the engine rate, not the other way round: 40 ms
    // is 25 frames per second and warns at 30, and so does 15 at 30, while 20 ms is 50 and passes
    // at 25. The tolerance is narrow enough to tell 29.97 from 30. Frame times of 0 or less give
    // no warning.
    bool warns;
  } rows[] = {
      {1000.0 / 30, 30, false},
      {40, 30, true},
      {1000.0 / 60, 30, false},  // 60 is twice 30
      {1000.0 / 120, 30, false},
      {1000.0 / 29.97, 30, true},
      {1000.0 / 59.94, 30, true},
      {1000.0 / 15, 30, true},
      {1000.0 / 30, 60, true},
      {20, 25, false},
      {0, 30, false},
      {-4, 30, false},
      {1000.0 / 30, 0, false},  // 0 counts as 1 frame per second
  };
  for (const auto& r : rows) {
    EXPECT_EQ(media_framerate_warning(r.frame_ms, "a.mov", r.fps).has_value(), r.warns)
        << r.frame_ms << " at " << r.fps;
  }
  // The text carries the file name without its folder, and 1000 / 30 with two decimals.
  EXPECT_EQ(*media_framerate_warning(40, "/media/shows/clip 1.mp4", 30),
            "Quality Warning: Media Frame Rate of clip 1.mp4 ( 40 ms per frame ) is not a multiple of the video "
            "engine framerate ( 33.33 ms per frame )");

  ktv::test::log_capture log;
  // The logging call takes no engine rate, so the setting is fixed first.
  config()->set_int("/performance/", "framerate", 30);
  config()->set_bool("/performance/", "warn_media_framerate_mismatch", false);
  media_framerate_mismatch_warning(40, "b.mov");
  EXPECT_FALSE(log.contains("b.mov"));
  config()->set_bool("/performance/", "warn_media_framerate_mismatch", true);
  media_framerate_mismatch_warning(40, "b.mov");
  EXPECT_TRUE(log.contains("Media Frame Rate of b.mov"));
}

TEST_F(system_services, nested_render_pauses_hold_until_the_outer_one_ends) {
  EXPECT_FALSE(g_render_paused);
  {
    ktv_render_pause_scope outer;
    {
      ktv_render_pause_scope inner;
      EXPECT_TRUE(g_render_paused);
    }
    // The end of the inner scope must not resume rendering while the outer one is still alive.
    EXPECT_TRUE(g_render_paused);
  }
  EXPECT_FALSE(g_render_paused);
}

TEST_F(system_services, power_saving_follows_the_setting_at_start_and_always_ends_at_exit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  ktv::test::log_capture log;
  config()->set_int("/stability/", "power_management", 0);
  // False asks for no power saving, which suspends the screen saver, but only if the setting
  // allows it.
  set_power_saving(false);
  EXPECT_FALSE(ktv::platform::screen_saver_suspended()) << "power_management 0 leaves the screen saver alone";
  config()->set_int("/stability/", "power_management", 1);
  set_power_saving(false);
  set_power_saving(false);  // kiosk mode asks again
  EXPECT_TRUE(ktv::platform::screen_saver_suspended());
  // Holds are not counted: two requests above are ended by this single call.
  set_power_saving(true);
  EXPECT_FALSE(ktv::platform::screen_saver_suspended()) << "one exit ends the hold";
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(log.errors().empty()) << log.errors().front();
}

TEST_F(system_services, machine_facts) {
  EXPECT_GT(free_physical_memory(), 0u);
  // Two calls have to give the same object, since a lock made anew for each caller would exclude
  // nobody.
  EXPECT_EQ(&utils_global_lock(), &utils_global_lock());
  ktv_dbglog_this_scope_timing timing("decode");
  EXPECT_EQ(timing.name(), "decode");
  EXPECT_GT(timing.start_ns(), 0);
}

}  // namespace
