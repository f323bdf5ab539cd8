// The real program's Playlist menu on a show of six preloads: "Wizard .." fills column 1 with
// triggers of the six places and, in text mode, column 2 with the lines of a UTF-16 text file
// chosen with "..." (its final line break gives a fourth, empty subtitle); "Save
// Playlist" writes them for xmllint; "Export Subtitle to .csv", a sed edit and "Import Subtitle from
// .csv" change a subtitle, which the output shows when its row plays (over loopback OSC); "Print
// Playlist" writes HTML that tidy accepts. The test process first enters a network namespace that
// holds only the loopback interface.
#include "playlist_run_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string settings() {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0>") +
         "<stability open_error_message_boxes=\"0\"/><osc receive=\"1\" send=\"0\" sendingreply=\"0\"/>"
         "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/><playlistgrid cols=\"3\" cues=\"20\"/></misc>"
         "<out showoutwin=\"1\" posX=\"0\" posY=\"640\" sizeX=\"480\" sizeY=\"270\"/></windows>"
         "</Configuration0></LumerantaConfiguration20>\n";
}

// The near-white pixels (a subtitle's letters) of the output window; -1 while it does not show.
int white_pixels(program_runner& ktv) {
  const unsigned long window = ktv.window_id("^Palcora Output$");
  int x, y, w, h;
  if (window == 0 || !window_geometry(window, x, y, w, h)) return -1;
  const wxImage image = grab_screen(x, y, w, h);
  if (!image.IsOk()) return -1;
  int n = 0;
  const unsigned char* p = image.GetData();
  for (int i = 0; i < w * h; ++i, p += 3) n += p[0] > 200 && p[1] > 200 && p[2] > 200;
  return n;
}

// Enters the path in the file dialog of the title and waits until the dialog has gone, so that the
// next menu opens on the main window.
bool through_file_dialog(program_runner& ktv, const std::string& title, const std::string& path) {
  return enter_path_in_file_dialog(ktv, "^" + title + "$", path) &&
         wait_until([&] { return ktv.window_id("^" + title + "$") == 0; }, 20s);
}

// The Playlist menu's entry `downs` places down, once the menu bar shows its titles again (a closed
// dialog's place is drawn anew first).
bool playlist_menu_entry(const main_window& window, int downs) {
  return wait_until([&] { return menu_bar_title(window.grab(), 3).x >= 0; }, 20s) &&
         choose_menu_entry(window, 3, downs);
}

// Keys to the focused window of the program (xdotool key names).
void keys(unsigned long window, const std::string& names) {
  run_xdotool("windowfocus --sync " + std::to_string(window));
  run_xdotool("key --delay 60 " + names);
}

TEST(playlist_wizard_run, wizard_csv_round_trip_and_print_from_the_playlist_menu) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  for (const char* tool : {"xmllint", "tidy", "sed"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) GTEST_SKIP() << "no " << tool;
  }
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("playlist-wizard-run");
  std::string preloads = "<lumeranta_preload_file version=\"5006\">";
  int place = 0;
  for (const char* colour : {"navy", "maroon", "darkgreen", "purple", "teal", "olive"}) {
    const std::string picture = home + "/" + colour + ".png";
    ASSERT_TRUE(write_colour_picture(picture, colour));
    preloads += "<clipdescription place=\"" + std::to_string(place) +
                "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + picture +
                "\"><InnerWidget id=\"" + std::to_string(7 + place) + "\"/></Clip><Layer clipid=\"" +
                std::to_string(7 + place) + "\" positioninstack=\"0\"/></clipdescription>";
    ++place;
  }
  write_file(home + "/show.ktvpreload", preloads + "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  const std::string playlist = home + "/show.ktvplaylist";
  write_file(playlist, "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"/>");
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers playlistfile=\"" + playlist + "\" preloadfile=\"" + home +
                       "/show.ktvpreload\"/></ktv_showfile>");

  program_runner ktv("ktv", home);
  main_window win;
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings(), show, win));
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  // The preload bank holds its pictures once their places show a colour.
  ASSERT_TRUE(wait_until(
      [&] {
        const wxImage shot = win.grab();
        for (int y = 0; shot.IsOk() && y < shot.GetHeight() / 2; y += 4) {
          for (int x = 0; x < shot.GetWidth() * 65 / 100; x += 4) {
            if (shot.GetRed(x, y) < 10 && shot.GetGreen(x, y) < 10 && shot.GetBlue(x, y) > 110 &&
                shot.GetBlue(x, y) < 140) {
              return true;  // navy
            }
          }
        }
        return false;
      },
      30s))
      << ktv.stderr_text();

  // "Wizard .." (sixth entry of the Playlist menu) in media mode: the proposed six places into
  // column 1, as the dialog opens ("Create" has the focus).
  ASSERT_TRUE(playlist_menu_entry(win, 6));
  unsigned long dialog = ktv.wait_for_window("^Create Playlist from Preload$");
  ASSERT_NE(dialog, 0u) << ktv.stderr_text();
  keys(dialog, "Return");
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Create Playlist from Preload$") == 0; }, 10s));

  // Again in text mode: the wizard type (the first field, after "Create" in the focus order), "..."
  // to load the lines of a UTF-16 file, "Clear Playlist" off, "Playlist column" 2, then "Create"
  // (the default button).
  const std::string lines = home + "/lines.txt";
  write_file(home + "/lines.utf8", "alpha\nb   \ngamma;delta\n");
  ASSERT_EQ(std::system(("iconv -f UTF-8 -t UTF-16 '" + home + "/lines.utf8' > '" + lines + "'").c_str()), 0);
  ASSERT_TRUE(playlist_menu_entry(win, 6));
  dialog = ktv.wait_for_window("^Create Playlist from Preload$");
  ASSERT_NE(dialog, 0u) << ktv.stderr_text();
  keys(dialog, "Tab Down space");
  dialog = ktv.wait_for_window("^Create Playlist from Textfile$");
  ASSERT_NE(dialog, 0u) << "the wizard type switched";
  keys(dialog, "Tab space");
  ASSERT_TRUE(through_file_dialog(ktv, "Load txt file", lines)) << ktv.stderr_text();
  keys(dialog, "Tab space Tab Up");
  keys(dialog, "Return");
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Create Playlist from Textfile$") == 0; }, 10s));

  ASSERT_TRUE(save_playlist_from_menu(win, playlist)) << ktv.stderr_text();
  EXPECT_EQ(xpath(playlist, "count(//PlaylistItemTrigger)"), "10") << read_file(playlist);
  EXPECT_EQ(
      xpath(playlist, "count(//PlaylistContainerCol[1]/PlaylistItemTrigger[@PreloadTriggerTextOrMedia=\"media\"])"),
      "6")
      << read_file(playlist);
  EXPECT_EQ(xpath(playlist, "sum(//PlaylistContainerCol[1]/PlaylistItemTrigger/@PreloadIndex)"), "21");
  EXPECT_EQ(xpath(playlist, "count(//PlaylistContainerCol[2]/PlaylistItemTrigger[@PreloadIndex=\"-33\"])"), "4");
  EXPECT_EQ(xpath(playlist, "string(//PlaylistContainerCol[2]/*[1]/@PreloadTitleTextString)"), "alpha");
  EXPECT_EQ(xpath(playlist, "string(//PlaylistContainerCol[2]/*[2]/@PreloadTitleTextString)"), "b")
      << "trailing blanks go";
  EXPECT_EQ(xpath(playlist, "string(//PlaylistContainerCol[2]/*[3]/@PreloadTitleTextString)"), "gamma;delta");

  // "Export Subtitle to .csv", the second row's subtitle made long, "Import Subtitle from .csv".
  const std::string csv = home + "/subtitles.csv";
  ASSERT_TRUE(playlist_menu_entry(win, 8));
  ASSERT_TRUE(through_file_dialog(ktv, "Export File", csv)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return modified_ns(csv) > 0; }, 15s)) << ktv.stderr_text();
  EXPECT_NE(read_file(csv).find("\"\",\"b\",\"\""), std::string::npos) << read_file(csv);
  ASSERT_EQ(std::system(("sed -i 's/\"b\"/\"WWWWWWWWWWWW\"/' '" + csv + "'").c_str()), 0);
  ASSERT_TRUE(playlist_menu_entry(win, 9));
  ASSERT_TRUE(through_file_dialog(ktv, "Import File", csv)) << ktv.stderr_text();
  ASSERT_TRUE(save_playlist_from_menu(win, playlist)) << ktv.stderr_text();
  EXPECT_EQ(xpath(playlist, "string(//PlaylistContainerCol[2]/*[2]/@PreloadTitleTextString)"), "WWWWWWWWWWWW");

  // Playing row 1 shows "alpha", row 2 the imported long line: many more letter pixels.
  oscsend(port, "/ktv/playlist/play f 0");
  int first = 0;
  EXPECT_TRUE(wait_until([&] { return (first = white_pixels(ktv)) > 20; }, 15s)) << first;
  oscsend(port, "/ktv/playlist/play f 0");
  int second = 0;
  EXPECT_TRUE(wait_until([&] { return (second = white_pixels(ktv)) > 2 * first; }, 15s))
      << "alpha " << first << ", the imported subtitle " << second;

  // "Print Playlist": a file tidy accepts but for the document head the print leaves out.
  const std::string html = home + "/print.htm";
  ASSERT_TRUE(playlist_menu_entry(win, 7));
  ASSERT_TRUE(through_file_dialog(ktv, "HTML File", html)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return modified_ns(html) > 0; }, 15s)) << ktv.stderr_text();
  EXPECT_EQ(std::system(("tidy -q -e '" + html +
                         "' 2>&1 | grep -v 'missing <!DOCTYPE>\\|implicit <body>\\|missing .title.' | grep -q .")
                            .c_str()) == 0,
            false)
      << command_output("tidy -q -e '" + html + "' 2>&1");
  EXPECT_NE(read_file(html).find("WWWWWWWWWWWW"), std::string::npos);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
