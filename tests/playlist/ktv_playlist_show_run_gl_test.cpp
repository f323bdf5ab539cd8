// The real program with its playlist and preload bank together: a ".ktv" show archive made with zip
// from a preload file of three coloured pictures and a playlist of three Clip Trigger rows, given on
// the command line, plays one picture after the other on the output window as the transport's Play
// is pressed; a cell turned into a Clip Subtitle from its menu takes a typed text, which "Save
// Playlist as.." from the Playlist menu writes, through the file dialog, into a file xmllint reads;
// and "Remove Gaps from Preload" moves the triggers' numbers with their places, which one Undo
// takes back together.
#include "playlist_run_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// The settings of the runs: the Playlist tab in front and a small output window.
std::string settings() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                     "<LumerantaConfiguration20><Configuration0>") +
         "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"><editor "
         "last_active_tab=\"1\"/></misc><out showoutwin=\"1\" posX=\"0\" posY=\"700\" "
         "sizeX=\"160\" sizeY=\"90\"/></windows></Configuration0></LumerantaConfiguration20>\n";
}

std::string description(int place, const std::string& movie, int id) {
  return "<clipdescription place=\"" + std::to_string(place) +
         "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movie + "\"><InnerWidget id=\"" +
         std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
         "\" positioninstack=\"0\"/></clipdescription>";
}

std::string trigger_cell(int row, int preload) {
  return "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"media\" PreloadIndex=\"" + std::to_string(preload) +
         "\" PreloadIndexString=\"\" PreloadTitleTextString=\"\" ClipPlayMode=\"loop\" ClipTriggerMode=\"manual\" "
         "RepeatPlayback=\"0\" ClearOnEnd=\"1\" StartDelay=\"0\" FadeInTime=\"0\" FadeOutTime=\"0\" "
         "RehearsalInTime=\"-33\" RehearsalOutTime=\"-33\" PreviousPosCol=\"0\" PreviousPosCue=\"" +
         std::to_string(row) + "\" Type=\"1\" Comment=\"\" CellText=\"\" ActionSkipAlways=\"0\" "
                               "ActionSkipInRehearsal=\"0\"/>";
}

std::string none_cell(int column, int row, const char* inner = "") {
  return "<PlaylistItemNone PreviousPosCol=\"" + std::to_string(column) + "\" PreviousPosCue=\"" + std::to_string(row) +
         "\" Type=\"0\">" + inner + "</PlaylistItemNone>";
}

std::string playlist_of(const std::string& columns, int rows) {
  std::string comments;
  for (int r = 1; r <= rows; ++r) {
    comments += "<PlaylistContainerRowComment RowComment=\"" + std::to_string(r) +
                "\" RowColor=\"0.450000 0.450000 0.450000 1.000000\"/>";
  }
  return "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>" + columns +
         comments + "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>";
}

// The middles of the glyphs of the transport's six buttons, from the left: the black shapes in the
// upper part of the editor's pane, below the menu bar (a glyph's parts less than 8 pixels apart
// belong together).
std::vector<wxPoint> transport_glyphs(const wxImage& image) {
  struct t_run {
    int x1, x2, y1, y2;
  };
  std::vector<t_run> runs;
  const int width = image.GetWidth() * 65 / 100, height = image.GetHeight() * 30 / 100;
  for (int x = 0; x < width; ++x) {
    int y1 = -1, y2 = -1;
    for (int y = 30; y < height; ++y) {
      if (image.GetRed(x, y) < 25 && image.GetGreen(x, y) < 25 && image.GetBlue(x, y) < 25) {
        if (y1 < 0) y1 = y;
        y2 = y;
      }
    }
    if (y1 < 0) continue;
    if (!runs.empty() && x - runs.back().x2 < 8) {
      t_run& r = runs.back();
      r.x2 = x;
      r.y1 = std::min(r.y1, y1);
      r.y2 = std::max(r.y2, y2);
    } else {
      runs.push_back({x, x, y1, y2});
    }
  }
  std::vector<wxPoint> middles;
  for (const t_run& r : runs) middles.push_back({(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2});
  return middles;
}

// Pressed and held over a few frames: the GUI reads the buttons once per frame, and a loaded
// display server draws few frames.
void press(int button) {
  run_xdotool("mousedown " + std::to_string(button));
  std::this_thread::sleep_for(300ms);
  run_xdotool("mouseup " + std::to_string(button));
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
  std::string column = "<PlaylistContainerCol>";
  int place = 0;
  for (const char* colour : {"red", "lime", "blue"}) {
    const std::string picture = home + "/" + colour + ".png";
    ASSERT_TRUE(write_colour_picture(picture, colour));
    preloads += description(place, picture, 7 + place);
    column += trigger_cell(place, place + 1);
    ++place;
  }
  write_file(parts + "/ktv_saved.ktvpreload", preloads + "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  write_file(parts + "/ktv_saved.ktvplaylist", playlist_of(column + "</PlaylistContainerCol>", 3));
  // The archive's copy of the settings becomes the project's.
  write_file(parts + "/config.xml", settings());
  const std::string show = home + "/show.ktv";
  ASSERT_EQ(std::system(("cd '" + parts + "' && zip -q '" + show + "' ktv_saved.ktvpreload ktv_saved.ktvplaylist config.xml").c_str()),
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

  // The Playlist tab, the second of the five along the editor's foot.
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  run_xdotool("mousemove " + win.at(win.width * 21 / 100, win.height * 937 / 1000));
  press(1);
  std::vector<wxPoint> glyphs;
  ASSERT_TRUE(wait_until([&] { return (glyphs = transport_glyphs(win.grab())).size() == 6; }, 10s))
      << glyphs.size() << " glyphs";
  const wxPoint play = glyphs[2];
  std::string shown;
  for (char colour : {'r', 'g', 'b'}) {
    run_xdotool("mousemove " + win.at(play.x, play.y));
    std::this_thread::sleep_for(300ms);
    press(1);
    char now = '?';
    EXPECT_TRUE(wait_until([&] { return (now = output_window_colour(ktv)) == colour; }, 15s))
        << "after Play " << shown.size() + 1 << " the output shows " << now;
    shown += now;
    std::this_thread::sleep_for(500ms);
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
  const std::string column = "<PlaylistContainerCol>" + none_cell(0, 0) +
                             none_cell(0, 1, "<CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor>") +
                             none_cell(0, 2) + none_cell(0, 3) + "</PlaylistContainerCol>";
  write_file(home + "/show.ktvplaylist", playlist_of(column, 4));
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers playlistfile=\"" + home + "/show.ktvplaylist\"/></ktv_showfile>");

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));
  t_rect cell;
  ASSERT_TRUE(wait_until([&] { return !(cell = magenta_cells(win.grab())).empty(); }, 30s))
      << "the loaded playlist's marker cell shows " << ktv.stderr_text();
  std::this_thread::sleep_for(1s);

  // Right-click the marker cell; the menu's first entry "Clip" opens the conversions, of which
  // "Clip Subtitle" is the second of four.
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  const int cx = (cell.x1 + cell.x2) / 2, cy = (cell.y1 + cell.y2) / 2;
  run_xdotool("mousemove " + win.at(cx, cy));
  std::this_thread::sleep_for(500ms);
  const wxImage plain = win.grab();
  press(3);
  std::this_thread::sleep_for(800ms);
  const wxImage menu = win.grab();
  const t_rect popup = changed(plain, menu, cx - 4, cy - 4, cx + 600, cy + 600);
  ASSERT_FALSE(popup.empty()) << "the cell menu opened";
  const int clip_y = popup.y1 + 14;
  run_xdotool("mousemove " + win.at(popup.x1 + 30, clip_y));
  std::this_thread::sleep_for(800ms);
  const wxImage submenu = win.grab();
  const t_rect sub = changed(menu, submenu, popup.x2 - 2, popup.y1 - 10, popup.x2 + 300, popup.y2);
  ASSERT_FALSE(sub.empty()) << "the Clip submenu opened";
  const int pad = 8;
  const double step = (sub.y2 - sub.y1 - 2 * pad) / 4.0;
  const int entry_y = static_cast<int>(sub.y1 + pad + 1.5 * step);
  // Along the "Clip" entry into the submenu, then down to the entry, as a hand moves.
  for (int x = popup.x1 + 40; x <= sub.x1 + 40; x += 10) {
    run_xdotool("mousemove " + win.at(x, clip_y));
    std::this_thread::sleep_for(60ms);
  }
  for (int y = clip_y; y <= entry_y; y += 5) {
    run_xdotool("mousemove " + win.at(sub.x1 + 40, y));
    std::this_thread::sleep_for(60ms);
  }
  std::this_thread::sleep_for(600ms);
  press(1);
  // The subtitle popup takes the keys: a text, then Enter.
  std::this_thread::sleep_for(1500ms);
  run_xdotool("type --delay 80 'Hello stage'");
  std::this_thread::sleep_for(300ms);
  run_xdotool("key --delay 200 Return");
  std::this_thread::sleep_for(1s);

  // "Save Playlist as.." from the Playlist menu, through the file dialog.
  const std::string saved = home + "/saved.ktvplaylist";
  ASSERT_TRUE(choose_menu_entry(win, 3, 3)) << "the Playlist menu's title";
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Playlist", saved)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return modified_ns(saved) > 0; }, 15s)) << ktv.stderr_text();
  std::this_thread::sleep_for(300ms);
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
  std::string preloads = "<lumeranta_preload_file version=\"5006\">";
  for (const auto& [place, colour] : {std::pair<int, const char*>{0, "red"}, {2, "blue"}}) {
    const std::string picture = home + "/" + colour + ".png";
    ASSERT_TRUE(write_colour_picture(picture, colour));
    preloads += description(place, picture, 7 + place);
  }
  write_file(home + "/show.ktvpreload", preloads + "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  const std::string playlist = home + "/show.ktvplaylist";
  write_file(playlist, playlist_of("<PlaylistContainerCol>" + trigger_cell(0, 3) + trigger_cell(1, 2) + "</PlaylistContainerCol>", 2));
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers playlistfile=\"" + playlist + "\" preloadfile=\"" + home +
                       "/show.ktvpreload\"/></ktv_showfile>");

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));
  std::this_thread::sleep_for(3s);

  const auto numbers = [&] {
    return xpath(playlist, "string(//PlaylistContainerCol/*[1]/@PreloadIndex)") + " " +
           xpath(playlist, "string(//PlaylistContainerCol/*[2]/@PreloadIndex)");
  };
  // "Save Playlist" writes the file the playlist came from.
  const auto save = [&] { return save_playlist_from_menu(win, playlist); };
  ASSERT_TRUE(save()) << ktv.stderr_text();
  ASSERT_EQ(numbers(), "3 2");

  // "Remove Gaps from Preload", the last entry of the first place's context menu.
  std::string compacted;
  for (int attempt = 0; attempt < 3 && compacted != "2 3"; ++attempt) {
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    run_xdotool("mousemove " + win.at(60, 110));
    std::this_thread::sleep_for(400ms);
    press(3);
    std::this_thread::sleep_for(1s);
    run_xdotool("mousemove " + win.at(100, 110 + 164));
    std::this_thread::sleep_for(400ms);
    press(1);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(save());
    compacted = numbers();
  }
  EXPECT_EQ(compacted, "2 3") << "each trigger follows its place";

  // "Undo", the seventh entry of the File menu, takes back the places and the numbers together.
  ASSERT_TRUE(choose_menu_entry(win, 0, 7, 1500ms, 150)) << "the File menu's title";
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(save());
  EXPECT_EQ(numbers(), "3 2");
  EXPECT_EQ(std::system(("xmllint --noout '" + playlist + "'").c_str()), 0);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
