// End-to-end with the real program: a new user's first start, on the Playlist tab with the File
// Browser shown, offers the tiny tutorial; "No, thanks." closes it and stores the setting, and after
// a clean end the next start shows the browser without the tutorial.

#include "playlist/playlist_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

bool white(const wxImage& image, int x, int y) {
  return x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight() && image.GetRed(x, y) > 245 &&
         image.GetGreen(x, y) > 245 && image.GetBlue(x, y) > 245;
}

bool green(const wxImage& image, int x, int y) {
  return image.GetRed(x, y) < 40 && image.GetBlue(x, y) < 40 && image.GetGreen(x, y) > 130;
}

bool white_near(const wxImage& image, int x, int y, int direction) {
  for (int i = 1; i <= 3; ++i) {
    if (white(image, x + direction * i, y)) return true;
  }
  return false;
}

// The buttons of the tutorial's window, left to right (window pixels): green on the window's white,
// side by side in one row. Found on the first row, from the top, where green runs lie on white.
std::vector<t_rect> tutorial_buttons(const wxImage& image) {
  for (int y = 0; y < image.GetHeight(); ++y) {
    std::vector<t_rect> runs;
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (!green(image, x, y)) continue;
      const int start = x;
      while (x + 1 < image.GetWidth() && green(image, x + 1, y)) ++x;
      if (x - start < 20 || !white_near(image, start, y, -1) || !white_near(image, x, y, 1)) continue;
      t_rect r;
      r.add(start, y);
      r.add(x, y);
      runs.push_back(r);
    }
    if (runs.empty()) continue;
    // Each button's height along its left edge, which its label never reaches.
    for (t_rect& r : runs) {
      int bottom = y;
      while (bottom + 1 < image.GetHeight() && green(image, r.x1 + 2, bottom + 1)) ++bottom;
      r.add(r.x1, bottom);
    }
    return runs;
  }
  return {};
}

// The main window's places at the first size on 1920x1080 (the window at 10, 10, 1900 x 1060): the
// right column starts at 70 % of the width, its tabs at the top; the File Browser's shortcut bar
// starts with the home folder's button, whose label is bright.
struct t_places {
  int column_x, home_x;
  static constexpr int tabs_y = 33;
  explicit t_places(const main_window& m) : column_x(m.width * 7 / 10), home_x(column_x + (m.width - column_x) / 2) {}
};

class intro_tutorial_run : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gui_available());
    if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
    ASSERT_TRUE(display_.ok());
  }

  // A start in the sandbox's home folder; the splash closed by a click on the empty status strip, then
  // the File Browser tab of the right column chosen until the browser shows (the panels of the column
  // join its dock during the first frames and may take the choice back).
  void start(program_runner& ktv, main_window& m) {
    ktv.set_first_start(true);
    ASSERT_TRUE(start_with_main_window(ktv, m)) << ktv.stderr_text();
    steps_ = std::make_unique<frame_steps>(m);
    ASSERT_TRUE(steps_->ok());
    steps_->click_at(m.width / 2, m.height - 12);
    const t_places places(m);
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      steps_->click_at(places.column_x + 200, t_places::tabs_y);
      shown =
          wait_until([&] { return bright_pixels(m.grab(), places.home_x - 40, 52, places.home_x + 40, 68) > 20; }, 5s);
    }
    ASSERT_TRUE(shown) << "the File Browser shows (see browser.png)" << m.grab(sandbox_root() + "/browser.png").IsOk();
  }

  const private_x_display display_{private_x_display::holder::connection, "1920x1080x24"};
  std::unique_ptr<frame_steps> steps_;
};

TEST_F(intro_tutorial_run, no_thanks_on_the_first_start_keeps_it_away_on_the_next) {
  const std::string home = fresh_folder("intro-tutorial");
  program_runner ktv("ktv", home);
  ASSERT_EQ(::mkdir(ktv.home_folder().c_str(), 0700), 0);
  main_window m;
  ASSERT_NO_FATAL_FAILURE(start(ktv, m));

  // Step 0 offers "Yes sure!", "No, thanks." and "Not now, but ask me again!".
  std::vector<t_rect> buttons;
  ASSERT_TRUE(wait_until([&] { return (buttons = tutorial_buttons(m.grab())).size() == 3; }, 20s))
      << "the tutorial shows (see tutorial.png)" << m.grab(home + "/tutorial.png").IsOk() << "\n"
      << ktv.stderr_text();
  const t_rect no = buttons[1];
  steps_->click_at((no.x1 + no.x2) / 2, (no.y1 + no.y2) / 2);
  EXPECT_TRUE(wait_until([&] { return tutorial_buttons(m.grab()).empty(); }, 20s))
      << "the tutorial closes (see declined.png)" << m.grab(home + "/declined.png").IsOk();
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  const std::string config = ktv.settings_folder() + "/config/config.xml";
  EXPECT_EQ(xpath(config, "string(//Configuration0/windows/misc/preload/@do_intro_tutorial)"), "0")
      << read_file(config);

  // The next start: the browser shows on the Playlist tab, and frames later still no tutorial.
  steps_.reset();
  ASSERT_NO_FATAL_FAILURE(start(ktv, m));
  ASSERT_TRUE(steps_->frames().wait_frames(10));
  EXPECT_TRUE(tutorial_buttons(m.grab()).empty())
      << "see second-start.png" << m.grab(home + "/second-start.png").IsOk();
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  EXPECT_EQ(xpath(config, "string(//Configuration0/windows/misc/preload/@do_intro_tutorial)"), "0");
}

}  // namespace
}  // namespace ktv::test
