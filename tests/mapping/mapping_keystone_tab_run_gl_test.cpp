// End-to-end with the real program: the Keystone tab, opened by its button, shows the surface as
// the operator edits it: the Mapping View with the output square and the element in it, and the
// view's GUI panel at its upper left inside the main window (a panel placed outside would get a
// window of its own and the canvas would show nothing). Then the operator's edit with pointer and
// keys: a 2 x 1 grid made in the Create panel, an element brought to Pivot Mode by double clicks,
// a pivot dragged, nudged and the nudge undone, the mapping saved from the Keystone menu.

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::command_output;

namespace {

// Pixels of the rectangle (image coordinates) that are not black.
int lit_pixels(const wxImage& image, int x1, int y1, int x2, int y2) {
  int lit = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) > 60) ++lit;
  return lit;
}

// Pixels of the rectangle that are light grey or white (the pivots' handles, the GUI's buttons).
int light_pixels(const wxImage& image, int x1, int y1, int x2, int y2) {
  int light = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      if (image.GetRed(x, y) > 150 && image.GetGreen(x, y) > 150 && image.GetBlue(x, y) > 150) ++light;
  return light;
}

// Once the program draws its frames its start-up is over and its windows stand where they stay: the
// main window's place is read again, and it gets the keys.
void settle(const ktv::test::program_runner& ktv, ktv::test::main_window& win, ktv::test::frame_steps& steps) {
  ASSERT_TRUE(steps.ok());
  steps.seen();
  ASSERT_TRUE(ktv::test::find_main_window(ktv, win));
  ktv::test::run_xdotool("windowfocus --sync " + std::to_string(win.id));
}

TEST(mapping_keystone_tab_run, the_tab_shows_the_mapping_view_and_its_panel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("mapping-keystone-tab-run");
  ktv::test::program_runner ktv("ktv_clips_driver", home);
  ktv::test::main_window win;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, win)) << ktv.stderr_text();
  ktv::test::frame_steps steps(win);
  ASSERT_NO_FATAL_FAILURE(settle(ktv, win, steps));
  const int wx = win.x, wy = win.y, ww = win.width, wh = win.height;
  // The tab bar: five equal buttons under the editor's 70 % of the width, 30 to 60 pixels above the
  // window's bottom; the Keystone button is the fourth.
  steps.click_at(ww * 70 / 100 * 7 / 10, wh - 45);

  // The editor: the left 70 % of the window between the menu bar and the tab bar.
  const int ew = ww * 70 / 100, top = 30, bottom = wh - 60;
  const int cx = 180 + (ew - 180) / 2, cy = (top + bottom) / 2;
  const auto shown = [&] {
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
  EXPECT_TRUE(steps.frames().wait_frames(10));
  EXPECT_TRUE(shown());
  // The program's shown windows are the main and the output window: a GUI panel's own frame would be
  // titled with the panel's name.
  std::istringstream titles(ktv::test::run_xdotool("search --all --onlyvisible --pid " + std::to_string(ktv.pid()) +
                                                   " --name . getwindowname %@"));
  for (std::string title; std::getline(titles, title);) {
    EXPECT_EQ(title.rfind("Palcora", 0), 0u) << "a GUI panel got a window of its own: " << title;
  }
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

TEST(mapping_keystone_tab_run, the_operator_edits_a_pivot_and_saves_the_mapping) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("mapping-keystone-edit-run");
  ktv::test::program_runner ktv("ktv_clips_driver", home);
  ktv::test::main_window win;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, win)) << ktv.stderr_text();
  ktv::test::frame_steps steps(win);
  ASSERT_NO_FATAL_FAILURE(settle(ktv, win, steps));
  const int wx = win.x, wy = win.y, ww = win.width, wh = win.height;
  // The places below are those of the main window's first size.
  ASSERT_EQ(ww, 1100);
  ASSERT_EQ(wh, 700);
  // Each step waits until the window shows its outcome (the program may draw slowly).
  const auto shows = [&](auto pred) {
    return ktv::test::wait_until(
        [&] {
          const wxImage image = ktv::test::grab_screen(wx, wy, ww, wh, home + "/step.png");
          return image.IsOk() && pred(image);
        },
        30s);
  };
  steps.click_at(ww * 70 / 100 * 7 / 10, wh - 45);
  // The Mapping View's panel with its headers.
  ASSERT_TRUE(shows([](const wxImage& i) { return lit_pixels(i, 10, 70, 170, 210) > 500; })) << ktv.stderr_text();
  // The panel: the "Create" header opened, then its grid "Create" button (the grid size starts at
  // 2 x 1). The grid's left element lies around (340, 340), its upper left corner at (229, 223), just
  // right of the panel (as wide as its labels need).
  steps.click_at(60, 145);
  ASSERT_TRUE(shows([](const wxImage& i) { return light_pixels(i, 10, 228, 70, 238) > 50; }));
  steps.move(40, 233);
  const wxImage before_grid = win.grab();
  steps.click();
  // The grid's elements drawn in the view.
  ASSERT_TRUE(steps.changed_picture(before_grid, 230, 200, 480, 470).IsOk()) << "the grid shows";
  // Lock Mode to Element Mode, then to Pivot Mode: the handles at the element's corners.
  steps.double_click_at(340, 340);
  steps.double_click_at(340, 340);
  ASSERT_TRUE(shows([](const wxImage& i) { return light_pixels(i, 228, 218, 236, 228) > 20; }));
  // The upper left pivot dragged 30 pixels right and down.
  steps.drag(229, 223, 229 + 30, 223 + 30, 6);
  // The mapping saved through the Keystone menu ("Save Keystone as", the fourth item).
  const auto save_as = [&](const std::string& path) {
    EXPECT_TRUE(ktv::test::choose_from_menu(wx + 243, wy + 12, "Down Down Down Down Return")) << "the Keystone menu";
    EXPECT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Select a Keystone File", path, 40s)) << ktv.stderr_text();
    EXPECT_TRUE(ktv::test::wait_until([&] { return ::access(path.c_str(), R_OK) == 0; }, 40s)) << ktv.stderr_text();
    EXPECT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("Select a Keystone File") == 0; }, 20s));
    // The keys go to the Keystone tab again, the pointer over the element.
    ktv::test::run_xdotool("windowfocus --sync " + std::to_string(win.id));
    steps.move(340, 340);
  };
  const std::string dragged = home + "/dragged.ktvkeystone2", nudged = home + "/nudged.ktvkeystone2";
  save_as(dragged);
  steps.key("shift+Right");
  steps.key("shift+Right");
  steps.key("ctrl+z");
  save_as(nudged);
  ASSERT_TRUE(ktv.terminate(20s).has_value());

  const auto number = [](const std::string& file, const std::string& expression) {
    const std::string text = command_output("xmllint --xpath 'string(" + expression + ")' '" + file + "'");
    return text.empty() ? 1e9 : std::stod(text);
  };
  // The grid's left element; its pivots by (column, row): 1 lower left, 2 upper left.
  const std::string upper_left = "/*/Keystone2Element[1]/Keystone2Pivot[2]/Pivot/",
                    lower_left = "/*/Keystone2Element[1]/Keystone2Pivot[1]/Pivot/";
  EXPECT_EQ(number(dragged, "count(/*/Keystone2Element)"), 2);
  // Dragged right and down from the grid's corner (-0.25, 0.5).
  const double x = number(dragged, upper_left + "@transX"), y = number(dragged, upper_left + "@transY");
  EXPECT_GT(x, -0.25 + 0.02);
  EXPECT_LT(y, 0.5 - 0.02);
  // Two nudges of ten output pixels (480 wide by the sandbox's settings), one undone.
  EXPECT_NEAR(number(nudged, upper_left + "@transX"), x + 10.0 / 480, 1e-4);
  EXPECT_NEAR(number(nudged, upper_left + "@transY"), y, 1e-5);
  EXPECT_EQ(number(nudged, lower_left + "@transX"), -0.25);
  EXPECT_EQ(number(nudged, lower_left + "@transY"), -0.5);
}

}  // namespace
