// End-to-end: the program plays a still picture on track 1 and shows the clip's Shaders tab (the
// test build places the picture and hosts the tab); choosing an inverting effect in slot 1's combo
// with the pointer turns the output window's picture into its inverse.

#include "effects/effect_pack_maker.h"
#include "support/ktv_driver_report.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

constexpr int kW = 320, kH = 180;
constexpr int kRed = 200, kGreen = 60, kBlue = 30;

const char* kInvertFragment =
    "#version 120\nuniform sampler2D ktv_tex_plus_0_ktv;\n"
    "void main() { gl_FragColor = vec4(1.0 - texture2D(ktv_tex_plus_0_ktv, gl_TexCoord[0].xy).rgb, 1.0); }\n";

TEST(clip_panel_run, choosing_an_effect_in_a_slot_combo_changes_the_output) {
  ASSERT_TRUE(gui_available());
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  // A program folder of its own: the build's data folders, and an effects folder with the shipped
  // packs and an inverting one.
  const std::string folder = program_folder_with_packs(
      "clip_panel_program", {{"probe_invert.fxpack", {{"effects/probe_invert.kqf", kInvertFragment}}}});
  ASSERT_FALSE(folder.empty());

  const std::string home = fresh_folder("clip_panel_home");
  const std::string picture = home + "/orange.png";
  wxImage still(kW, kH);
  still.SetRGB(wxRect(0, 0, kW, kH), kRed, kGreen, kBlue);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  ASSERT_TRUE(still.SaveFile(wxString::FromUTF8(picture), wxBITMAP_TYPE_PNG));

  program_runner ktv("ktv_clips_driver", home);
  ktv.set_working_folder(folder);
  // The output window away from the main window's top left, where the panel is.
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
             "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"1200\" "
             "posY=\"600\" sizeX=\"" +
                 std::to_string(kW) + "\" sizeY=\"" + std::to_string(kH) +
                 "\"/></windows></Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {"--place", "1", "1", picture, "--clip-panel"}))
      << ktv.stderr_text();
  unsigned long output = 0;
  ASSERT_TRUE(wait_until([&] { return (output = ktv.window_id("^Palcora Output$")) != 0; }, 20s)) << ktv.stderr_text();
  int ox = 0, oy = 0, ow = 0, oh = 0;
  ASSERT_TRUE(wait_until([&] { return window_geometry(output, ox, oy, ow, oh) && ow == kW && oh == kH; }, 10s));
  wxImage shot;
  std::vector<int> colour(3, -1);
  const auto grab = [&](const std::string& name) {
    shot = grab_screen(ox, oy, ow, oh, sandbox_root() + "/clip_panel_" + name + ".png");
    colour = shot.IsOk() ? middle_colour(shot) : std::vector<int>(3, -1);
    return shot.IsOk();
  };
  ASSERT_TRUE(wait_until([&] { return grab("plain") && near_colour(colour, kRed, kGreen, kBlue); }, 20s))
      << colour[0] << " " << colour[1] << " " << colour[2] << "\n"
      << ktv.stderr_text();

  // Slot 1's combo (right of its number button) opened, its second entry chosen: the effect
  // manager lists "0-No-Effect" first, then the inverting pack.
  // The GUI reads the pointer and its buttons once per frame: each step is seen by a frame before
  // the next.
  main_window win;
  ASSERT_TRUE(find_main_window(ktv, win));
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  std::vector<double> slot;
  ASSERT_TRUE(wait_until([&] { return (slot = last_driver_report(ktv.stderr_text(), "slot 0")).size() == 4; }, 20s))
      << ktv.stderr_text();
  steps.move_on_screen(static_cast<int>(slot[0] + slot[2] + 40), static_cast<int>(slot[1] + slot[3] / 2));
  steps.click();
  std::vector<double> popup;
  ASSERT_TRUE(wait_until([&] { return (popup = last_driver_report(ktv.stderr_text(), "popup")).size() == 3; }, 10s))
      << ktv.stderr_text();
  steps.move_on_screen(static_cast<int>(popup[0] + 20), static_cast<int>(popup[1] + popup[2] * 1.5));
  steps.click();
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string& text = ktv.stderr_text();
        const size_t at = text.rfind("driver effects ");
        return at != std::string::npos && text.compare(at, 27, "driver effects probe_invert") == 0;
      },
      10s))
      << ktv.stderr_text();
  EXPECT_TRUE(
      wait_until([&] { return grab("inverted") && near_colour(colour, 255 - kRed, 255 - kGreen, 255 - kBlue); }, 10s))
      << colour[0] << " " << colour[1] << " " << colour[2];
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
