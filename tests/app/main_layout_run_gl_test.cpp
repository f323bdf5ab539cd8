// End-to-end: the real program shows its main layout, and dragging the splitter with the pointer
// moves it; the new divider position is stored at shut-down. The Output window's picture is as tall
// as the operator drags the divider under it, in the next run too.

#include "support/ktv_frame_watch.h"
#include "support/ktv_layout_report.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>

using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

// The row in the middle of the Output window's divider (window pixels), -1 when none shows: the
// divider is drawn translucent over a checkerboard of 2-pixel squares, the only rows of the right
// column whose pixels change every other pixel along (nearly) the whole row; text changes less often.
int output_divider_row(const wxImage& picture, int column) {
  if (!picture.IsOk()) return -1;
  const int x1 = picture.GetWidth() - column + 20, x2 = picture.GetWidth() - 20;
  int best_top = -1, best_rows = 0, top = -1;
  for (int y = 0; y <= picture.GetHeight(); ++y) {
    int alternating = 0;
    for (int x = x1; y < picture.GetHeight() && x + 2 < x2; ++x)
      alternating += std::abs(picture.GetGreen(x, y) - picture.GetGreen(x + 2, y)) > 20;
    if (y < picture.GetHeight() && alternating > (x2 - x1) * 9 / 10) {
      if (top < 0) top = y;
      continue;
    }
    if (top >= 0 && y - top > best_rows) best_top = top, best_rows = y - top;
    top = -1;
  }
  return best_top < 0 ? -1 : best_top + best_rows / 2;
}

TEST(main_layout_run, the_output_divider_sizes_the_picture_and_keeps_its_place_in_the_next_run) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("output_divider");
  program_runner ktv("ktv", home);
  ktv::test::write_file(ktv.settings_folder() + "/config/config.xml", ktv::test::quiet_settings_file());
  // The divider where it shows once the right column has settled.
  const auto settled_divider = [&](const ktv::test::main_window& window, int& row, int& column) {
    return ktv::test::wait_until(
        [&] {
          column = ktv::test::right_column_width(ktv.stderr_text());
          return column > 0 && (row = output_divider_row(window.grab(), column)) > 0;
        },
        20s);
  };
  constexpr int kDrag = 120;
  int before = 0, column = 0;
  {
    ktv::test::main_window window;
    ASSERT_TRUE(ktv::test::start_with_main_window(ktv, window)) << ktv.stderr_text();
    ktv::test::frame_steps steps(window);
    ASSERT_TRUE(steps.ok());
    ASSERT_TRUE(settled_divider(window, before, column)) << ktv.stderr_text();
    const int x = window.width - column / 2;
    steps.drag(x, before, x, before + kDrag, 10);
    steps.move(x - column / 4, before - 60);  // off the divider, which then shows in its own colour
    int after = 0;
    ASSERT_TRUE(settled_divider(window, after, column));
    EXPECT_NEAR(after, before + kDrag, 3) << "the divider did not follow the pointer";
    ASSERT_TRUE(ktv.terminate(20s).has_value());
  }
  ktv::test::main_window window;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, window)) << ktv.stderr_text();
  int restored = 0;
  ASSERT_TRUE(settled_divider(window, restored, column)) << ktv.stderr_text();
  EXPECT_NEAR(restored, before + kDrag, 3) << "the next run put the divider back";
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

TEST(main_layout_run, a_drag_on_the_splitter_moves_it) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;  // the pointer is this test's alone
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("splitter");
  program_runner ktv("ktv", home);
  const std::string config = ktv.settings_folder() + "/config/config.xml";
  ktv::test::write_file(config, ktv::test::quiet_settings_file());
  ktv::test::main_window window;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, window)) << ktv.stderr_text();
  ktv::test::frame_steps steps(window);
  ASSERT_TRUE(steps.ok());
  steps.seen();  // the layout is drawn

  // The divider stands where the layout report puts the right column's edge. The layout looks at
  // the pointer once per frame: a frame sees the press on the grip and each move.
  int column = 0;
  ASSERT_TRUE(
      ktv::test::wait_until([&] { return (column = ktv::test::right_column_width(ktv.stderr_text())) > 0; }, 10s))
      << ktv.stderr_text();
  const int width = window.width, grip_x = width - column, grip_y = window.height / 2;
  steps.drag(grip_x, grip_y, grip_x - 200, grip_y, 10);
  ASSERT_TRUE(ktv.terminate(20s).has_value());

  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(config.c_str()));
  const TiXmlElement* misc = doc.FirstChildElement("LumerantaConfiguration20")
                                 ->FirstChildElement("Configuration0")
                                 ->FirstChildElement("windows")
                                 ->FirstChildElement("misc");
  ASSERT_NE(misc, nullptr);
  double stored = 0;
  ASSERT_EQ(misc->QueryDoubleAttribute("vertical_divider_position", &stored), TIXML_SUCCESS);
  // 200 pixels to the left of where it stood.
  EXPECT_NEAR(stored, static_cast<double>(width - column - 200) / width, 0.03);
}

}  // namespace
