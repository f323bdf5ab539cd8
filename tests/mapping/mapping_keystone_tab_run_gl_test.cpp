// End-to-end with the real program: the Keystone tab, opened by its button, shows the surface as
// the operator edits it: the Mapping View with the output square and the element in it, and the
// view's GUI panel at its upper left inside the main window (a panel placed outside would get a
// window of its own and the canvas would show nothing).

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;

namespace {

// Pixels of the rectangle (image coordinates) that are not black.
int lit_pixels(const wxImage& image, int x1, int y1, int x2, int y2) {
  int lit = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) > 60) ++lit;
  return lit;
}

TEST(mapping_keystone_tab_run, the_tab_shows_the_mapping_view_and_its_panel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("mapping-keystone-tab-run");
  ktv::test::program_runner ktv("ktv_clips_driver", home);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  const unsigned long window = ktv.window_id("^Palcora 7");
  ASSERT_NE(window, 0u);
  int wx = 0, wy = 0, ww = 0, wh = 0;
  ASSERT_TRUE(ktv::test::window_geometry(window, wx, wy, ww, wh));
  // The program settled: its windows placed where they stay.
  std::this_thread::sleep_for(2s);
  ktv::test::run_xdotool("windowfocus --sync " + std::to_string(window));
  // The tab bar: five equal buttons under the editor's 70 % of the width, 30 to 60 pixels above the
  // window's bottom; the Keystone button is the fourth.
  ktv::test::run_xdotool("mousemove " + std::to_string(wx + ww * 70 / 100 * 7 / 10) + " " +
                         std::to_string(wy + wh - 45));
  ktv::test::run_xdotool("mousedown 1");
  std::this_thread::sleep_for(200ms);
  ktv::test::run_xdotool("mouseup 1");

  // The editor: the left 70 % of the window between the menu bar and the tab bar.
  const int ew = ww * 70 / 100, top = 30, bottom = wh - 60;
  const int cx = 180 + (ew - 180) / 2, cy = (top + bottom) / 2;
  const auto shown = [&] {
    std::this_thread::sleep_for(300ms);
    const wxImage image = ktv::test::grab_screen(wx, wy, ww, wh, home + "/keystone.png");
    if (!image.IsOk()) return false;
    // The output square in the middle of the Mapping View, right of the panel (180 pixels wide).
    const int square = lit_pixels(image, cx - 40, cy - 40, cx + 40, cy + 40);
    // The panel's title and its headers ("Navigation", "Create", ...).
    const int panel = lit_pixels(image, 10, top + 40, 170, top + 180);
    return square > 80 * 80 / 2 && panel > 500;
  };
  ASSERT_TRUE(ktv::test::wait_until(shown, 20s)) << ktv.stderr_text();
  // And so it stays: a panel given a window of its own a few frames later hid the canvas.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(shown());
  EXPECT_EQ(ktv.window_id("NoTitle"), 0u) << "a GUI panel got a window of its own";
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
