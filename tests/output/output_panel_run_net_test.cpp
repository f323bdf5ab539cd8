// End-to-end: the program (its test build with a picture dropped on track 1) shows the picture in
// its output window; the Output window's Opacity slider dragged by the pointer darkens it, a Scale
// sent over OSC on loopback shrinks it toward the lower-left corner, and Reset brings it back. The
// test process first enters a network namespace that holds only the loopback interface.

#include "support/ktv_driver_report.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRed = 200, kGreen = 100, kBlue = 40;

// Brightness (r + g + b) of a small patch of the picture at (u, v), 0..1 from its top-left corner.
int brightness(const wxImage& im, double u, double v) {
  const int cx = static_cast<int>(u * im.GetWidth()), cy = static_cast<int>(v * im.GetHeight());
  int sum = 0, n = 0;
  for (int y = cy - 2; y <= cy + 2; ++y) {
    for (int x = cx - 2; x <= cx + 2; ++x) {
      if (x < 0 || y < 0 || x >= im.GetWidth() || y >= im.GetHeight()) continue;
      sum += im.GetRed(x, y) + im.GetGreen(x, y) + im.GetBlue(x, y);
      ++n;
    }
  }
  return n ? sum / n : 0;
}

TEST(output_panel_run, opacity_dragged_and_scale_sent_change_the_output_and_reset_restores_it) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // The pointer is moved: the program gets a display of its own.
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("output-panel-run");
  const std::string picture = home + "/orange.png";
  ASSERT_EQ(
      std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=0xC86428:s=320x180 -frames:v 1 " + picture).c_str()),
      0);
  ::setenv("KTV_OUTPUT_PICTURE", picture.c_str(), 1);
  program_runner ktv("ktv_output_panel_driver", home);
  // Quiet as scripted runs are; the output window beside the main window, never over the panel.
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
             "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" posX=\"1115\" posY=\"40\" sizeX=\"480\" "
             "sizeY=\"270\" use_different_rendersize=\"1\" rendersizeX=\"320\" rendersizeY=\"180\"/></windows>"
             "<osc receive=\"1\"/></Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  ::unsetenv("KTV_OUTPUT_PICTURE");

  unsigned long output = 0;
  ASSERT_TRUE(wait_until([&] { return (output = ktv.window_id("^Palcora Output")) != 0; }, 20s))
      << run_xdotool("search --name .") << ktv.stderr_text().substr(0, 3000);
  int ox = 0, oy = 0, ow = 0, oh = 0;
  ASSERT_TRUE(wait_until([&] { return window_geometry(output, ox, oy, ow, oh) && ow > 40 && oh > 40; }, 10s));
  wxImage shot;
  const auto grab = [&](const std::string& name) {
    shot = grab_screen(ox, oy, ow, oh, sandbox_root() + "/output_panel_" + name + ".png");
    return shot.IsOk();
  };
  const int full = kRed + kGreen + kBlue;
  // The picture fills the output.
  ASSERT_TRUE(wait_until([&] { return grab("picture") && std::abs(brightness(shot, 0.5, 0.5) - full) <= 12; }, 20s))
      << brightness(shot, 0.5, 0.5) << "\n"
      << ktv.stderr_text();
  EXPECT_NEAR(brightness(shot, 0.9, 0.1), full, 12);

  // The Opacity slider (first row of the Transforms tab) dragged from its right part to a quarter
  // of its column: the picture darkens.
  std::vector<double> tab;
  ASSERT_TRUE(wait_until([&] { return (tab = last_driver_report(ktv.stderr_text(), "transforms")).size() == 5; }, 10s));
  const int column = static_cast<int>(tab[2] / 3), row_y = static_cast<int>(tab[1] + tab[4] / 2);
  const int from_x = static_cast<int>(tab[0]) + column * 45 / 100, to_x = static_cast<int>(tab[0]) + column / 4;
  // The GUI reads the pointer and its buttons once per frame: each step is seen by a frame before the
  // next (the slider takes the pointer once it moved with the button held).
  main_window win;
  ASSERT_TRUE(find_main_window(ktv, win));
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.drag(from_x - win.x, row_y - win.y, to_x - win.x, row_y - win.y, 8);
  int dark = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        dark = grab("darker") ? brightness(shot, 0.5, 0.5) : 0;
        return dark < full * 6 / 10 && dark > full / 10;
      },
      10s))
      << dark << " " << ktv.stderr_text().substr(ktv.stderr_text().rfind("driver state"));

  // Scale 50 (the stored value 0.1) over OSC: the picture shrinks to the lower-left quarter.
  const int port = ktv.osc_port("receiving");
  ASSERT_TRUE(wait_for_osc_listening(ktv)) << ktv.stderr_text();
  oscsend(port, "/ktv/render/Scale f 0.1");
  EXPECT_TRUE(wait_until([&] { return grab("smaller") && brightness(shot, 0.75, 0.25) < 15; }, 20s))
      << ktv.stderr_text();
  EXPECT_NEAR(brightness(shot, 0.25, 0.75), dark, 12) << "the lower-left quarter keeps the darkened picture";
  EXPECT_LT(brightness(shot, 0.25, 0.25), 15);
  EXPECT_LT(brightness(shot, 0.75, 0.75), 15);

  // Reset: the whole picture at full brightness again.
  std::vector<double> reset;
  ASSERT_TRUE(wait_until([&] { return (reset = last_driver_report(ktv.stderr_text(), "reset")).size() == 4; }, 10s));
  const int rx = static_cast<int>(reset[0] + reset[2] / 2), ry = static_cast<int>(reset[1] + reset[3] / 2);
  steps.move_on_screen(rx, ry);
  steps.click();
  EXPECT_TRUE(wait_until(
      [&] {
        return grab("reset") && std::abs(brightness(shot, 0.5, 0.5) - full) <= 12 &&
               std::abs(brightness(shot, 0.9, 0.1) - full) <= 12;
      },
      10s))
      << brightness(shot, 0.5, 0.5) << " " << brightness(shot, 0.9, 0.1);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
