// End-to-end: what a new user meets first. The real program starts on a stock X server of
// 1920x1080 with an empty home folder and no settings: its main window fits the monitor and every
// panel of the right column and of the Keystone tab is as wide as its labels need (the program's own
// layout report, which a developer asks for with KTV_DEBUG=1). A scripted session without developer
// output (a file from the file browser dragged into the preload bank and into the playlist, the row
// played, the program ended) leaves only lines with their time on the terminal, and none of the
// notices that belong in the log window (event flooding, quality warnings) or of the diagnostics.

#include "playlist/playlist_run_support.h"
#include "support/ktv_window_keys.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_layout_report.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;
using ktv::test::bright_pixels;
using ktv::test::frame_steps;
using ktv::test::layout_notes;
using ktv::test::main_window;
using ktv::test::program_runner;
using ktv::test::red_pixels;
using ktv::test::run_xdotool;
using ktv::test::wait_until;

namespace {

std::string make_clip(const std::string& folder) {
  const std::string clip = folder + "/clipA.mp4";
  // 25 frames per second: the engine's 30 make this a quality warning, which belongs in the log window.
  const std::string command =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25 -t 4 "
      "-pix_fmt yuv420p '" +
      clip + "'";
  return std::system(command.c_str()) == 0 ? clip : std::string();
}

// A click at a place of the main window, seen by frames of the window before the next step (the GUI
// reads the pointer and its buttons once per frame).
void click(frame_steps& steps, int x, int y) { steps.click_at(x, y); }

// A drag with the left button in small steps, each seen by frames: the press before the pointer
// moves, the pointer over the target before the release.
void drag(frame_steps& steps, int x0, int y0, int x1, int y1) { steps.drag(x0, y0, x1, y1, 12); }

// How many pixels of the rectangle are strongly coloured (neither grey nor black).
int coloured_pixels(const wxImage& image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1 && y < image.GetHeight(); ++y) {
    for (int x = x0; x < x1 && x < image.GetWidth(); ++x) {
      const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      if (std::max({r, g, b}) - std::min({r, g, b}) > 80) ++count;
    }
  }
  return count;
}

// The main window's places at the first size on 1920x1080 (the window at 10, 10, 1900 x 1060): the
// right column starts at 70 % of the width; the editor's tabs are five equal buttons above the
// status strip.
struct t_places {
  int column_x, tabs_y, editor_tab_y, editor_tab_width;
  explicit t_places(const main_window& m)
      : column_x(m.width * 7 / 10), tabs_y(33), editor_tab_y(m.height - 44), editor_tab_width(column_x / 5) {}
  int editor_tab_x(int index) const { return editor_tab_width * index + editor_tab_width / 2; }
  // The playlist transport's Play button, a little left of the middle of the editor.
  int play_x() const { return column_x / 2 - 14; }
  static constexpr int play_y = 118;
};

class first_hour_run : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    ASSERT_TRUE(display_.ok());
  }
  // The first start in a home folder of its own; the main window once it shows.
  void start(program_runner& ktv, main_window& m) {
    ktv.set_first_start(true);
    ASSERT_TRUE(ktv::test::start_with_main_window(ktv, m)) << ktv.stderr_text();
    steps_ = std::make_unique<frame_steps>(m);
    ASSERT_TRUE(steps_->ok());
    // The splash closes at the first press anywhere; the click lands on the empty status strip.
    click(*steps_, m.width / 2, m.height - 12);
    steps_->seen();
  }

  const ktv::test::private_x_display display_{ktv::test::private_x_display::holder::connection, "1920x1080x24"};
  std::unique_ptr<frame_steps> steps_;  // the main window's, once it shows (ended before the display)
};

TEST_F(first_hour_run, the_first_window_fits_the_monitor_and_every_panel_holds_its_labels) {
  const std::string home = ktv::test::fresh_folder("first-hour-layout");
  program_runner ktv("ktv", home);
  main_window m;
  start(ktv, m);
  EXPECT_GE(m.width, 1800) << "the window fits the 1920 pixels of the monitor";
  EXPECT_GE(m.height, 1000);
  EXPECT_LE(m.x + m.width, 1920);
  EXPECT_LE(m.y + m.height, 1080);
  m.grab(home + "/first-window.png");

  const t_places places(m);
  const std::vector<std::string> right = {"tabs of right_panels", "Output"};
  ASSERT_TRUE(wait_until(
      [&] {
        const auto notes = layout_notes(ktv.stderr_text());
        return std::all_of(right.begin(), right.end(), [&](const std::string& p) { return notes.count(p) > 0; });
      },
      20s))
      << ktv.stderr_text();
  // The Keystone tab: its Mapping View panel reports too.
  click(*steps_, places.editor_tab_x(3), places.editor_tab_y);
  ASSERT_TRUE(wait_until([&] { return layout_notes(ktv.stderr_text()).count("panel of Mapping View") > 0; }, 20s))
      << ktv.stderr_text();
  steps_->frames().wait_frames(10);  // the panels settle at their widths
  m.grab(home + "/keystone-tab.png");
  for (const auto& [panel, note] : layout_notes(ktv.stderr_text())) {
    EXPECT_LE(note.needs, note.has) << panel << " cuts a label: it needs " << note.needs << " px and has " << note.has;
  }
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

TEST_F(first_hour_run, a_scripted_session_leaves_only_timed_lines_on_the_terminal) {
  const std::string home = ktv::test::fresh_folder("first-hour-session");
  program_runner ktv("ktv", home);
  ASSERT_EQ(::mkdir(ktv.home_folder().c_str(), 0700), 0);
  ASSERT_FALSE(make_clip(ktv.home_folder()).empty());
  ktv.set_developer_output(false);
  main_window m;
  start(ktv, m);
  const t_places places(m);

  // Preload tab; the file browser's home folder lists the clip after "..".
  click(*steps_, places.editor_tab_x(0), places.editor_tab_y);
  // The File Browser tab; the panels of the right column join its dock during the first frames, so
  // the tab is chosen again should a joining panel have taken the choice back.
  const int home_x = places.column_x + (m.width - places.column_x) / 2;
  for (int attempt = 0; attempt < 2; ++attempt) {
    click(*steps_, places.column_x + 200, places.tabs_y);
    if (wait_until([&] { return bright_pixels(m.grab(), home_x - 40, 52, home_x + 40, 68) > 20; }, 5s)) break;
  }
  click(*steps_, home_x, 60);
  const int clip_row_y = 166;
  // The listing is read on a thread of its own: the clip's row shows its name (bright text) first.
  ASSERT_TRUE(wait_until(
      [&] {
        return bright_pixels(m.grab(), places.column_x + 10, clip_row_y - 6, places.column_x + 200, clip_row_y + 6) >
               30;
      },
      20s))
      << "the home folder is listed\n"
      << ktv.stderr_text();
  drag(*steps_, places.column_x + 60, clip_row_y, 70, 110);
  // The place's cell shows the clip's picture in its body, between the name and the trigger row.
  EXPECT_TRUE(wait_until([&] { return coloured_pixels(m.grab(), 10, 60, 130, 180) > 500; }, 20s))
      << "the clip shows in preload place 1 (see place1.png)" << m.grab(home + "/place1.png").IsOk() << "\n"
      << ktv.stderr_text();
  // A key tapped faster than a frame: its release waits a frame, which the log window notes.
  run_xdotool("key F5");

  // Playlist tab: the clip dropped on the first row, then the row played with the transport's Play.
  click(*steps_, places.editor_tab_x(1), places.editor_tab_y);
  drag(*steps_, places.column_x + 60, clip_row_y, 240, 143);
  EXPECT_TRUE(wait_until([&] { return coloured_pixels(m.grab(), 130, 135, 360, 152) > 500; }, 20s))
      << "the first row holds the clip\n"
      << ktv.stderr_text();
  click(*steps_, places.play_x(), t_places::play_y);
  // The Output panel shows the played row's picture.
  click(*steps_, places.column_x + 30, places.tabs_y);
  EXPECT_TRUE(
      wait_until([&] { return coloured_pixels(m.grab(), places.column_x + 10, 50, m.width - 10, 220) > 2000; }, 20s))
      << "the row plays\n"
      << ktv.stderr_text();
  m.grab(home + "/session.png");
  ASSERT_TRUE(ktv.terminate(30s).has_value());

  const std::string terminal = ktv.stderr_text();
  static const std::regex timed("^[0-9]{2}:[0-9]{2}:[0-9]{2}: .*");
  std::istringstream lines(terminal);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    ++count;
    EXPECT_TRUE(std::regex_match(line, timed)) << "a line without its time: \"" << line << "\"";
    for (const char* belongs_elsewhere : {"IO012", "Debug", "Quality Warning", "ALSA lib", "jack"}) {
      EXPECT_EQ(line.find(belongs_elsewhere), std::string::npos) << "on the terminal: " << line;
    }
  }
  EXPECT_GT(count, 0) << "the start-up's notices are there";
}

// The menu commands without a window of their own say what they did, and kiosk mode, entered from
// the File menu without any kiosk settings, covers the editor and has its way back: a click on the
// overlay opens the kiosk menu, whose "End Kiosk Mode" unlocks at once while no settings password
// is set.
TEST_F(first_hour_run, menu_commands_say_what_they_did_and_kiosk_mode_has_a_way_back) {
  const std::string home = ktv::test::fresh_folder("first-hour-menus");
  program_runner ktv("ktv", home);
  main_window m;
  start(ktv, m);

  // Settings > "Clear all caches", the ninth entry of the Settings menu.
  ASSERT_TRUE(ktv::test::choose_menu_entry(m, 6, 9));
  EXPECT_TRUE(
      wait_until([&] { return ktv.stderr_text().find("Cleared all caches: removed ") != std::string::npos; }, 20s))
      << ktv.stderr_text();

  // File > "Go Kiosk Mode", the tenth entry of the File menu: the red overlay and the operator told.
  const int editor_x = m.width * 7 / 20, editor_y = m.height / 2;
  const auto overlay = [&] {
    return red_pixels(m.grab(), editor_x - 50, editor_y - 50, editor_x + 50, editor_y + 50) > 8000;
  };
  EXPECT_FALSE(overlay());
  ASSERT_TRUE(ktv::test::choose_menu_entry(m, 0, 10));
  EXPECT_TRUE(wait_until(overlay, 20s)) << "the overlay covers the editor";
  EXPECT_NE(ktv.stderr_text().find("Kiosk mode: a click on the red overlay"), std::string::npos) << ktv.stderr_text();
  // The click opens the kiosk menu; without entries the keyboard starts in its password field, and
  // "End Kiosk Mode" beside it leaves kiosk mode at once while no settings password is set.
  click(*steps_, editor_x, editor_y);
  const unsigned long menu = ktv.wait_for_window("^Kiosk Mode$");
  ASSERT_NE(menu, 0u) << ktv.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(menu));
  run_xdotool("key --clearmodifiers --delay 150 Tab space");
  EXPECT_TRUE(wait_until([&] { return !overlay(); }, 20s)) << "the menu leaves kiosk mode\n" << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find("KM001"), std::string::npos) << "an empty menu, and why";
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
