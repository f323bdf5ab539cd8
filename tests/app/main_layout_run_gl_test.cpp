// End-to-end: the real program shows its main layout, and dragging the splitter with the pointer
// moves it; the new divider position is stored at shut-down.

#include "support/ktv_layout_report.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

TEST(main_layout_run, a_drag_on_the_splitter_moves_it) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;  // the pointer is this test's alone
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("splitter");
  program_runner ktv("ktv", home);
  const std::string config = ktv.settings_folder() + "/config/config.xml";
  ktv::test::write_file(config, ktv::test::quiet_settings_file());
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 20s)) << ktv.stderr_text();
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(1s);  // a few frames: the layout is drawn

  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(ktv::test::wait_until(
      [&] {
        std::istringstream geometry(run_xdotool("getwindowgeometry --shell " + std::to_string(window)));
        for (std::string line; std::getline(geometry, line);) {
          if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
          if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
          if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
          if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
        }
        return width > 0;
      },
      10s));
  // The divider stands where the layout report puts the right column's edge.
  int column = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (column = ktv::test::right_column_width(ktv.stderr_text())) > 0; }, 10s))
      << ktv.stderr_text();
  const int grip_x = x + width - column, grip_y = y + height / 2;
  run_xdotool("mousemove " + std::to_string(grip_x) + " " + std::to_string(grip_y));
  std::this_thread::sleep_for(1500ms);
  run_xdotool("mousedown 1");
  // The layout looks at the pointer once per frame: a frame must see the press on the grip before
  // the pointer leaves it, even on a busy machine.
  std::this_thread::sleep_for(1500ms);
  for (int dx = 20; dx <= 200; dx += 20) {
    std::this_thread::sleep_for(150ms);
    run_xdotool("mousemove " + std::to_string(grip_x - dx) + " " + std::to_string(grip_y));
  }
  std::this_thread::sleep_for(1500ms);
  run_xdotool("mouseup 1");
  std::this_thread::sleep_for(1000ms);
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
