/*
 * Checks that suspending the screen saver leaves the X server's own settings alone, and that a
 * point is matched to the right monitor. The settings are read over a separate connection before,
 * during and after the hold, and compared as a whole. The point lookup runs on a made-up layout
 * and needs no server; the tests that talk to one are skipped when DISPLAY is unset.
 */
#include "platform/x11_display.h"
#include "platform/display_outputs.h"
#include "platform/power_control.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

struct x_settings {
  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  bool operator==(const x_settings&) const = default;
};

// The server's screen-saver settings; a display that cannot be opened fails the test (and says so)
// rather than reading as all zeros.
x_settings screen_saver_settings() {
  // unique_ptr does not call its deleter on null, so XCloseDisplay runs only for a display that
  // was opened.
  std::unique_ptr<Display, int (*)(Display*)> display(ktv::platform::open_x_display(), XCloseDisplay);
  x_settings s;
  EXPECT_TRUE(display) << "cannot open the X display";
  if (display) XGetScreenSaver(display.get(), &s.timeout, &s.interval, &s.blanking, &s.exposures);
  return s;
}

TEST(power_control, the_hold_never_changes_the_operators_settings) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  const x_settings before = screen_saver_settings();
  ASSERT_TRUE(ktv::platform::set_screen_saver_suspended(true));
  EXPECT_TRUE(ktv::platform::screen_saver_suspended());
  // Holds are not counted: after two requests the single release below ends the suspension.
  EXPECT_TRUE(ktv::platform::set_screen_saver_suspended(true));
  EXPECT_EQ(screen_saver_settings(), before);
  EXPECT_TRUE(ktv::platform::set_screen_saver_suspended(false));
  EXPECT_FALSE(ktv::platform::screen_saver_suspended());
  EXPECT_TRUE(ktv::platform::set_screen_saver_suspended(false)) << "ending no hold is no failure";
  EXPECT_EQ(screen_saver_settings(), before);
}

TEST(display_outputs, the_output_at_a_point_or_the_nearest) {
  std::vector<ktv::platform::display_output> outputs(2);
  outputs[0] = {"DP-1", 0, 0, 1920, 1080, 1920, 1080, 60};
  // Lies left of DP-1, covering x -1280 to -1 and y 0 to 1023, so negative coordinates are looked
  // up too.
  outputs[1] = {"DP-2", -1280, 0, 1280, 1024, 2560, 2048, 50};
  EXPECT_EQ(ktv::platform::output_at_point(outputs, 1, 1)->name, "DP-1");
  EXPECT_EQ(ktv::platform::output_at_point(outputs, -1279, 1)->name, "DP-2");
  EXPECT_EQ(ktv::platform::output_at_point(outputs, 1919, 1079)->name, "DP-1");
  EXPECT_EQ(ktv::platform::output_at_point(outputs, 3000, 500)->name, "DP-1") << "nearest";
  // Outside both: 720 left of DP-2 and just below it, but 2000 from DP-1.
  EXPECT_EQ(ktv::platform::output_at_point(outputs, -2000, 1030)->name, "DP-2");
  EXPECT_EQ(ktv::platform::output_at_point({}, 0, 0), nullptr);
}

TEST(display_outputs, the_server_lists_its_monitors) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  const auto outputs = ktv::platform::list_display_outputs();
  ASSERT_FALSE(outputs.empty());
  for (const auto& o : outputs) {
    EXPECT_FALSE(o.name.empty());
    EXPECT_GT(o.width, 0);
    EXPECT_GT(o.mode_width, 0);
    EXPECT_GE(o.refresh_hz, 0);
  }
}

}  // namespace
