// End-to-end: the real program started with a legacy show of three preload pictures (red, green,
// blue). With "Preview" on, "Edit" from place 2's menu opens its settings window and puts green on
// the output; the window's close box takes it off. Holding a cell's "Trigger" shows its colour on
// the output, letting go clears it. On the Live Editor tab "Create Clip" makes a node; Shift-dragged
// onto the "Layers" window it plays the default clip on a layer, and its minus button fades it out.

#include <gtest/gtest.h>

#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "preload/preload_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::output_window_colour;
using ktv::test::program_runner;
using ktv::test::run_xdotool;
using ktv::test::tile_colours;

namespace {

// The main window 1280 x 820 at the screen's corner, the output window beside it.
constexpr int kWidth = 1280, kHeight = 820;
// The cells of the first row (the bank's zoom of 50 %): the lower part of their pictures, below the
// number, and the "Trigger" button of their trigger row.
constexpr int kPictureY = 128, kPlace2X = 130, kPlace1TriggerX = 47, kTriggerY = 141;
// The settings window's close box; the Live Editor tab; a point of its canvas.
constexpr int kCloseX = 851, kCloseY = 39;
constexpr int kLiveEditorTabX = 447, kBottomTabY = 776, kCanvasX = 200, kCanvasY = 200;
// The node made there: its picture and its minus button; the "Layers" tab and a point of its
// window.
constexpr int kNodePictureX = 380, kNodePictureY = 300, kNodeMinusX = 483, kNodeMinusY = 415;
constexpr int kLayersTabX = 1003, kLayersTabY = 35, kLayersX = 1100, kLayersY = 200;

// The output window shows a picture: a tenth of its pixels or more are not black. The default clip is
// a picture of many mixed colours, which the colour in the middle (output_window_colour) rarely names.
bool output_shows_a_picture(program_runner& ktv) {
  const unsigned long window = ktv.window_id("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!window || !ktv::test::window_geometry(window, x, y, w, h)) return false;
  const wxImage shot = ktv::test::grab_screen(x, y, w, h);
  if (!shot.IsOk()) return false;
  int lit = 0;
  for (int py = 0; py < shot.GetHeight(); ++py)
    for (int px = 0; px < shot.GetWidth(); ++px)
      lit += std::max({shot.GetRed(px, py), shot.GetGreen(px, py), shot.GetBlue(px, py)}) > 40;
  return lit * 10 >= shot.GetWidth() * shot.GetHeight();
}

TEST(preload_cells_run, preview_window_trigger_and_live_editor_node) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("preload-cells-run");
  ktv::test::make_colour_pictures(home);
  const std::string show = ktv::test::write_preload_show(home,
                                                         ktv::test::preload_description(0, home + "/red.png", 7) +
                                                             ktv::test::preload_description(1, home + "/lime.png", 8) +
                                                             ktv::test::preload_description(2, home + "/blue.png", 9),
                                                         "<first_tab/>");

  program_runner ktv("ktv", home);
  ktv::test::write_window_settings(ktv, kWidth, kHeight);
  ktv::test::main_window m;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, m, {show})) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();
  ktv::test::frame_steps steps(m);
  ASSERT_TRUE(steps.ok());
  run_xdotool("windowfocus --sync " + std::to_string(m.id));
  // The bank has loaded: the three cells show their pictures.
  ASSERT_TRUE(ktv::test::wait_until([&] { return tile_colours(m, kPictureY, 16) == "rgb"; }, 60s))
      << tile_colours(m, kPictureY, 16);
  steps.seen();
  // "Edit" from the place's menu opens its settings (a double click does too).
  const wxImage closed = m.grab();
  steps.click_at(kPlace2X, kPictureY, 3);
  ASSERT_TRUE(steps.changed_picture(closed, kPlace2X, kPictureY, kPlace2X + 60, kPictureY + 20).IsOk()) << "no menu";
  steps.click_at(kPlace2X + 20, kPictureY + 6);  // "Edit", the menu's first entry
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'g'; }, 60s))
      << output_window_colour(ktv) << "\n"
      << ktv.stderr_text();
  // The settings window covers the editor area; its close box closes the preview.
  steps.click_at(kCloseX, kCloseY);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 60s))
      << output_window_colour(ktv);

  // "Trigger" held on the red cell: red shows until the button is let go.
  steps.move(kPlace1TriggerX, kTriggerY);
  steps.press();
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'r'; }, 60s))
      << output_window_colour(ktv);
  steps.release();
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 60s))
      << output_window_colour(ktv);

  // The Live Editor: "Create Clip" from the canvas's menu makes a node there.
  steps.click_at(kLiveEditorTabX, kBottomTabY);
  steps.seen();
  const wxImage empty_canvas = m.grab();
  steps.click_at(kCanvasX, kCanvasY, 3);
  steps.click_at(kCanvasX + 30, kCanvasY + 12);
  // The default clip may take a while to open: the node shows once its picture does.
  ASSERT_TRUE(steps
                  .changed_picture(empty_canvas, kNodePictureX - 20, kNodePictureY - 20, kNodePictureX + 20,
                                   kNodePictureY + 20, 60s)
                  .IsOk())
      << "no node\n"
      << ktv.stderr_text();
  // Shift-dragged from its picture onto the "Layers" window: the default clip plays on a layer.
  steps.click_at(kLayersTabX, kLayersTabY);
  EXPECT_EQ(output_window_colour(ktv), 'k');
  steps.holding("shift", [&] { steps.drag(kNodePictureX, kNodePictureY, kLayersX, kLayersY, 8); });
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_shows_a_picture(ktv); }, 60s)) << ktv.stderr_text();
  // Its minus button fades the layer out.
  steps.click_at(kNodeMinusX, kNodeMinusY);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 60s))
      << output_window_colour(ktv);
}

}  // namespace
