// End-to-end: the real program's "Error and Log Window" menu item, reached by its accelerator typed
// into the focused main window, maps the log window at its place and size.

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

TEST(log_window_run, the_menu_accelerator_maps_the_log_window_at_its_place_and_size) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;  // the keyboard focus is this test's alone
  ASSERT_TRUE(display.ok());
  program_runner ktv("ktv", ktv::test::fresh_folder("log_window_run"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 20s)) << ktv.stderr_text();
  unsigned long window = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (window = ktv.window_id("^Palcora 7")) != 0; }, 20s));
  EXPECT_EQ(ktv.window_id("^KTV Log Window$"), 0u) << "the log window starts hidden";

  // Keys typed through the server's test extension go to the window that holds the input focus.
  run_xdotool("windowfocus --sync " + std::to_string(window));
  run_xdotool("key --clearmodifiers ctrl+shift+l");
  unsigned long log = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (log = ktv.window_id("^KTV Log Window$")) != 0; }, 10s))
      << ktv.stderr_text();
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv::test::window_geometry(log, x, y, width, height); }, 10s));
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(width, 600);
  EXPECT_EQ(height, 400);
  EXPECT_TRUE(ktv.running()) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
