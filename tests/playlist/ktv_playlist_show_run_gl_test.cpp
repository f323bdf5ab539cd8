// The real program with its playlist and preload bank together: a ".ktv" show archive made with zip
// from a preload file of three coloured pictures and a playlist of three Clip Trigger rows, given on
// the command line, plays one picture after the other on the output window as the transport's Play
// is pressed; a cell turned into a Clip Subtitle from its menu takes a typed text, which "Save
// Playlist as.." from the Playlist menu writes, through the file dialog, into a file xmllint reads;
// and "Remove Gaps from Preload" moves the triggers' numbers with their places, which one Undo
// takes back together. A Load Keystone cue whose file is gone asks for it only when Play is
// clicked while the show is stopped; the delayed start of a show asks nobody.
#include "playlist/items/ktv_playlistitem_types.h"
#include "playlist_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string settings() { return show_run_settings(1); }

// A legacy show file home/show.xml naming a preload file of coloured pictures (place, colour) and the
// playlist home/show.ktvplaylist of one column of the cells given; false when a picture could not be
// made.
bool write_picture_show(const std::string& home, const std::vector<std::pair<int, const char*>>& pictures,
                        const std::string& column, int rows) {
  std::string preloads = "<lumeranta_preload_file version=\"5006\">";
  for (const auto& [place, colour] : pictures) {
    const std::string picture = home + "/" + colour + ".png";
    if (!write_colour_picture(picture, colour)) return false;
    preloads += description(place, picture, 7 + place);
  }
  write_file(home + "/show.ktvpreload", preloads + "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  write_file(home + "/show.ktvplaylist", playlist_file_of({column}, rows));
  write_file(home + "/show.xml", "<ktv_showfile><showfilemembers playlistfile=\"" + home +
                                     "/show.ktvplaylist\" preloadfile=\"" + home +
                                     "/show.ktvpreload\"/></ktv_showfile>");
  return true;
}

std::string none_cell(int column, int row, const char* inner = "") {
  return "<PlaylistItemNone PreviousPosCol=\"" + std::to_string(column) + "\" PreviousPosCue=\"" + std::to_string(row) +
         "\" Type=\"0\">" + inner + "</PlaylistItemNone>";
}

TEST(playlist_show_run, play_from_the_transport_shows_the_archives_pictures_in_turn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "no zip";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-show-run");
  const std::string parts = home + "/parts";
  ASSERT_EQ(std::system(("mkdir -p '" + parts + "'").c_str()), 0);
  std::string preloads = "<lumeranta_preload_file version=\"5006\">";
  std::string column;
  int place = 0;
  for (const char* colour : {"red", "lime", "blue"}) {
    const std::string picture = home + "/" + colour + ".png";
    ASSERT_TRUE(write_colour_picture(picture, colour));
    preloads += description(place, picture, 7 + place);
    column += trigger_cell(place, place + 1);
    ++place;
  }
  write_file(parts + "/ktv_saved.ktvpreload", preloads + "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  write_file(parts + "/ktv_saved.ktvplaylist", playlist_file_of({column}, 3));
  // The archive's copy of the settings becomes the project's.
  write_file(parts + "/config.xml", settings());
  const std::string show = home + "/show.ktv";
  ASSERT_EQ(
      std::system(("cd '" + parts + "' && zip -q '" + show + "' ktv_saved.ktvpreload ktv_saved.ktvplaylist config.xml")
                      .c_str()),
      0);

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();
  // The pictures are in their places (tiles of the three colours) before anything plays.
  const auto tiles_shown = [&] {
    const wxImage shot = win.grab();
    std::string seen;
    for (int y = 0; shot.IsOk() && y < shot.GetHeight(); y += 4) {
      for (int x = 0; x < shot.GetWidth() * 65 / 100; x += 4) {
        const char c = primary_colour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
        if ((c == 'r' || c == 'g' || c == 'b') && seen.find(c) == std::string::npos) seen += c;
      }
    }
    return seen.size() == 3;
  };
  EXPECT_TRUE(wait_until(tiles_shown, 20s)) << ktv.stderr_text();
  EXPECT_EQ(output_window_colour(ktv), 'k');

  // The Playlist tab, the second of the five along the editor's foot. The GUI reads the pointer and
  // its buttons once per frame: each step is seen by a frame before the next.
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.click_at(win.width * 21 / 100, win.height * 937 / 1000);
  // The buttons' places once two frames apart show them in the same places: a layout still
  // settling (the column beside the editor widened to its panels' need) moves them.
  std::vector<wxPoint> glyphs, earlier;
  ASSERT_TRUE(wait_until(
      [&] {
        earlier = glyphs;
        steps.seen();
        glyphs = transport_glyphs(win.grab());
        return glyphs.size() == 6 && glyphs == earlier;
      },
      10s))
      << glyphs.size() << " glyphs";
  const wxPoint play = glyphs[2];
  std::string shown;
  for (char colour : {'r', 'g', 'b'}) {
    steps.click_at(play.x, play.y);
    char now = '?';
    EXPECT_TRUE(wait_until([&] { return (now = output_window_colour(ktv)) == colour; }, 15s))
        << "after Play " << shown.size() + 1 << " the output shows " << now;
    shown += now;
  }
  EXPECT_EQ(shown, "rgb");
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

TEST(playlist_show_run, a_cell_made_a_clip_subtitle_from_its_menu_saves_its_text_through_the_file_dialog) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-subtitle-run");
  // Column 0: an empty cell above the magenta marker cell, two empty cells below.
  const std::string column = none_cell(0, 0) +
                             none_cell(0, 1, "<CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor>") +
                             none_cell(0, 2) + none_cell(0, 3);
  write_file(home + "/show.ktvplaylist", playlist_file_of({column}, 4));
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers playlistfile=\"" + home + "/show.ktvplaylist\"/></ktv_showfile>");

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));
  t_rect cell;
  ASSERT_TRUE(wait_until([&] { return !(cell = magenta_cells(win.grab())).empty(); }, 30s))
      << "the loaded playlist's marker cell shows " << ktv.stderr_text();
  // The grid drawn at its place: the cell where the frames after the first sight show it.
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  cell = magenta_cells(win.grab());
  ASSERT_FALSE(cell.empty());

  // Right-click the marker cell; the menu's first entry "Clip" opens the conversions, of which
  // "Clip Subtitle" is the second of four. The GUI reads the pointer and its buttons once per
  // frame: each step is seen by a frame before the next.
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  const int cx = (cell.x1 + cell.x2) / 2, cy = (cell.y1 + cell.y2) / 2;
  steps.move(cx, cy);
  const wxImage plain = win.grab();
  steps.click(3);
  const wxImage menu = steps.changed_picture(plain, cx - 4, cy - 4, cx + 600, cy + 600);
  ASSERT_TRUE(menu.IsOk()) << "the cell menu opened";
  const t_rect popup = changed(plain, menu, cx - 4, cy - 4, cx + 600, cy + 600);
  const int clip_y = popup.y1 + 14;
  steps.move(popup.x1 + 30, clip_y);
  const wxImage submenu = steps.changed_picture(menu, popup.x2 - 2, popup.y1 - 10, popup.x2 + 300, popup.y2);
  ASSERT_TRUE(submenu.IsOk()) << "the Clip submenu opened";
  const t_rect sub = changed(menu, submenu, popup.x2 - 2, popup.y1 - 10, popup.x2 + 300, popup.y2);
  const int pad = 8;
  const double step = (sub.y2 - sub.y1 - 2 * pad) / 4.0;
  const int entry_y = static_cast<int>(sub.y1 + pad + 1.5 * step);
  // Along the "Clip" entry into the submenu, then down to the entry, as a hand moves.
  for (int x = popup.x1 + 40; x <= sub.x1 + 40; x += 20) steps.move(x, clip_y);
  for (int y = clip_y; y <= entry_y; y += 10) steps.move(sub.x1 + 40, y);
  steps.move(sub.x1 + 40, entry_y);
  const wxImage chosen = win.grab();
  steps.click();
  // The subtitle popup opens at the pointer, where neither the menus nor the grid were; once it
  // shows, its field takes the keys: a text, then Enter (which the GUI reads as the key's state once
  // per frame).
  const int px = sub.x1 + 40, py = entry_y;
  ASSERT_TRUE(wait_until(
      [&] {
        const wxImage now = win.grab();
        return !changed(plain, now, px, py, px + 300, py + 60).empty() &&
               !changed(chosen, now, px, py, px + 300, py + 60).empty();
      },
      20s))
      << "the subtitle popup opened";
  steps.seen();
  steps.type("Hello stage");
  steps.hold_key("Return");

  // "Save Playlist as.." from the Playlist menu, through the file dialog.
  const std::string saved = home + "/saved.ktvplaylist";
  ASSERT_TRUE(choose_menu_entry(win, 3, 3)) << "the Playlist menu's title";
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Playlist", saved)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return modified_ns(saved) > 0; }, 15s)) << ktv.stderr_text();
  EXPECT_EQ(std::system(("xmllint --noout '" + saved + "'").c_str()), 0);
  EXPECT_EQ(xpath(saved, "count(//PlaylistItemTrigger)"), "1") << read_file(saved);
  EXPECT_EQ(xpath(saved, "string(//PlaylistContainerCol[1]/*[2]/@Type)"), "1") << "the marker cell became the trigger";
  EXPECT_EQ(xpath(saved, "string(//PlaylistItemTrigger/@PreloadTriggerTextOrMedia)"), "text");
  EXPECT_EQ(xpath(saved, "string(//PlaylistItemTrigger/@PreloadTitleTextString)"), "Hello stage") << read_file(saved);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

TEST(playlist_show_run, remove_gaps_renumbers_the_saved_triggers_and_undo_gives_them_back) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-gaps-run");
  // Pictures in places 1 and 3; the triggers name places 3 and 2.
  const std::string playlist = home + "/show.ktvplaylist", show = home + "/show.xml";
  ASSERT_TRUE(write_picture_show(home, {{0, "red"}, {2, "blue"}}, trigger_cell(0, 3) + trigger_cell(1, 2), 2));

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));
  // The preload bank shows its two pictures (the red one in the first place).
  const auto pictures_shown = [&] {
    const wxImage shot = win.grab();
    bool red = false, blue = false;
    for (int y = 0; shot.IsOk() && y < shot.GetHeight() / 2; y += 4) {
      for (int x = 0; x < shot.GetWidth() * 65 / 100; x += 4) {
        const char c = primary_colour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
        red = red || c == 'r';
        blue = blue || c == 'b';
      }
    }
    return red && blue;
  };
  ASSERT_TRUE(wait_until(pictures_shown, 30s)) << ktv.stderr_text();

  const auto numbers = [&] {
    return xpath(playlist, "string(//PlaylistContainerCol/*[1]/@PreloadIndex)") + " " +
           xpath(playlist, "string(//PlaylistContainerCol/*[2]/@PreloadIndex)");
  };
  // "Save Playlist" writes the file the playlist came from.
  const auto save = [&] { return save_playlist_from_menu(win, playlist); };
  ASSERT_TRUE(save()) << ktv.stderr_text();
  ASSERT_EQ(numbers(), "3 2");

  // "Remove Gaps from Preload", the last entry of the first place's context menu. The GUI reads the
  // pointer and its buttons once per frame: each step is seen by a frame before the next.
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.move(60, 110);
  const wxImage plain = win.grab();
  steps.click(3);
  ASSERT_TRUE(steps.changed_picture(plain, 56, 106, 56 + 400, 106 + 400).IsOk()) << "the place's menu opened";
  // Its last entry's line is 179 pixels below the pointer (the menu at the GUI's own font size).
  steps.click_at(100, 110 + 179);
  ASSERT_TRUE(save());
  EXPECT_EQ(numbers(), "2 3") << "each trigger follows its place";

  // "Undo", the seventh entry of the File menu, takes back the places and the numbers together.
  ASSERT_TRUE(choose_menu_entry(win, 0, 7)) << "the File menu's title";
  ASSERT_TRUE(save());
  EXPECT_EQ(numbers(), "3 2");
  EXPECT_EQ(std::system(("xmllint --noout '" + playlist + "'").c_str()), 0);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

// "Clear Playlist" empties every cell in one step, which Ctrl+Z and File > Undo each take back: the
// saved grid holds its triggers again, also when the command was chosen while another tab showed
// (the command shows the playlist it cleared).
TEST(playlist_show_run, clear_playlist_is_one_undo_step) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-clear-run");
  const std::string playlist = home + "/show.ktvplaylist", show = home + "/show.xml";
  ASSERT_TRUE(write_picture_show(home, {{0, "red"}}, trigger_cell(0, 1) + trigger_cell(1, 1) + trigger_cell(2, 1), 3));

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));
  ASSERT_TRUE(main_window_draws(ktv));
  const auto triggers = [&] { return xpath(playlist, "count(//PlaylistItemTrigger)"); };
  ASSERT_TRUE(save_playlist_from_menu(win, playlist)) << ktv.stderr_text();
  ASSERT_EQ(triggers(), "3");

  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  // The editor's tabs are five equal buttons along its foot: Preload first, then Playlist. The tab in
  // front is drawn darker than the others (its button's left part, away from its label).
  const auto tab_x = [&](int index) { return win.width * (7 + 14 * index) / 100; };
  const int tab_y = win.height * 937 / 1000;
  const auto in_front = [&](int index) {
    const wxImage shot = win.grab();
    const auto dark = [&](int x) {
      const int r = shot.GetRed(x, tab_y), g = shot.GetGreen(x, tab_y), b = shot.GetBlue(x, tab_y);
      return r < 50 && r > 20 && std::abs(r - g) < 6 && std::abs(r - b) < 6;
    };
    return shot.IsOk() && dark(tab_x(index) - 60) && !dark(tab_x(1 - index) - 60);
  };
  const auto show_tab = [&](int index) {
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    steps.click_at(tab_x(index), tab_y);
    // Away from the tab, whose hint would stand in the menu's way.
    steps.move(win.width - 20, 12);
    return wait_until([&] { return in_front(index); }, 20s);
  };
  const auto ctrl_z = [&] {
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    steps.key("ctrl+z");
    return true;
  };
  const struct {
    const char* how;
    int tab;
    std::function<bool()> undo;
  } ways[] = {
      {"Ctrl+Z", 1, ctrl_z},
      {"File > Undo", 1, [&] { return choose_menu_entry(win, 0, 7); }},
      {"Ctrl+Z, cleared on the Preload tab", 0, ctrl_z},
  };
  for (const auto& way : ways) {
    ASSERT_TRUE(show_tab(way.tab)) << way.how << ": the tab comes to the front";
    // "Clear Playlist", the fifth entry of the Playlist menu.
    ASSERT_TRUE(choose_menu_entry(win, 3, 5)) << way.how;
    ASSERT_TRUE(save_playlist_from_menu(win, playlist)) << way.how;
    ASSERT_EQ(triggers(), "0") << way.how;
    ASSERT_TRUE(way.undo()) << way.how;
    ASSERT_TRUE(save_playlist_from_menu(win, playlist)) << way.how;
    EXPECT_EQ(triggers(), "3") << way.how << "\n" << ktv.stderr_text();
  }
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

// Closing KTV with changes the show file lacks: File > Exit, Ctrl+Q and the close box each ask "Do
// you want to save the current show?" first; Escape there keeps the program running; Yes saves the
// archive (its playlist as it is now, cleared), then the shut-down question's Yes ends the program.
TEST(playlist_show_run, exit_with_unsaved_changes_offers_to_save_the_show_first) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) GTEST_SKIP() << "no zip";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-exit-run");
  const std::string parts = home + "/parts";
  ASSERT_EQ(std::system(("mkdir -p '" + parts + "'").c_str()), 0);
  write_file(parts + "/ktv_saved.ktvplaylist", playlist_file_of({trigger_cell(0, 1) + trigger_cell(1, 1)}, 2));
  // Message boxes on: the operator is asked.
  std::string boxes_on = settings();
  const std::string off = "open_error_message_boxes=\"0\"";
  boxes_on.replace(boxes_on.find(off), off.size(), "open_error_message_boxes=\"1\"");
  write_file(parts + "/config.xml", boxes_on);
  const std::string show = home + "/show.ktv";
  ASSERT_EQ(std::system(("cd '" + parts + "' && zip -q '" + show + "' ktv_saved.ktvplaylist config.xml").c_str()), 0);

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, boxes_on, show, win));
  ASSERT_TRUE(main_window_draws(ktv));
  ASSERT_EQ(ktv.stderr_text().find("C101"), std::string::npos) << "the settings are read";
  // A change: "Clear Playlist", the fifth entry of the Playlist menu.
  ASSERT_TRUE(choose_menu_entry(win, 3, 5));
  const std::string question = "Lumeranta: Save current show";
  // "Exit", the ninth entry of the File menu.
  const auto file_exit = [&] { return choose_menu_entry(win, 0, 9); };
  const struct {
    const char* how;
    std::function<bool()> close;
  } ways[] = {
      {"File > Exit", file_exit},
      {"Ctrl+Q",
       [&] {
         run_xdotool("windowfocus --sync " + std::to_string(win.id));
         run_xdotool("key ctrl+q");
         return true;
       }},
      {"the close box", [&] { return press_close_box(win.id); }},
  };
  // Each way asks; Escape answers the question with Cancel.
  for (const auto& way : ways) {
    ASSERT_TRUE(way.close()) << way.how;
    ASSERT_NE(focus(ktv, question), 0u) << way.how << "\n" << ktv.stderr_text();
    run_xdotool("key Escape");
    ASSERT_TRUE(gone(ktv, question)) << way.how;
    EXPECT_TRUE(ktv.running()) << way.how << ": Cancel keeps the program running";
  }
  // Again, and Yes (two buttons left of Cancel, which has the focus), then Yes to shutting down.
  ASSERT_TRUE(file_exit());
  ASSERT_NE(focus(ktv, question), 0u) << ktv.stderr_text();
  run_xdotool("key --delay 100 shift+Tab shift+Tab Return");
  ASSERT_NE(focus(ktv, "Lumeranta: Shutdown"), 0u) << ktv.stderr_text();
  run_xdotool("key Return");
  ASSERT_TRUE(ktv.wait_for_exit(60s).has_value()) << ktv.stderr_text();
  const std::string saved = home + "/saved.ktvplaylist";
  ASSERT_EQ(std::system(("unzip -p '" + show + "' ktv_saved.ktvplaylist > '" + saved + "'").c_str()), 0);
  EXPECT_EQ(xpath(saved, "count(//PlaylistItemTrigger)"), "0") << "the show was saved as it was at the end";
}

// Show A's first cue loads show B and starts it after 100 ms; B's first cue loads a mapping file
// that is gone. The start fired by the show asks nothing (PL020 in the log); Play clicked once B is
// back at its start asks with the mapping's file dialog, which Escape cancels.
TEST(playlist_show_run, a_moved_mapping_file_is_asked_for_only_when_play_is_clicked_in_a_stopped_show) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "no zip";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-keystone-run");
  const auto archive = [&](const std::string& name, const std::string& first_cell) {
    const std::string parts = home + "/" + name;
    write_file(parts + "/ktv_saved.ktvplaylist", one_column_playlist(first_cell, 2));
    write_file(parts + "/config.xml", settings());
    const std::string show = home + "/" + name + ".ktv";
    EXPECT_EQ(std::system(("cd '" + parts + "' && zip -q '" + show + "' ktv_saved.ktvplaylist config.xml").c_str()), 0);
    return show;
  };
  const std::string gone_mapping = home + "/moved.ktvkeystone2";
  const std::string b = archive("b", "<PlaylistItemKeystone KeystoneFilename=\"" + gone_mapping +
                                         "\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"6\"/>");
  const std::string a = archive("a", "<PlaylistItemLoadShow ShowFile=\"" + b +
                                         "\" AutoPlay=\"1\" AutoPlayDelay=\"100\" PreviousPosCol=\"0\" "
                                         "PreviousPosCue=\"0\" Type=\"" +
                                         std::to_string(PLAYLISTITEM_LOAD_SHOW) + "\"/>");

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), a, win));
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.click_at(win.width * 21 / 100, win.height * 937 / 1000);  // the Playlist tab
  const auto transport = [&] {
    std::vector<wxPoint> glyphs, earlier;
    wait_until(
        [&] {
          earlier = glyphs;
          steps.seen();
          glyphs = transport_glyphs(win.grab());
          return glyphs.size() == 6 && glyphs == earlier;
        },
        10s);
    return glyphs;
  };
  std::vector<wxPoint> glyphs = transport();
  ASSERT_EQ(glyphs.size(), 6u);
  const std::string dialog = "Select a Keystone File";
  steps.click_at(glyphs[2].x, glyphs[2].y);  // Play: show A's cue loads show B, which starts itself
  ASSERT_TRUE(wait_until([&] { return ktv.stderr_text().find("PL020") != std::string::npos; }, 40s))
      << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find(gone_mapping), std::string::npos);
  EXPECT_EQ(ktv.window_id(dialog), 0u) << "the show's own start asks nobody";
  ASSERT_TRUE(main_window_draws(ktv)) << "the show goes on";

  glyphs = transport();
  ASSERT_EQ(glyphs.size(), 6u);
  steps.click_at(glyphs[0].x, glyphs[0].y);  // go to start
  // Play, by hand, the show stopped. The GUI takes the button at its release; the dialog that opens
  // then holds the frames, so no frame is waited for after it.
  steps.move(glyphs[2].x, glyphs[2].y);
  steps.press();
  run_xdotool("mouseup 1");
  ASSERT_NE(ktv.wait_for_window(dialog, 30s), 0u) << ktv.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(ktv.window_id(dialog)));
  run_xdotool("key Escape");
  EXPECT_TRUE(wait_until([&] { return ktv.window_id(dialog) == 0; }, 20s));
  EXPECT_TRUE(main_window_draws(ktv));
  const std::string log = ktv.stderr_text();
  EXPECT_EQ(log.find("PL020", log.find("PL020") + 1), std::string::npos) << "asked, not reported: " << log;
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

// A right click pressed and released between two frames (both in one xdotool call) opens the
// cell's menu, each time: the GUI is given the press in one frame and the release in the next.
TEST(playlist_show_run, a_right_click_shorter_than_a_frame_opens_the_cell_menu) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-quick-click");
  const std::string column =
      none_cell(0, 0, "<CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor>") + none_cell(0, 1);
  write_file(home + "/show.ktvplaylist", playlist_file_of({column}, 2));
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers playlistfile=\"" + home + "/show.ktvplaylist\"/></ktv_showfile>");
  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));
  t_rect cell;
  ASSERT_TRUE(wait_until([&] { return !(cell = magenta_cells(win.grab())).empty(); }, 30s)) << ktv.stderr_text();
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  cell = magenta_cells(win.grab());
  ASSERT_FALSE(cell.empty());
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  const int cx = (cell.x1 + cell.x2) / 2, cy = (cell.y1 + cell.y2) / 2;
  // The menu opens at the pointer and reaches past the cell, which the click selects.
  const int right = cell.x2 + 4;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    steps.move(cx, cy);
    const wxImage plain = win.grab();
    run_xdotool("mousedown 3 mouseup 3");
    const wxImage menu = steps.changed_picture(plain, right, cy - 4, cx + 600, cy + 600);
    ASSERT_TRUE(menu.IsOk()) << "the cell menu opened\n" << ktv.stderr_text();
    // A click elsewhere (on the Playlist tab, which is in front already) closes the menu; the grid
    // beside the cell shows as before.
    steps.click_at(win.width * 21 / 100, win.height * 937 / 1000);
    ASSERT_TRUE(wait_until([&] { return changed(plain, win.grab(), right, cy - 4, cx + 600, cy + 600).empty(); }, 20s))
        << "the menu closed";
  }
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
