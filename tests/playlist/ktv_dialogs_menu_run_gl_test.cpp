// The real program's menus open the time warp setup and the about dialog, driven with keys: "Define
// Time Warp" with the start type switched to "Date" and OK leaves the six warp settings in
// config.xml; "About" shows and closes with Escape, leaving its place stored; "Insert Playlist" at
// column 1, row 1 and Ctrl+Z give a playlist that saves byte-identical to the one before.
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
         "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/><preload "
         "do_intro_tutorial=\"0\"/></misc></windows>"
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

// One fade cue of the playlist file format, told apart by its fade time.
std::string cell(int column, int row, int fade_ms) {
  return "<PlaylistItemFade FadeTargetTime=\"" + std::to_string(fade_ms) + "\" PreviousPosCol=\"" +
         std::to_string(column) + "\" PreviousPosCue=\"" + std::to_string(row) + "\" Type=\"2\" />";
}

bool through_file_dialog(program_runner& ktv, const std::string& title, const std::string& path) {
  return enter_path_in_file_dialog(ktv, "^" + title + "$", path) &&
         wait_until([&] { return ktv.window_id("^" + title + "$") == 0; }, 20s);
}

TEST(dialogs_menu_run, an_inserted_playlist_is_undone_by_one_ctrl_z) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("insert-undo-run");
  const std::string playlist = home + "/show.ktvplaylist", inserted = home + "/inserted.ktvplaylist";
  write_file(playlist,
             "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>"
             "<PlaylistContainerCol>" +
                 cell(0, 0, 1100) + cell(0, 1, 2200) +
                 "</PlaylistContainerCol></LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  write_file(inserted,
             "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>"
             "<PlaylistContainerCol>" +
                 cell(0, 0, 3300) +
                 "<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"1\" Type=\"0\" />"
                 "</PlaylistContainerCol></LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers playlistfile=\"" + playlist + "\"/></ktv_showfile>");
  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));

  ASSERT_TRUE(wait_until([&] { return menu_bar_title(win.grab(), 3).x >= 0; }, 20s));
  ASSERT_TRUE(save_playlist_from_menu(win, playlist)) << ktv.stderr_text();
  const std::string before = read_file(playlist);
  ASSERT_NE(before.find("FadeTargetTime=\"2200\""), std::string::npos) << before;

  // Playlist > "Insert Playlist", the fourth entry: the file, then OK at column 1, row 1.
  ASSERT_TRUE(menu_entry(win, 3, 4));
  ASSERT_TRUE(through_file_dialog(ktv, "Select a Playlist", inserted)) << ktv.stderr_text();
  const unsigned long dialog = ktv.wait_for_window("^Insert Playlist$");
  ASSERT_NE(dialog, 0u) << ktv.stderr_text();
  keys(dialog, "Return");
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Insert Playlist$") == 0; }, 10s));
  ASSERT_TRUE(wait_until([&] { return menu_bar_title(win.grab(), 3).x >= 0; }, 20s));
  ASSERT_TRUE(save_playlist_from_menu(win, playlist)) << ktv.stderr_text();
  const std::string merged = read_file(playlist);
  EXPECT_NE(merged.find("FadeTargetTime=\"3300\""), std::string::npos) << merged;
  EXPECT_EQ(merged.find("FadeTargetTime=\"2200\""), std::string::npos) << "the file's empty cell covers it";

  keys(win.id, "ctrl+z");
  ASSERT_TRUE(wait_until([&] { return menu_bar_title(win.grab(), 3).x >= 0; }, 20s));
  ASSERT_TRUE(save_playlist_from_menu(win, playlist)) << ktv.stderr_text();
  EXPECT_TRUE(read_file(playlist) == before) << "one undo brings the covered cells back\n" << read_file(playlist);
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
}  // namespace ktv::test
