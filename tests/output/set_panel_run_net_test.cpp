// End-to-end: the Set tab of the real program, started with a set file of two patches (blue and red
// pictures) that share an IO load index. The tiles show their pictures in set order; the panel's context menu and the
// create dialog make a third patch from what the output shows; its title is edited in place; "Save Set" writes a file
// that holds the three patches with the new title; a click on a tile's number opens the tile and warns that its load
// index is taken.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "output/ktv_patch_preview.h"
#include "output/set_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

std::string solid_preview(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(kPatchPreviewBytes);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  return *patch_preview_encode(rgb);
}

std::string patch(const std::string& title, const std::string& movie, int id, const std::string& preview) {
  return "<LumerantaPatch_V2_0 title=\"" + title + "\" load_patch_indexed=\"4\"><Track><Clip movie=\"" + movie +
         "\"><InnerWidget id=\"" + std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
         "\" positioninstack=\"0\"/><PreviewPic data=\"" + preview + "\"/></Track></LumerantaPatch_V2_0>";
}

// The pixels of the picture in that colour ('r', 'b'), as a rectangle.
ktv::test::t_rect colour_area(const wxImage& picture, char colour) {
  ktv::test::t_rect area;
  for (int y = 0; picture.IsOk() && y < picture.GetHeight(); ++y)
    for (int x = 0; x < picture.GetWidth(); ++x)
      if (ktv::test::primary_colour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y)) == colour)
        area.add(x, y);
  return area;
}

TEST(set_panel_run, tiles_show_and_a_patch_made_in_the_dialog_is_renamed_and_saved) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("set-panel-run");
  ASSERT_TRUE(ktv::test::write_colour_pictures(home));
  const std::string set = home + "/two.kqs";
  ktv::test::write_file(set, ktv::test::set_file_text(patch("Blue", home + "/blue.png", 7, solid_preview(0, 0, 255)) +
                                                      patch("Red", home + "/red.png", 8, solid_preview(255, 0, 0))));

  program_runner ktv("ktv", home);
  ktv::test::write_set_run_settings(ktv,
                                    "<misc showsplash=\"0\"><editor last_active_tab=\"1\"/></misc><mainV7 "
                                    "rememberorspecify=\"1\" lastposX=\"0\" lastposY=\"0\" lastsizeX=\"1400\" "
                                    "lastsizeY=\"900\"/><out showoutwin=\"1\" posX=\"1450\" posY=\"700\" "
                                    "sizeX=\"140\" sizeY=\"90\"/>",
                                    true);
  ktv::test::main_window win;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, win, {set})) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("two.kqs") != 0; }, 20s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::main_window_draws(ktv));
  ktv::test::frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  // The Set tab, last of the editor's tab row under its area.
  steps.click_at(880, win.height - 43);
  steps.seen();
  const wxImage first = win.grab();
  const ktv::test::t_rect blue = colour_area(first, 'b'), red = colour_area(first, 'r');
  ASSERT_FALSE(blue.empty());
  ASSERT_FALSE(red.empty());
  // Side by side in set order, on one row, each a tile's size.
  EXPECT_LT(blue.x2, red.x1);
  EXPECT_NEAR(blue.y1, red.y1, 2);
  EXPECT_GT(blue.x2 - blue.x1, 100);
  EXPECT_NEAR(blue.x2 - blue.x1, red.x2 - red.x1, 2);
  const int port = ktv.osc_port("receiving");
  ASSERT_TRUE(ktv::test::wait_for_osc_listening(ktv)) << ktv.stderr_text();
  ktv::test::oscsend(port, "/ktv/set f 1");
  EXPECT_TRUE(ktv::test::wait_until([&] { return ktv::test::output_window_colour(ktv) == 'b'; }, 15s));
  // The area's menu opens where the right button is released beside the tiles; "Create Patch" is its
  // first entry. A patch is active, so the dialog offers "New" (chosen) and "Replace", its name field
  // holding the active patch's title, selected: the typed name takes its place.
  steps.move(red.x2 + 200, red.y1 + 60);
  const wxImage plain = win.grab();
  steps.click(3);
  ASSERT_TRUE(steps.changed_picture(plain, red.x2, red.y1, red.x2 + 500, red.y1 + 300).IsOk()) << "the set's menu";
  steps.click_at(red.x2 + 230, red.y1 + 70);
  // The dialog is centred on the GUI's main viewport, the screen.
  int screen_width = 0, screen_height = 0;
  ASSERT_EQ(std::sscanf(run_xdotool("getdisplaygeometry").c_str(), "%d %d", &screen_width, &screen_height), 2);
  const int cx = screen_width / 2 - win.x, cy = screen_height / 2 - win.y;
  const wxImage dialog = steps.changed_picture(plain, cx - 100, cy - 40, cx + 100, cy + 40);
  ASSERT_TRUE(dialog.IsOk()) << "the create dialog";
  steps.type("Third");
  // "OK" is the dialog's lower left button.
  steps.click_at(cx - 55, cy + 45);
  steps.seen();
  // The third tile follows the second, showing the output's blue.
  const int third_x = red.x1 + (red.x1 - blue.x1);
  const wxImage three = win.grab();
  const ktv::test::t_rect third =
      colour_area(three.GetSubImage(wxRect(red.x2 + 1, red.y1, red.x2 - red.x1 + 40, red.y2 - red.y1 + 1)), 'b');
  ASSERT_FALSE(third.empty()) << "no third tile";
  EXPECT_NEAR(third.x2 - third.x1, blue.x2 - blue.x1, 2);
  // Its title is a button at the tile's top: a click opens it for one edit.
  // The field takes the keyboard in the frame after it shows; the typed text replaces the title.
  steps.click_at(third_x + 40, red.y1 - 8);
  steps.seen();
  steps.type("42");
  steps.hold_key("Return");

  // The new patch holds what the output showed when it was made.
  ktv::test::oscsend(port, "/ktv/set f 2");
  EXPECT_TRUE(ktv::test::wait_until([&] { return ktv::test::output_window_colour(ktv) == 'r'; }, 15s));
  ktv::test::oscsend(port, "/ktv/set f 3");
  EXPECT_TRUE(ktv::test::wait_until([&] { return ktv::test::output_window_colour(ktv) == 'b'; }, 15s));

  // "Save Set" (second entry of the second menu) writes the file the set came from.
  const std::string before = ktv::test::read_file(set);
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  ASSERT_TRUE(ktv::test::choose_from_menu(win.x + 18, win.y + 12, "Right Down Down Return")) << "the File menu";
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv::test::read_file(set) != before; }, 20s)) << ktv.stderr_text();
  const auto xpath = [&](const std::string& expression) {
    const std::string out = home + "/xpath.txt";
    const std::string command = "xmllint --xpath '" + expression + "' '" + set + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) return std::string("xmllint failed");
    std::string text = ktv::test::read_file(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  EXPECT_EQ(xpath("count(/LumerantaSet_V2_0/LumerantaPatch_V2_0)"), "3");
  EXPECT_EQ(xpath("string(/LumerantaSet_V2_0/LumerantaPatch_V2_0[3]/@title)"), "#42");

  // Both patches of the file share load index 4: a click on a tile's number opens the tile and warns.
  // The box is modal: the GUI draws no frames while it shows, so the release is not waited for.
  steps.move((blue.x1 + blue.x2) / 2, (blue.y1 + blue.y2) / 2);
  steps.press();
  run_xdotool("mouseup 1");
  const auto warning = [] { return std::strtoul(run_xdotool("search --name Warning").c_str(), nullptr, 10); };
  ASSERT_TRUE(ktv::test::wait_until([&] { return warning() != 0; }, 20s)) << "the duplicate load index warning";
  run_xdotool("windowfocus --sync " + std::to_string(warning()));
  run_xdotool("key Return");
  ASSERT_TRUE(ktv::test::wait_until([&] { return warning() == 0; }, 10s)) << "Ok closes it";
  steps.seen();
  // The first tile's picture along a row, from its left edge.
  const wxImage grown = win.grab();
  int run = 0;
  while (blue.x1 + run < grown.GetWidth() &&
         ktv::test::primary_colour(grown.GetRed(blue.x1 + run, blue.y1 + 20),
                                   grown.GetGreen(blue.x1 + run, blue.y1 + 20),
                                   grown.GetBlue(blue.x1 + run, blue.y1 + 20)) == 'b')
    ++run;
  EXPECT_GT(run, (blue.x2 - blue.x1) * 5 / 4) << "the tile grew";
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
