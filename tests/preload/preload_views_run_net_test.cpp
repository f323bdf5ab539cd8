// End-to-end: the real program started with a legacy show that names a preload file of three
// videos (red 1 s, green 3 s, blue 6 s) and a user tab listing blue, red and green. The operator
// opens the tab, switches it to List, sorts by "Length", adds a filter "Length" "Less than" 4000 ms
// and goes back to Icons: the tiles show red and green, no blue. With "Preview" on, a double click
// on red puts it on the output window; unticking "Preview" takes it off. "Save Preload" writes the
// tab's places in length order with its filter, and a restart shows the same tab.

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "preload/preload_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::choose_menu_entry;
using ktv::test::output_window_colour;
using ktv::test::program_runner;
using ktv::test::run_xdotool;
using ktv::test::tile_colours;

namespace {

// The main window 1280 x 820 at the screen's corner, the output window beside it; places in the
// window.
constexpr int kWidth = 1280, kHeight = 820;
constexpr int kTabY = 42, kShowTabX = 125;
constexpr int kToolbarY = 64, kComboX = 110, kPreviewX = 234, kFilterX = 812;
constexpr int kHeaderY = 88, kLengthHeaderX = 570;
constexpr int kFilterRowY = 112, kConditionX = 450, kSecondsX = 656;
constexpr int kFilteredTileY = 165, kRedTileX = 124;
constexpr int kSettingsTitleX = 300, kSettingsTitleY = 39;

// The XPath value xmllint answers for the file.
std::string xpath(const std::string& file, const std::string& expression) {
  const std::string command = "xmllint --xpath \"" + expression + "\" '" + file + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void write_settings(program_runner& ktv) { ktv::test::write_window_settings(ktv, kWidth, kHeight); }

TEST(preload_views_run, list_sort_filter_preview_save_and_restart) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("preload-views-run");
  const std::pair<const char*, int> clips[] = {{"red", 1}, {"lime", 3}, {"blue", 6}};
  for (const auto& [colour, seconds] : clips) {
    const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
                                ":s=64x64:rate=25 -t " + std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p '" +
                                home + "/" + colour + ".mp4'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  const std::string show = ktv::test::write_preload_show(home,
                                                         ktv::test::preload_description(0, home + "/lime.mp4", 7) +
                                                             ktv::test::preload_description(1, home + "/blue.mp4", 8) +
                                                             ktv::test::preload_description(2, home + "/red.mp4", 9),
                                                         "<first_tab/><tab title=\"Show\" indexes=\"1,2,0,\"/>");
  const std::string preloads = home + "/three.ktvpreload";

  program_runner ktv("ktv", home);
  write_settings(ktv);
  ktv::test::main_window m;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, m, {show})) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();
  ktv::test::frame_steps steps(m);
  ASSERT_TRUE(steps.ok());
  // The bank has loaded: the main view shows the three pictures.
  ASSERT_TRUE(ktv::test::wait_until([&] { return tile_colours(m, 113) == "gbr"; }, 30s)) << tile_colours(m, 113);
  run_xdotool("windowfocus --sync " + std::to_string(m.id));
  // The tab "Show", then "List" from the mode combo, then the "Length" header.
  steps.click_at(kShowTabX, kTabY);
  steps.click_at(kComboX, kToolbarY);
  steps.click_at(kComboX - 80, kToolbarY + 48);  // "List", the combo's second entry
  steps.click_at(kLengthHeaderX, kHeaderY);
  steps.seen();
  // "Filter" adds a row: Include, Length, More than, 0; its condition becomes "Less than" (the
  // combo's first entry) and its seconds field 4.
  steps.click_at(kFilterX, kToolbarY);
  steps.click_at(kConditionX, kFilterRowY);
  steps.click_at(kConditionX - 30, kFilterRowY + 26);
  steps.double_click_at(kSecondsX, kFilterRowY);
  steps.seen();
  steps.type("4");
  steps.hold_key("Return");
  // Back to Icons: red and green (places 1 and 3) show, blue is hidden.
  steps.click_at(kComboX, kToolbarY);
  steps.click_at(kComboX - 80, kToolbarY + 26);
  std::string shown;
  EXPECT_TRUE(ktv::test::wait_until([&] { return (shown = tile_colours(m, kFilteredTileY)) == "gr"; }, 10s)) << shown;
  m.grab(home + "/filtered.png");

  // "Preview" is on: a double click on red opens it and shows it on the output; unticking the
  // switch takes it off.
  steps.double_click_at(kRedTileX, kFilteredTileY);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'r'; }, 15s))
      << output_window_colour(ktv) << "\n"
      << ktv.stderr_text();
  // The preload's settings window opens over the editor area: moved down out of the way first.
  steps.drag(kSettingsTitleX, kSettingsTitleY, kSettingsTitleX, kSettingsTitleY + 450, 6);
  steps.click_at(kPreviewX, kToolbarY);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 15s))
      << output_window_colour(ktv);

  // "Save Preload" writes the tab's places in length order (red, green, blue) and its filter.
  const std::string before = ktv::test::read_file(preloads);
  choose_menu_entry(ktv, 2, 2);
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv::test::read_file(preloads) != before; }, 20s))
      << ktv.stderr_text();
  EXPECT_EQ(xpath(preloads, "string(//tabs/tab[@title='Show']/@indexes)"), "2,0,1,") << ktv::test::read_file(preloads);
  EXPECT_EQ(xpath(preloads,
                  "count(//tabs/tab[@title='Show']/filter[@filter_by='1'][@val_if_cond='0'][@var_length='4000']"
                  "[@filter_mode='0'][@active='1'])"),
            "1")
      << ktv::test::read_file(preloads);
  ASSERT_TRUE(ktv.terminate(20s).has_value());

  // A restart shows the same tab: the same places, the filter still hiding blue.
  program_runner again("ktv", home);
  write_settings(again);
  ktv::test::main_window m2;
  ASSERT_TRUE(ktv::test::start_with_main_window(again, m2, {show})) << again.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return tile_colours(m2, 113) == "gbr"; }, 30s)) << tile_colours(m2, 113);
  ktv::test::frame_steps steps2(m2);
  ASSERT_TRUE(steps2.ok());
  run_xdotool("windowfocus --sync " + std::to_string(m2.id));
  steps2.click_at(kShowTabX, kTabY);
  EXPECT_TRUE(ktv::test::wait_until([&] { return (shown = tile_colours(m2, kFilteredTileY)) == "gr"; }, 10s)) << shown;
  ASSERT_TRUE(again.terminate(20s).has_value());
}

}  // namespace
