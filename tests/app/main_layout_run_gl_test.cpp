// End-to-end: the real program shows its main layout, and dragging the splitter with the pointer
// moves it; the new divider position is stored at shut-down.

#include "support/ktv_frame_watch.h"
#include "support/ktv_layout_report.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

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
