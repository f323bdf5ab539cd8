// End-to-end with the real program, message boxes switched off: File > "New Show" on a show opened
// from the command line saves the show where it came from (its question answers Yes by itself) and
// then clears it; the playlist's cells leave the screen.

#include "playlist/playlist_run_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

TEST(new_show_run, with_message_boxes_off_new_show_saves_and_clears_the_show) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("new-show-run");
  // A column of magenta cells, so that the playlist shows on the screen.
  std::string cells;
  for (int r = 0; r < 12; ++r) {
    cells += "<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"" + std::to_string(r) +
             "\" Type=\"0\"><CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor></PlaylistItemNone>";
  }
  std::string error;
  const std::string show = write_show_of_playlist(
      home,
      "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>"
      "<PlaylistContainerCol>" +
          cells +
          "</PlaylistContainerCol></LumerantaPlaylistContainerVersion2>"
          "</lumeranta_playlist_file>",
      error);
  ASSERT_FALSE(show.empty()) << error;
  program_runner ktv("ktv", home);
  main_window win;
  const std::string settings =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/>"
      "</misc></windows></Configuration0></LumerantaConfiguration20>\n";
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings, show, win));
  ASSERT_TRUE(wait_until([&] { return !magenta_cells(win.grab()).empty(); }, 30s)) << ktv.stderr_text();
  const int64_t loaded = modified_ns(show);

  // File > New Show, the menu's first entry.
  ASSERT_TRUE(choose_menu_entry(win, 0, 1));
  EXPECT_TRUE(wait_until([&] { return magenta_cells(win.grab()).empty(); }, 30s)) << "the show is cleared\n"
                                                                                  << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find("Save current show: Do you want to save the current show? - answered Yes"),
            std::string::npos)
      << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return modified_ns(show) != loaded; }, 10s)) << "saved before it was cleared";
  ASSERT_TRUE(ktv.terminate(30s).has_value()) << ktv.stderr_text();
}

}  // namespace
}  // namespace ktv::test
