// The real program's menus open the time warp setup and the about dialog, driven with keys: "Define
// Time Warp" with the start type switched to "Date" and OK leaves the six warp settings in
// config.xml; "About" shows and closes with Escape, leaving its place stored.
#include "playlist_run_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string settings() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
         "<LumerantaConfiguration20><Configuration0>"
         "<stability open_error_message_boxes=\"0\"/><osc receive=\"0\" send=\"0\" sendingreply=\"0\"/>"
         "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/><preload do_intro_tutorial=\"0\"/></misc></windows>"
         "</Configuration0></LumerantaConfiguration20>\n";
}

void keys(unsigned long window, const std::string& names) {
  run_xdotool("windowfocus --sync " + std::to_string(window));
  run_xdotool("key --delay 60 " + names);
}

bool menu_entry(const main_window& window, int title, int downs) {
  return wait_until([&] { return menu_bar_title(window.grab(), title).x >= 0; }, 20s) &&
         choose_menu_entry(window, title, downs);
}

TEST(dialogs_menu_run, time_warp_setup_stores_its_keys_and_about_shows) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("dialogs-menu-run");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml", settings());
  main_window win;
  ASSERT_TRUE(start_with_main_window(ktv, win)) << ktv.stderr_text();

  // Playlist > "Define Time Warp", the tenth entry; the start type (first in the focus order) to
  // "Date", then OK (the default button).
  ASSERT_TRUE(menu_entry(win, 3, 10));
  unsigned long dialog = ktv.wait_for_window("^Time Warp Setup$");
  ASSERT_NE(dialog, 0u) << ktv.stderr_text();
  keys(dialog, "Down space");
  keys(dialog, "Return");
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Time Warp Setup$") == 0; }, 10s));

  // Settings > "About", the thirteenth entry; Escape closes it like OK.
  ASSERT_TRUE(menu_entry(win, 6, 13));
  dialog = ktv.wait_for_window("^About$");
  ASSERT_NE(dialog, 0u) << ktv.stderr_text();
  int x, y, w, h;
  ASSERT_TRUE(window_geometry(dialog, x, y, w, h));
  EXPECT_EQ(w, 900);
  EXPECT_EQ(h, 600);
  keys(dialog, "Escape");
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^About$") == 0; }, 10s));
  ASSERT_TRUE(ktv.terminate(30s).has_value());

  const std::string config = ktv.settings_folder() + "/config/config.xml";
  const std::string warp = "//Configuration0/io/dialog_timewarp";
  EXPECT_EQ(xpath(config, "string(" + warp + "/@starttimetype)"), "1") << read_file(config);
  for (const char* key : {"startdate", "starttime", "warpspeed", "stepcount", "steptype"}) {
    EXPECT_NE(xpath(config, "string(" + warp + "/@" + key + ")"), "") << key;
  }
  EXPECT_EQ(xpath(config, "string(" + warp + "/@warpspeed)"), "10.0");
  EXPECT_EQ(xpath(config, "count(//Configuration0/dialogAbout/@posx)"), "1") << "the about dialog's place";
}

}  // namespace
}  // namespace ktv::test
