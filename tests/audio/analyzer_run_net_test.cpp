// End to end: the real program on an X display of its own, in a network namespace that holds only
// loopback, driven over OSC and with the pointer. Its sandbox HOME's ~/.asoundrc makes ALSA's default
// device the file plugin (behind a plug to one channel) whose "infile" is a generated 1 kHz tone, so
// the audio library's default input delivers the tone. The show holds an analyser file with a slider
// on the tone's band and one far from it, and a set whose output rotation is routed from the first:
// OSC "info" answers the higher value for the first slider, and the route drives its target. A
// slider made with the canvas's "Create new slider" is saved by File, "Save as..", and after a
// restart on the saved show the three sliders keep their IDs and the route loads again.

#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <regex>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// Mono 16-bit samples of a 1 kHz tone at 44100 Hz, raw, for ALSA's file plugin.
void write_tone(const std::string& path, double seconds) {
  std::string bytes;
  const auto n = static_cast<size_t>(44100 * seconds);
  bytes.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 44100)));
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  write_file(path, bytes);
}

std::string asoundrc(const std::string& tone) {
  return "pcm.!default {\n  type plug\n  slave {\n    pcm \"ktvtone\"\n    channels 1\n    rate 44100\n"
         "    format S16_LE\n  }\n}\n"
         "pcm.ktvtone {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" +
         tone +
         "\"\n"
         "  format \"raw\"\n}\n";
}

// The tone lies in band 56 of 128 at 44100 Hz: slider 0 listens there, slider 5 near the top.
constexpr const char* kAnalyzerFile =
    "<lumeranta_audioanalyzer_file Version=\"5006\"><AudioSliderContainer AnalyzerDevice=\"0\" AnalyzerChannel=\"0\" "
    "AnalyzerDimmer=\"1000\" AnalyzerSoftness=\"1\">"
    "<Audioslider AnalyzerSliderWidth=\"0.05\" AnalyzerSliderPosition=\"0.4375\" AnalyzerSliderSensitivity=\"0.5\" "
    "LocalID=\"0\"/>"
    "<Audioslider AnalyzerSliderWidth=\"0.05\" AnalyzerSliderPosition=\"0.9\" AnalyzerSliderSensitivity=\"0.5\" "
    "LocalID=\"5\"/>"
    "</AudioSliderContainer></lumeranta_audioanalyzer_file>";

// The output rotation driven by slider 0.
constexpr const char* kSetFile =
    "<LumerantaSet_V2_0><Environment><Tracks/><Render><RenderOutput><slider_rotation><Slider value=\"0\">"
    "<InnerWidget id=\"000900\"><Route Function=\"x\" from_id=\"/ktv/audiochannel0\" to_id=\"000900\"/></InnerWidget>"
    "</Slider></slider_rotation></RenderOutput></Render></Environment></LumerantaSet_V2_0>";

// The column of the main window's upper left where the yellow of a full analyser slider (its band
// control filled from the bottom) is tallest, with the rows it spans; x < 0 when none shows.
struct yellow_column {
  int x = -1, top = 0, bottom = 0;
};
yellow_column tallest_yellow(const wxImage& shot) {
  yellow_column best;
  int best_count = 0;
  for (int x = 0; shot.IsOk() && x < shot.GetWidth() * 7 / 10; ++x) {
    int count = 0, top = -1, bottom = -1;
    for (int y = 20; y < shot.GetHeight() * 3 / 10; ++y) {
      if (shot.GetRed(x, y) > 240 && shot.GetGreen(x, y) > 210 && shot.GetBlue(x, y) < 40) {
        ++count;
        if (top < 0) top = y;
        bottom = y;
      }
    }
    if (count > best_count) {
      best_count = count;
      best = {x, top, bottom};
    }
  }
  return best;
}

std::string output_of(const std::string& command) {
  std::string out = command_output(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(analyzer_run, the_input_tone_moves_its_slider_and_a_slider_made_in_the_window_is_kept_with_the_show) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  for (const char* tool : {"zip", "unzip", "xmllint"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) GTEST_SKIP() << "no " << tool;
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("analyzer-run");
  write_tone(home + "/tone.raw", 30);
  write_file(home + "/.asoundrc", asoundrc(home + "/tone.raw"));
  const std::string parts = home + "/parts";
  write_file(parts + "/ktv_saved.audioanalyzer", kAnalyzerFile);
  write_file(parts + "/ktv_saved.kqs", kSetFile);
  const std::string show = home + "/show.ktv";
  ASSERT_EQ(std::system(("cd '" + parts + "' && zip -q '" + show + "' ktv_saved.kqs ktv_saved.audioanalyzer").c_str()),
            0);

  const auto run_on = [&](program_runner& ktv, const std::string& file, main_window& window) {
    ktv.set_environment("HOME", home);
    ktv.set_environment("ALSA_CONFIG_PATH", "");
    ktv.set_environment("JACK_NO_START_SERVER", "1");
    return start_with_main_window(ktv, window, {file});
  };
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<windows><misc><editor last_active_tab=\"2\"/></misc></windows>"
                                 "<osc receive=\"1\" sendingreply=\"1\"/>"));
  main_window window;
  ASSERT_TRUE(run_on(ktv, show, window)) << ktv.stderr_text();
  auto replies = std::make_unique<oscdump>(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies->pid, 0);

  // What the program answers an "info" to the address (asked again until an answer comes); -1 when
  // none comes.
  osc_info info(ktv, *replies);
  const auto value_of = [&](const std::string& address) { return info.value(address, 20s); };
  double on_band = 0, far = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        return (on_band = value_of("/ktv/audiochannel0")) > 0.5 && (far = value_of("/ktv/audiochannel5")) >= 0 &&
               far < on_band;
      },
      30s))
      << "slider 0 " << on_band << ", slider 5 " << far << "\n"
      << replies->text() << ktv.stderr_text();
  EXPECT_GT(value_of("/ktv/render/Rotation"), 0.5) << "the route from slider 0";
  for (const char* address : {"/ktv/beatslider", "/ktv/beatcircle"}) EXPECT_GE(value_of(address), 0) << address;
  EXPECT_TRUE(wait_until(
      [&] {
        oscsend(ktv.osc_port("receiving"), "/ktv/beatbutton ss MSGID0 info");
        return wait_until(
            [&] {
              return std::regex_search(replies->text(), std::regex("\"MSGID0\" \"/ktv/beatbutton\" [0-9]+ \"0\""));
            },
            1s);
      },
      20s))
      << "the tap button answers its tap count";

  // The Live Editor tab (the third of the five buttons under the editor's 70 % of the width, 30 to
  // 60 pixels above the window's foot), then the canvas's menu left of slider 0, which the tone fills.
  // Each step is seen by frames of the window before the next (the GUI reads the pointer once per
  // frame).
  frame_steps steps(window);
  ASSERT_TRUE(steps.ok());
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  steps.click_at(window.width * 70 / 100 * 5 / 10, window.height - 45);
  yellow_column column;
  ASSERT_TRUE(wait_until([&] { return (column = tallest_yellow(window.grab(home + "/analyser.png"))).x >= 0; }, 20s))
      << "the analyser's graph shows the tone";
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  const int cx = column.x - 60, cy = (column.top + column.bottom) / 2;
  steps.move(cx, cy);
  const wxImage plain = window.grab();
  steps.click(3);
  EXPECT_TRUE(steps.changed_picture(plain, cx - 10, cy - 10, cx + 200, cy + 200).IsOk()) << "the canvas's menu opened";
  steps.click_at(cx + 40, cy + 14);
  EXPECT_TRUE(wait_until([&] { return value_of("/ktv/audiochannel6") >= 0; }, 20s)) << "the new slider answers";

  // File, "Save as..".
  const std::string saved = home + "/saved.ktv";
  ASSERT_TRUE(choose_from_menu(window.x + 18, window.y + 12, "Down Down Down Down Return")) << "the File menu";
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Lumeranta File", saved)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ::access(saved.c_str(), R_OK) == 0; }, 40s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(ktv.stderr_text().find("is skipped"), std::string::npos) << ktv.stderr_text();

  const std::string unpacked = home + "/unpacked/";
  ASSERT_EQ(std::system(("unzip -q -o -d '" + unpacked + "' '" + saved + "' ktv_saved.audioanalyzer").c_str()), 0);
  const std::string file = unpacked + "ktv_saved.audioanalyzer";
  const auto xpath = [&](const std::string& e) { return output_of("xmllint --xpath '" + e + "' '" + file + "'"); };
  EXPECT_EQ(xpath("count(/lumeranta_audioanalyzer_file/AudioSliderContainer/Audioslider)"), "3");
  EXPECT_EQ(xpath("string(//Audioslider[1]/@LocalID)"), "0");
  EXPECT_EQ(xpath("string(//Audioslider[2]/@LocalID)"), "5");
  EXPECT_EQ(xpath("string(//Audioslider[3]/@LocalID)"), "6");
  EXPECT_EQ(xpath("string(//Audioslider[3]/@AnalyzerSliderWidth)"), "0.05");

  // Again on the saved show: the slider made in the window answers and the route drives its target.
  replies.reset();
  program_runner again("ktv", home);
  ASSERT_TRUE(run_on(again, saved, window)) << again.stderr_text();
  replies = std::make_unique<oscdump>(again.osc_port("sendingreply"), home + "/replies-again.txt");
  osc_info info_again(again, *replies);
  const auto value_again = [&](const std::string& address) { return info_again.value(address, 20s); };
  EXPECT_GE(value_again("/ktv/audiochannel6"), 0) << again.stderr_text();
  EXPECT_TRUE(wait_until([&] { return value_again("/ktv/render/Rotation") > 0.5; }, 20s)) << again.stderr_text();
  ASSERT_TRUE(again.terminate(20s).has_value());
  EXPECT_EQ(again.stderr_text().find("is skipped"), std::string::npos) << again.stderr_text();
}

}  // namespace
}  // namespace ktv::test
