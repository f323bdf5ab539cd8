// End-to-end with the real program: a show in "shows/" whose media lie beside it in "media/" comes
// back whole. Made from a preload file of three coloured videos and a playlist of three Clip Trigger
// rows, it is saved with "Save as.." under a name typed without its extension (it becomes
// show1.ktv, storing "../media/..." paths); started from another folder, by a relative name on the
// command line and by File > Load, it plays its three cues to the output window. With one video
// renamed, the show loads with a placeholder in that place, the loading summary LS007 names the
// missing file, its cue shows nothing, and Save writes the stored path back unchanged.

#include "playlist/playlist_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

const char* const kColours[] = {"red", "lime", "blue"};

// The "movie" of each preload place as the show archive's preload member stores it, in place order.
std::string stored_movies(const std::string& show, const std::string& scratch) {
  command_output("unzip -p '" + show + "' ktv_saved.ktvpreload > '" + scratch + "'");
  std::string movies;
  for (int place = 0; place < 3; ++place) {
    movies += xpath(scratch, "string(//clipdescription[@place=\"" + std::to_string(place) + "\"]/Clip/@movie)") + "\n";
  }
  return movies;
}

// How many pixels show the missing state of a preload tile (its dark red veil).
int missing_mark_pixels(const wxImage& image) {
  int count = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth() * 65 / 100; ++x) {
      const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      if (r >= 60 && r <= 110 && g < 25 && b < 25) ++count;
    }
  }
  return count;
}

class show_folders_run : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v unzip >/dev/null && command -v xmllint >/dev/null") != 0)
      GTEST_SKIP() << "no unzip or xmllint";
    ASSERT_TRUE(display_.ok());
    root_ = fresh_folder("show-folders");
    for (const char* folder : {"/media", "/shows", "/elsewhere", "/parts"}) {
      ASSERT_EQ(std::system(("mkdir -p '" + root_ + folder + "'").c_str()), 0);
    }
    for (const char* colour : kColours) ASSERT_TRUE(write_colour_video(video(colour), colour));
  }

  std::string video(const std::string& colour) const { return root_ + "/media/" + colour + ".mp4"; }
  std::string show() const { return root_ + "/shows/show1.ktv"; }

  // The program started in the other folder, its main window found.
  void start(program_runner& ktv, main_window& win, const std::vector<std::string>& args) {
    ktv.set_working_folder(root_ + "/elsewhere");
    write_file(ktv.settings_folder() + "/config/config.xml", show_run_settings(0));
    ASSERT_TRUE(start_with_main_window(ktv, win, args)) << ktv.stderr_text();
    ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();
  }

  // The three preload tiles show their colours.
  static bool tiles_shown(const main_window& win, const std::string& wanted) {
    const wxImage shot = win.grab();
    std::string seen;
    for (int y = 0; shot.IsOk() && y < shot.GetHeight(); y += 4) {
      for (int x = 0; x < shot.GetWidth() * 65 / 100; x += 4) {
        const char c = primary_colour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
        if (wanted.find(c) != std::string::npos && seen.find(c) == std::string::npos) seen += c;
      }
    }
    return seen.size() == wanted.size();
  }

  // The Playlist tab, then Play once per row: what the output window shows after each.
  std::string play_rows(program_runner& ktv, const main_window& win, const std::string& expected) {
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    frame_steps steps(win);
    if (!steps.ok()) return "no frames";
    steps.click_at(win.width * 21 / 100, win.height * 937 / 1000);
    // The transport's buttons where two frames apart show them in the same places.
    std::vector<wxPoint> glyphs, earlier;
    if (!wait_until(
            [&] {
              earlier = glyphs;
              steps.seen();
              glyphs = transport_glyphs(win.grab());
              return glyphs.size() == 6 && glyphs == earlier;
            },
            10s)) {
      return "no transport";
    }
    const wxPoint play = glyphs[2];
    std::string shown;
    for (char colour : expected) {
      steps.click_at(play.x, play.y);
      char now = '?';
      wait_until([&] { return (now = output_window_colour(ktv)) == colour; }, 15s);
      shown += now;
    }
    return shown;
  }

  const private_x_display display_;
  std::string root_;
};

TEST_F(show_folders_run, a_show_beside_its_media_comes_back_whole_and_a_missing_file_keeps_its_place) {
  // The show as a preload file and a playlist named by a show file list; the preloads name the
  // videos by their full paths.
  std::string preloads = "<lumeranta_preload_file version=\"5006\">", column;
  for (int place = 0; place < 3; ++place) {
    preloads += description(place, video(kColours[place]), 7 + place);
    column += trigger_cell(place, place + 1);
  }
  const std::string parts = root_ + "/parts";
  write_file(parts + "/made.ktvpreload", preloads + "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  write_file(parts + "/made.ktvplaylist", playlist_file_of({column}, 3));
  write_file(parts + "/made.xml", "<ktv_showfile><showfilemembers playlistfile=\"" + parts + "/made.ktvplaylist\" " +
                                      "preloadfile=\"" + parts + "/made.ktvpreload\"/></ktv_showfile>");
  const std::string home = root_ + "/home";
  const std::string scratch = root_ + "/stored.ktvpreload";

  {
    SCOPED_TRACE("saved as show1 beside the media");
    program_runner ktv("ktv", home);
    main_window win;
    ASSERT_NO_FATAL_FAILURE(start(ktv, win, {parts + "/made.xml"}));
    ASSERT_TRUE(wait_until([&] { return tiles_shown(win, "rgb"); }, 30s)) << ktv.stderr_text();
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    run_xdotool("key --delay 150 ctrl+shift+s");
    ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Lumeranta File", root_ + "/shows/show1")) << ktv.stderr_text();
    ASSERT_TRUE(wait_until([&] { return modified_ns(show()) > 0; }, 30s)) << ktv.stderr_text();
    EXPECT_LT(modified_ns(root_ + "/shows/show1"), 0) << "no file without the extension";
    ASSERT_TRUE(ktv.terminate(20s).has_value());
  }
  EXPECT_EQ(stored_movies(show(), scratch), "../media/red.mp4\n../media/lime.mp4\n../media/blue.mp4\n");

  {
    SCOPED_TRACE("by a relative name on the command line, from another folder");
    program_runner ktv("ktv", home);
    main_window win;
    ASSERT_NO_FATAL_FAILURE(start(ktv, win, {"../shows/show1.ktv"}));
    ASSERT_TRUE(wait_until([&] { return tiles_shown(win, "rgb"); }, 30s)) << ktv.stderr_text();
    EXPECT_EQ(play_rows(ktv, win, "rgb"), "rgb") << ktv.stderr_text();
    ASSERT_TRUE(ktv.terminate(20s).has_value());
    EXPECT_EQ(ktv.stderr_text().find("ME009"), std::string::npos) << ktv.stderr_text();
    EXPECT_EQ(ktv.stderr_text().find("LS007"), std::string::npos) << ktv.stderr_text();
  }

  {
    SCOPED_TRACE("by File > Load");
    program_runner ktv("ktv", home);
    main_window win;
    ASSERT_NO_FATAL_FAILURE(start(ktv, win, {}));
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    run_xdotool("key --delay 150 ctrl+l");
    ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Lumeranta File", show())) << ktv.stderr_text();
    ASSERT_TRUE(wait_until([&] { return tiles_shown(win, "rgb"); }, 30s)) << ktv.stderr_text();
    EXPECT_EQ(play_rows(ktv, win, "rgb"), "rgb") << ktv.stderr_text();
    ASSERT_TRUE(ktv.terminate(20s).has_value());
  }

  ASSERT_EQ(std::rename(video("lime").c_str(), (root_ + "/media/lime_renamed.mp4").c_str()), 0);
  {
    SCOPED_TRACE("with one file renamed");
    program_runner ktv("ktv", home);
    main_window win;
    ASSERT_NO_FATAL_FAILURE(start(ktv, win, {show()}));
    EXPECT_TRUE(wait_until(
        [&] {
          const std::string log = ktv.stderr_text();
          const size_t summary = log.find("LS007: Issues during loading, please check log window");
          return summary != std::string::npos &&
                 log.find("missing media ../media/lime.mp4", summary) != std::string::npos;
        },
        30s))
        << ktv.stderr_text();
    // Its place keeps a placeholder that shows the missing state, beside the other two.
    EXPECT_TRUE(wait_until([&] { return tiles_shown(win, "rb") && missing_mark_pixels(win.grab()) > 200; }, 30s))
        << ktv.stderr_text();
    win.grab(root_ + "/missing.png");
    // Its cue shows the placeholder (nothing over the black output); the others play.
    EXPECT_EQ(play_rows(ktv, win, "rkb"), "rkb") << ktv.stderr_text();
    const int64_t before = modified_ns(show());
    run_xdotool("windowfocus --sync " + std::to_string(win.id));
    run_xdotool("key --delay 150 ctrl+s");
    ASSERT_TRUE(wait_until([&] { return modified_ns(show()) != before; }, 30s)) << ktv.stderr_text();
    ASSERT_TRUE(ktv.terminate(20s).has_value());
  }
  EXPECT_EQ(stored_movies(show(), scratch), "../media/red.mp4\n../media/lime.mp4\n../media/blue.mp4\n")
      << "Save writes the missing file's stored path back";
}

}  // namespace
}  // namespace ktv::test
