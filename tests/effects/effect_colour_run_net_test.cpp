// End-to-end: the program with an effect pack that declares a colour "Tint" and a slider "Gain" as
// the output's final effect (chosen over OSC on loopback, with the Output window's Effects tab open);
// the output window shows the declared colour, turns green when the colour's hue is sent to its OSC
// address, and darker when the slider's is. The test process first enters a network namespace that
// holds only the loopback interface.

#include "effect_pack_maker.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <string>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kW = 320, kH = 180;

// The picture is the colour times the gain, whatever the tracks show.
const char* kTintFragment =
    "#version 120\n"
    "uniform vec4 ktv_colorcontrol_Tint_1_0_0_1_ktv;\n"
    "uniform float ktv_vertslider_Gain_0_1_1_ktv;\n"
    "void main() { gl_FragColor = vec4(ktv_colorcontrol_Tint_1_0_0_1_ktv.rgb * ktv_vertslider_Gain_0_1_1_ktv, 1.0); "
    "}\n";

TEST(effect_colour_run, the_final_effects_colour_sent_over_osc_turns_the_output) {
  net_run_display display;
  if (!display.open()) return;
  // A program folder of its own: the build's data folders, and an effects folder with the shipped
  // packs and the tinting one.
  const std::string folder = program_folder_with_packs(
      "effect_colour_program", {{"probe_tint.fxpack", {{"effects/probe_tint.kqf", kTintFragment}}}});
  ASSERT_FALSE(folder.empty());

  program_runner ktv("ktv", fresh_folder("effect_colour_home"));
  ktv.set_working_folder(folder);
  // The output window away from the main window; the Output window's Effects tab (footer tab 1)
  // open, so that the final effect's parameters are drawn in it every frame.
  write_file(ktv.settings_folder() + "/config/config.xml",
             output_window_settings_file(1200, 600, kW, kH, "<osc receive=\"1\"/><render store_active_tab=\"1\"/>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  unsigned long output = 0;
  ASSERT_TRUE(wait_until([&] { return (output = ktv.window_id("^Palcora Output$")) != 0; }, 20s)) << ktv.stderr_text();
  int ox = 0, oy = 0, ow = 0, oh = 0;
  ASSERT_TRUE(wait_until([&] { return window_geometry(output, ox, oy, ow, oh) && ow == kW && oh == kH; }, 10s));
  std::vector<int> colour(3, -1);
  const auto grab = [&](const std::string& name) {
    const wxImage shot = grab_screen(ox, oy, ow, oh, sandbox_root() + "/effect_colour_" + name + ".png");
    colour = shot.IsOk() ? middle_colour(shot) : std::vector<int>(3, -1);
    return shot.IsOk();
  };
  const auto shown = [&] {
    return std::to_string(colour[0]) + " " + std::to_string(colour[1]) + " " + std::to_string(colour[2]);
  };
  const int port = ktv.osc_port("receiving");
  ASSERT_TRUE(wait_for_osc_listening(ktv)) << ktv.stderr_text();

  // The pack becomes the final effect: its declared red.
  oscsend(port, "/ktv/render/effect ss select probe_tint");
  EXPECT_TRUE(wait_until([&] { return grab("declared") && near_colour(colour, 255, 0, 0); }, 20s)) << shown() << "\n"
                                                                                                   << ktv.stderr_text();

  // Hue 120 degrees (a third of the colour's Hue slider): green.
  oscsend(port, "/ktv/render/effect/1/color/1/hue f 0.33333");
  EXPECT_TRUE(wait_until([&] { return grab("hue") && near_colour(colour, 0, 255, 0); }, 20s)) << shown();

  // The Gain slider, the effect's second parameter, at a half: half as bright.
  oscsend(port, "/ktv/render/effect/1/param/2 f 0.5");
  EXPECT_TRUE(wait_until([&] { return grab("gain") && near_colour(colour, 0, 128, 0); }, 20s)) << shown();
  EXPECT_TRUE(ktv.running());
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
