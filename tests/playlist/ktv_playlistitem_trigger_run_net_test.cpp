// The real program with a show whose playlist file holds a Clip Trigger row, played over loopback
// OSC: the row plays (the state keys carry the new current cue) and, with the trigger's preload (a
// picture of the show's preload file) on stage, "info" to "/ktv/playlist" answers "playing". "Remove
// cue" of the cell menu on that running row stops it: "stopped", and the cue that plays next keeps
// its place in the show. The test process first enters a network namespace that holds only the
// loopback interface.
#include "playlist_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string playlist_file() {
  const std::string cell =
      "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"media\" PreloadIndex=\"1\" PreloadIndexString=\"\" "
      "PreloadTitleTextString=\"\" ClipPlayMode=\"loop\" ClipTriggerMode=\"manual\" RepeatPlayback=\"0\" "
      "ClearOnEnd=\"1\" StartDelay=\"0\" FadeInTime=\"0\" FadeOutTime=\"0\" RehearsalInTime=\"-33\" "
      "RehearsalOutTime=\"-33\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"1\" Comment=\"\" CellText=\"\" "
      "ActionSkipAlways=\"0\" ActionSkipInRehearsal=\"0\"/>";
  return one_column_playlist(cell, 3);
}

TEST(trigger_run, a_played_clip_trigger_row_answers_its_state_over_osc) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("trigger-run");
  write_file(home + "/show.ktvplaylist", playlist_file());
  ASSERT_TRUE(write_colour_picture(home + "/red.png", "red"));
  write_file(home + "/show.ktvpreload",
             "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\" track_placement_index=\"0\" "
             "layer_placement_index=\"0\"><Clip movie=\"" +
                 home +
                 "/red.png\"><InnerWidget id=\"7\"/></Clip>"
                 "<Layer clipid=\"7\" positioninstack=\"0\"/></clipdescription><tabs><first_tab/></tabs>"
                 "</lumeranta_preload_file>");
  write_file(home + "/show.xml", "<ktv_showfile><showfilemembers playlistfile=\"" + home +
                                     "/show.ktvplaylist\" preloadfile=\"" + home +
                                     "/show.ktvpreload\"/></ktv_showfile>");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" send=\"1\" sendingreply=\"1\"/>"
                                 "<windows><misc><editor last_active_tab=\"1\"/></misc></windows>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {home + "/show.xml"})) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  oscdump updates(ktv.osc_port("sending"), home + "/updates.txt");
  ASSERT_GT(replies.pid, 0);
  ASSERT_GT(updates.pid, 0);

  // The latest reply to an "info" of the address carries the text; asked again until it does.
  osc_info info(port, replies);
  const auto answers = [&](const std::string& address, const std::string& text, std::chrono::milliseconds within) {
    return info.answers_with(address, text, within);
  };
  ASSERT_TRUE(answers("/ktv/playlist", "\"stopped\"", 30s)) << read_file(replies.file) << ktv.stderr_text();

  // Play runs the trigger's row: the next row becomes the current cue.
  oscsend(port, "/ktv/playlist/play f 0");
  EXPECT_TRUE(wait_until([&] { return updates.shows("/ktv/playlist/playlistcontainer0/active_cue f 1"); }, 10s))
      << read_file(updates.file);
  EXPECT_TRUE(ktv.running()) << ktv.stderr_text();
  for (const char* code : {"PL001", "PL009", "PL011", "LS002", "LS103"}) {
    EXPECT_EQ(ktv.stderr_text().find(code), std::string::npos) << "the show's playlist loads: " << ktv.stderr_text();
  }

  // The trigger puts the show's preload 1 on stage: the playlist plays.
  EXPECT_TRUE(answers("/ktv/playlist", "\"playing\"", 20s)) << read_file(replies.file) << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

// The rows of the cell menu's entries: light text on the menu's dark ground.
std::vector<std::pair<int, int>> text_rows(const wxImage& image, int x1, int y1, int x2, int y2) {
  return ktv::test::text_rows(image, x1, y1, x2, y2, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
}

// The latest current cue of the first grid that the state updates carried; -1 before any.
int latest_active_cue(const std::string& updates) {
  static const std::regex line("/ktv/playlist/playlistcontainer0/active_cue f (-?[0-9]+)");
  int cue = -1;
  for (std::sregex_iterator it(updates.begin(), updates.end(), line), end; it != end; ++it) cue = std::stoi((*it)[1]);
  return cue;
}

TEST(trigger_run, removing_the_running_cue_from_the_cell_menu_stops_it) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("remove-running-cue");
  // Row 0 holds the trigger, in the marker colour (magenta) so that its cell can be found.
  std::string cell = trigger_cell(0, 1);
  cell.replace(cell.size() - 2, 2,
               "><CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor></PlaylistItemTrigger>");
  write_file(home + "/show.ktvplaylist", one_column_playlist(cell, 3));
  ASSERT_TRUE(write_colour_picture(home + "/red.png", "red"));
  write_file(home + "/show.ktvpreload", "<lumeranta_preload_file version=\"5006\">" +
                                            description(0, home + "/red.png", 7) +
                                            "<tabs><first_tab/></tabs>"
                                            "</lumeranta_preload_file>");
  const std::string show = home + "/show.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(
      show, {{"*.ktvplaylist", home + "/show.ktvplaylist"}, {"*.ktvpreload", home + "/show.ktvpreload"}}, error))
      << error;
  program_runner ktv("ktv", home);
  main_window win;
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\"/><osc receive=\"1\" send=\"1\" sendingreply=\"1\"/>"
             "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/></misc>"
             "<out showoutwin=\"1\" posX=\"0\" posY=\"700\" sizeX=\"160\" sizeY=\"90\"/></windows>"
             "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  oscdump updates(ktv.osc_port("sending"), home + "/updates.txt");
  ASSERT_GT(replies.pid, 0);
  ASSERT_GT(updates.pid, 0);
  osc_info info(port, replies);
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  // The Playlist tab in front (the show's preloads bring their own tab), asked again until the
  // trigger's cell shows.
  t_rect marker;
  ASSERT_TRUE(wait_until(
      [&] {
        oscsend(port, "/ktv/editor f 1");
        return wait_until([&] { return !(marker = magenta_cells(win.grab())).empty(); }, 5s);
      },
      30s))
      << "the trigger's cell shows " << ktv.stderr_text();
  steps.seen();
  marker = magenta_cells(win.grab());

  oscsend(port, "/ktv/playlist/play f 0");
  ASSERT_TRUE(wait_until([&] { return latest_active_cue(updates.text()) == 1; }, 20s)) << updates.text();
  ASSERT_TRUE(info.answers_with("/ktv/playlist", "\"playing\"", 20s)) << read_file(replies.file) << ktv.stderr_text();

  // The cell menu's last entry "Playlist", and the fourth of its six entries, "Remove cue", moving
  // the pointer along the menus as a user does.
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  const int cx = (marker.x1 + marker.x2) / 2, cy = (marker.y1 + marker.y2) / 2;
  steps.move(cx, cy);
  const wxImage plain = win.grab();
  steps.click(3);
  // The menu opens at the pointer, its entries' text from a few pixels right of it.
  const wxImage menu = steps.changed_picture(plain, cx - 4, cy - 4, cx + 600, cy + 260);
  ASSERT_TRUE(menu.IsOk()) << "the cell menu opened";
  const std::vector<std::pair<int, int>> entries = text_rows(menu, cx + 4, cy, cx + 120, cy + 250);
  ASSERT_GE(entries.size(), 6u) << "Clip, Progress, Timeline, Input/Output, Item, Playlist";
  const int playlist_y = (entries[5].first + entries[5].second) / 2;
  steps.move(cx + 30, playlist_y);
  // The submenu opens right of the menu (the menu's own hover mark left out).
  const wxImage submenu = steps.changed_picture(menu, cx + 170, cy - 20, cx + 600, cy + 300);
  ASSERT_TRUE(submenu.IsOk()) << "the Playlist submenu opened";
  const t_rect sub = changed(menu, submenu, cx + 170, cy - 20, cx + 600, cy + 300);
  const std::vector<std::pair<int, int>> structure = text_rows(submenu, sub.x1 + 4, sub.y1, sub.x2 - 4, sub.y2);
  ASSERT_EQ(structure.size(), 6u) << "the six structure entries";
  const int remove_y = (structure[3].first + structure[3].second) / 2;
  for (int x = cx + 40; x <= sub.x1 + 40; x += 20) steps.move(x, playlist_y);
  for (int y = playlist_y; y <= remove_y; y += 10) steps.move(sub.x1 + 40, y);
  steps.move(sub.x1 + 40, remove_y);
  steps.click();

  // The running row is gone: nothing plays, and the next cue (row 1 before, row 0 now) is current.
  EXPECT_TRUE(wait_until([&] { return latest_active_cue(updates.text()) == 0; }, 20s)) << updates.text();
  EXPECT_TRUE(info.answers_with("/ktv/playlist", "\"stopped\"", 20s)) << read_file(replies.file) << ktv.stderr_text();
  EXPECT_TRUE(ktv.running()) << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
