// End-to-end with the real program: in the Keystone tab the operator selects an element's pivots
// and gives them a colour with the colour picker of the Mapping View's pivot inspector; the output
// window shows the element (the white raster) in that colour.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>

#include "mapping_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 160, kHeight = 90;

// How many pixels of the picture are strongly red (and how many white).
int red_pixels(const wxImage& i) {
  int n = 0;
  for (int y = 0; y < i.GetHeight(); ++y)
    for (int x = 0; x < i.GetWidth(); ++x) n += i.GetRed(x, y) > 200 && i.GetGreen(x, y) < 60 && i.GetBlue(x, y) < 60;
  return n;
}
int white_pixels(const wxImage& i) {
  int n = 0;
  for (int y = 0; y < i.GetHeight(); ++y)
    for (int x = 0; x < i.GetWidth(); ++x) n += i.GetRed(x, y) > 200 && i.GetGreen(x, y) > 200 && i.GetBlue(x, y) > 200;
  return n;
}

TEST(pivot_colour_run, the_inspectors_colour_picker_colours_the_element_in_the_output) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("pivot-colour-run");
  const std::string show = home + "/raster.ktv";
  ktv::test::write_raster_show(
      show, [](ktv_keystone2element&) {}, kWidth, kHeight);
  ktv::test::program_runner ktv("ktv", home);
  ktv::test::write_output_settings(ktv, kWidth, kHeight);
  ktv::test::main_window win;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
  const wxImage white = ktv::test::watch_output(
      ktv, kWidth, kHeight, [](const wxImage& i) { return white_pixels(i) > kWidth * kHeight / 2; },
      home + "/white.png");
  ASSERT_GT(white_pixels(white), kWidth * kHeight / 2) << "the raster shows";
  ktv::test::frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  ASSERT_TRUE(ktv::test::find_main_window(ktv, win));
  ktv::test::run_xdotool("windowfocus --sync " + std::to_string(win.id));
  // The places below are those of the main window's first size.
  const int ww = win.width, wh = win.height;
  ASSERT_EQ(ww, 1100);
  ASSERT_EQ(wh, 700);
  const wxImage white_view = win.grab();
  // The Keystone tab: the Mapping View with the element over the whole output.
  steps.click_at(ww * 70 / 100 * 7 / 10, wh - 45);
  ASSERT_TRUE(steps.changed_picture(white_view, 220, 215, 680, 470).IsOk()) << "the Mapping View shows";
  // Element Mode to Pivot Mode (a double click on the element), then a rubber band around the
  // element selects its four pivots; the view's panel offers them under "Pivots".
  steps.double_click_at(450, 340);
  steps.drag(205, 205, 695, 485, 8);
  const wxImage selected = win.grab();
  // The header opens the pivot inspector; the pivots share no position, so only the colour picker
  // shows, its swatch at the panel's left edge.
  steps.click_at(65, 211);
  ASSERT_TRUE(steps.changed_picture(selected, 5, 222, 180, 245).IsOk()) << "the inspector opens";
  const wxImage inspector = win.grab();
  steps.click_at(17, 233);
  ASSERT_TRUE(steps.changed_picture(inspector, 10, 245, 310, 545).IsOk()) << "the picker's chooser opens";
  // Full saturation and value at the hue of white (0): red, as the chooser's square shows it at its
  // upper right corner.
  steps.click_at(205, 285);
  steps.key("Escape");
  const wxImage red = ktv::test::watch_output(
      ktv, kWidth, kHeight, [](const wxImage& i) { return red_pixels(i) > kWidth * kHeight / 2; }, home + "/red.png");
  EXPECT_GT(red_pixels(red), kWidth * kHeight / 2) << "the element shows red in the output\n" << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
