// End to end: a show of one empty preload place, in a network namespace of loopback only. The
// operator double-clicks the place, presses "New Richtext" in its Media tab, types a line into the
// rich text editor, makes it bold and presses Apply; OSC "play" to the preload (on 127.0.0.1) shows
// the text on the output window; "settext" with a document of red text to the layer's clip media
// replaces it there. The show saved with File, "Save as.." holds "MediaRichText", and after a
// restart of the shipped program the preload plays its own black text again, not the layer's copy.

#include "clips/preload_place_run.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

constexpr int kW = 320, kH = 180;

std::string settings() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
         "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
         "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"1200\" posY=\"700\" "
         "sizeX=\"" +
         std::to_string(kW) + "\" sizeY=\"" + std::to_string(kH) +
         "\"/></windows>"
         "<osc receive=\"1\"/></Configuration0></LumerantaConfiguration20>\n";
}

struct t_counts {
  int white = 0, black = 0, red = 0;
};

t_counts output_counts(program_runner& ktv, const std::string& save_path = {}) {
  t_counts c;
  const unsigned long window = ktv.window_id("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!window || !window_geometry(window, x, y, w, h)) return c;
  const wxImage shot = grab_screen(x, y, w, h, save_path);
  if (!shot.IsOk()) return c;
  const unsigned char* p = shot.GetData();
  for (int i = 0, n = shot.GetWidth() * shot.GetHeight(); i < n; ++i, p += 3) {
    c.white += p[0] > 220 && p[1] > 220 && p[2] > 220;
    c.black += p[0] < 40 && p[1] < 40 && p[2] < 40;
    c.red += p[0] > 180 && p[1] < 60 && p[2] < 60;
  }
  return c;
}

std::string trimmed_output(const std::string& command) {
  std::string out = command_output(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Black text on white: some of each, and no red.
bool shows_black_text(const t_counts& c) { return c.white > 2000 && c.black > 100 && c.red == 0; }

TEST(richtext_run, a_rich_text_made_in_the_media_tab_plays_is_replaced_by_settext_and_is_saved) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  for (const char* tool : {"xmllint", "unzip"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) GTEST_SKIP() << "no " << tool;
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("richtext_run");
  const std::string show = write_empty_preload_show(home);

  program_runner ktv("ktv_clips_driver", home);
  write_file(ktv.settings_folder() + "/config/config.xml", settings());
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show, "--preload-report"})) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();

  // The place's window opens on a double click; its Media tab shows "New Richtext".
  main_window m;
  ASSERT_TRUE(find_main_window(ktv, m));
  frame_steps steps(m);
  ASSERT_TRUE(steps.ok());
  std::vector<double> combo;
  ASSERT_TRUE(open_place_and_find(ktv, steps, "richtext_combo", combo)) << ktv.stderr_text();
  steps.move_on_screen(static_cast<int>(combo[0]), static_cast<int>(combo[1]));
  steps.click();
  ASSERT_TRUE(wait_until([&] { return preload_reports(ktv, "driver preload 1 (ktv_richtext)"); }, 10s))
      << ktv.stderr_text();

  // The editor: a typed line, all of it bold (Ctrl+A, then Bold), then Apply.
  const unsigned long editor = ktv.wait_for_window("^Text Editor$");
  ASSERT_NE(editor, 0u) << ktv.stderr_text();
  int ex = 0, ey = 0, ew = 0, eh = 0;
  ASSERT_TRUE(wait_until([&] { return window_geometry(editor, ex, ey, ew, eh) && ew >= 700; }, 10s));
  run_xdotool("mousemove " + std::to_string(ex + ew / 2) + " " + std::to_string(ey + eh / 2) + " click 1");
  run_xdotool("windowfocus --sync " + std::to_string(editor));
  run_xdotool("type --delay 60 'Bold words'");
  run_xdotool("key --delay 60 ctrl+a ctrl+b");
  grab_screen(ex, ey, ew, eh, home + "/editor.png");
  // Apply is the left one of the two buttons centred at the bottom.
  run_xdotool("mousemove " + std::to_string(ex + ew / 2 - 30) + " " + std::to_string(ey + eh - 20) + " click 1");

  // The place's window closed (its preview layer goes with it); "play" puts a copy on a layer.
  std::vector<double> close_box;
  ASSERT_TRUE(wait_until(
      [&] { return (close_box = last_driver_report(ktv.stderr_text(), "preload_close")).size() == 2; }, 10s));
  steps.move_on_screen(static_cast<int>(close_box[0]), static_cast<int>(close_box[1]));
  steps.click();
  ASSERT_TRUE(wait_until([&] { return preload_reports(ktv, "driver preload 0 (ktv_richtext)"); }, 10s))
      << ktv.stderr_text();
  oscsend(ktv.osc_port("receiving"), "/ktv/preload/1 s play");
  t_counts seen;
  EXPECT_TRUE(wait_until([&] { return shows_black_text(seen = output_counts(ktv, home + "/played.png")); }, 20s))
      << seen.white << " white, " << seen.black << " black, " << seen.red << " red\n"
      << ktv.stderr_text();

  // "settext" with a whole document: red text, on the layer that shows the preload.
  const std::string red_document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><richtext version=\"1.0.0.0\" xmlns=\"http://www.wxwidgets.org\">"
      "<paragraphlayout textcolor=\"#FF0000\" fontpointsize=\"30\" fontweight=\"700\"><paragraph><text>RED RED</text>"
      "</paragraph></paragraphlayout></richtext>";
  for (int layer = 1; layer <= 8; ++layer)
    oscsend(ktv.osc_port("receiving"),
            "/ktv/track/1/layer/" + std::to_string(layer) + "/clip/media ss settext '" + red_document + "'");
  EXPECT_TRUE(wait_until([&] { return (seen = output_counts(ktv, home + "/settext.png")).red > 100; }, 20s))
      << seen.white << " white, " << seen.black << " black, " << seen.red << " red\n"
      << ktv.stderr_text();

  // Close (right of Apply) ends the editor; the main window's menu is free again.
  run_xdotool("mousemove " + std::to_string(ex + ew / 2 + 44) + " " + std::to_string(ey + eh - 20) + " click 1");
  EXPECT_TRUE(wait_until([&] { return ktv.window_id("^Text Editor$") == 0; }, 10s)) << "the editor closed";

  // File, "Save as..".
  const std::string saved = home + "/saved.ktv";
  ASSERT_TRUE(choose_from_menu(m.x + 18, m.y + 12, "Down Down Down Down Return")) << "the File menu";
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Lumeranta File", saved)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ::access(saved.c_str(), R_OK) == 0; }, 40s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());

  const std::string unpacked = home + "/unpacked";
  ASSERT_EQ(std::system(("unzip -q -o -d '" + unpacked + "' '" + saved + "'").c_str()), 0);
  int with_richtext = 0;
  for (const auto& entry : std::filesystem::directory_iterator(unpacked)) {
    const std::string count =
        trimmed_output("xmllint --xpath 'count(//MediaRichText)' '" + entry.path().string() + "' 2>/dev/null");
    if (!count.empty() && count != "0") {
      ++with_richtext;
      EXPECT_EQ(trimmed_output("xmllint --xpath 'count(//MediaRichText[contains(@Text, \"Bold words\")])' '" +
                               entry.path().string() + "'"),
                count)
          << entry.path();
    }
  }
  EXPECT_GT(with_richtext, 0) << "a document of the saved show holds MediaRichText";

  // The shipped program on the saved show: the preload plays its own bold black line.
  program_runner again("ktv", home);
  ASSERT_TRUE(again.start_with_window("^Palcora 7", 30s, {saved})) << again.stderr_text();
  ASSERT_TRUE(wait_until([&] { return again.window_id("^Palcora Output$") != 0; }, 20s)) << again.stderr_text();
  EXPECT_TRUE(wait_until(
      [&] {
        oscsend(again.osc_port("receiving"), "/ktv/preload/1 s play");
        return shows_black_text(seen = output_counts(again, home + "/again.png"));
      },
      30s))
      << seen.white << " white, " << seen.black << " black, " << seen.red << " red\n"
      << again.stderr_text();
  EXPECT_TRUE(again.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
