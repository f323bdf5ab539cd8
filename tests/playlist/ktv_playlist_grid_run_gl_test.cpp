// The real program with a playlist loaded from a show file on its command line: the playlist holds
// a System Command cell, which loading does not run. A cell's menu inserts a cue row, Ctrl+Z takes
// it back, and "Save Playlist" from the Playlist menu writes the loaded playlist again: the saved
// file passes xmllint, the edit showed in a save made before the undo, and the save after the undo
// is the save made before the edit, byte for byte.
#include "playlist_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string cell(int row, const char* extra = "") {
  return "<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"" + std::to_string(row) + "\" Type=\"0\"" + extra +
         "/>";
}

TEST(playlist_grid_run, a_structure_edit_undone_saves_the_loaded_playlist_again_and_loading_runs_no_command) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-grid-run");
  const std::string marker = home + "/command_ran";
  const std::string playlist = home + "/show.ktvplaylist";
  // Column 0: an empty cell, the magenta marker cell, two empty cells; column 1: a live System
  // Command in row 0 that would leave a file behind if it ever ran (commands of cues are allowed).
  std::string column0 = "<PlaylistContainerCol>" + cell(0) +
                        "<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"1\" Type=\"0\">"
                        "<CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor></PlaylistItemNone>" +
                        cell(2) + cell(3) + "</PlaylistContainerCol>";
  std::string column1 =
      "<PlaylistContainerCol><PlaylistItemSysCommand PreviousPosCol=\"1\" PreviousPosCue=\"0\" "
      "Type=\"14\" SystemCommandExecutable=\"touch " +
      marker + "\" SystemCommandWorkingDirectory=\"" + home + "\" OnlyDoDryRun=\"0\"/>" + cell(1) + cell(2) + cell(3) +
      "</PlaylistContainerCol>";
  std::string comments;
  for (const char* name : {"Intro", "2", "3", "End"}) {
    comments += std::string("<PlaylistContainerRowComment RowComment=\"") + name + "\" RowColor=\"0.5 0.5 0.5 1\"/>";
  }
  write_file(playlist,
             "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>" +
                 column0 + column1 + comments + "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers playlistfile=\"" + playlist + "\"/></ktv_showfile>");

  program_runner ktv("ktv", home);
  main_window win;
  const std::string settings = std::string(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"0\" cue_system_commands_live=\"1\"/><windows><misc showsplash=\"0\">"
      "<editor last_active_tab=\"1\"/></misc></windows></Configuration0></LumerantaConfiguration20>\n");
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings, show, win));
  const std::string shots = home + "/shot";
  t_rect cell_rect;
  ASSERT_TRUE(wait_until([&] { return !(cell_rect = magenta_cells(win.grab())).empty(); }, 30s))
      << "the loaded playlist's marker cell shows " << ktv.stderr_text();
  // The grid drawn at its place: the cell where the frames after the first sight show it.
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  cell_rect = magenta_cells(win.grab());
  ASSERT_FALSE(cell_rect.empty());
  EXPECT_FALSE(wait_until([&] { return std::system(("test -e '" + marker + "'").c_str()) == 0; }, 2s))
      << "loading ran the System Command";

  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  const auto save_from_menu = [&](const std::string& copy) {
    const bool saved = save_playlist_from_menu(win, playlist);
    write_file(copy, read_file(playlist));
    return saved;
  };
  const std::string s0 = home + "/s0.xml", edited = home + "/edited.xml", s1 = home + "/s1.xml";
  ASSERT_TRUE(save_from_menu(s0)) << ktv.stderr_text();
  EXPECT_EQ(std::system(("xmllint --noout '" + s0 + "'").c_str()), 0);
  const int rows = std::atoi(xpath(s0, "count(//PlaylistContainerRowComment)").c_str());
  EXPECT_GE(rows, 4);
  EXPECT_EQ(xpath(s0, "string(//PlaylistContainerRowComment[4]/@RowComment)"), "End");
  EXPECT_EQ(xpath(s0, "string(//PlaylistContainerRowComment[1]/@RowComment)"), "Intro");
  EXPECT_EQ(xpath(s0, "string(//PlaylistItemSysCommand/@SystemCommandExecutable)"), "touch " + marker)
      << "the System Command cell is kept as loaded";

  // Right-click the marker cell; the menu's last entry "Playlist" opens the structure entries, of
  // which "Insert cue" is the third. The GUI reads the pointer and its buttons once per frame: each
  // step is seen by a frame before the next.
  const int cx = (cell_rect.x1 + cell_rect.x2) / 2, cy = (cell_rect.y1 + cell_rect.y2) / 2;
  steps.move(cx, cy);
  const wxImage plain = win.grab();
  steps.click(3);
  const wxImage menu = steps.changed_picture(plain, cx - 4, cy - 4, cx + 600, cy + 600);
  ASSERT_TRUE(menu.IsOk()) << "the cell menu opened";
  menu.SaveFile(shots + "_menu.png", wxBITMAP_TYPE_PNG);
  const t_rect popup = changed(plain, menu, cx - 4, cy - 4, cx + 600, cy + 600);
  steps.move(popup.x1 + 30, popup.y2 - 14);
  // Below the clocks of the panels, which change by themselves, and above the status strip at the
  // window's foot, whose text follows what the pointer passes over: the six entries of the submenu
  // open beside "Playlist", well inside 260 pixels below the popup.
  const int sub_bottom = popup.y2 + 260;
  const wxImage submenu = steps.changed_picture(menu, popup.x2 - 2, popup.y1 - 10, popup.x2 + 300, sub_bottom);
  ASSERT_TRUE(submenu.IsOk()) << "the Playlist submenu opened";
  submenu.SaveFile(shots + "_submenu.png", wxBITMAP_TYPE_PNG);
  const t_rect sub = changed(menu, submenu, popup.x2 - 2, popup.y1 - 10, popup.x2 + 300, sub_bottom);
  ASSERT_LT(sub.y2, sub_bottom - 20) << "only the submenu changed beside the popup";
  const int pad = 8;
  const double step = (sub.y2 - sub.y1 - 2 * pad) / 6.0;
  // Along the "Playlist" entry into the submenu, then down to the entry, as a hand moves.
  const int entry_y = static_cast<int>(sub.y1 + pad + 2.5 * step);
  for (int x = popup.x1 + 40; x <= sub.x1 + 60; x += 20) steps.move(x, popup.y2 - 14);
  for (int y = popup.y2 - 14; y <= entry_y; y += 10) steps.move(sub.x1 + 60, y);
  steps.move(sub.x1 + 60, entry_y);
  steps.click();
  grab_screen(win.x, win.y, win.width, win.height, shots + "_edited.png");
  ASSERT_TRUE(save_from_menu(edited));
  EXPECT_EQ(xpath(edited, "count(//PlaylistContainerRowComment)"), std::to_string(rows + 1))
      << "a cue row was inserted";
  EXPECT_EQ(xpath(edited, "string(//PlaylistContainerRowComment[2]/@RowComment)"), "Intro.1");

  // Ctrl+Z over the grid takes the edit back; the next save is the first one again.
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  steps.move(cx, cy);
  steps.key("ctrl+z");
  ASSERT_TRUE(save_from_menu(s1));
  EXPECT_EQ(read_file(s1), read_file(s0));
  EXPECT_EQ(std::system(("test -e '" + marker + "'").c_str()) == 0, false) << "nothing ran the command";
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
