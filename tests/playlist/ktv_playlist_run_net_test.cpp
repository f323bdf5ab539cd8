// The real program's playlist over loopback OSC: the Playlist tab shows the transport bar, the
// transport addresses move the show, "info" to "/ktv/playlist" answers its state in oscdump, and the
// state keys reach the state port under "/ktv/playlist/...". The test process first enters a
// network namespace that holds only the loopback interface.
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstring>
#include <sstream>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// Pixels of the pause glyph's dark red (0.6, 0, 0) in the window: it shows while paused.
int dark_red_pixels(unsigned long window) {
  int x, y, w, h;
  if (!window_geometry(window, x, y, w, h)) return -1;
  const wxImage image = grab_screen(x, y, w, h);
  if (!image.IsOk()) return -1;
  int n = 0;
  const unsigned char* p = image.GetData();
  for (int i = 0; i < w * h; ++i, p += 3) n += p[0] >= 148 && p[0] <= 158 && p[1] < 8 && p[2] < 8;
  return n;
}

TEST(playlist_run, transport_over_osc_answers_its_state_and_shows_on_the_playlist_tab) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("playlist-run");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" send=\"1\" sendingreply=\"1\"/>"
                                 "<windows><misc><editor last_active_tab=\"1\"/></misc></windows>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  oscdump updates(ktv.osc_port("sending"), home + "/updates.txt");
  ASSERT_GT(replies.pid, 0);
  ASSERT_GT(updates.pid, 0);

  // Asked again until the answer shows: the program may not listen yet.
  // The latest reply of the id carries the state.
  osc_info info(port, replies);
  const auto answers = [&](const std::string& state) {
    return info.answers_with("/ktv/playlist", "\"" + state + "\"", 30s);
  };
  EXPECT_TRUE(answers("stopped")) << read_file(replies.file) << ktv.stderr_text();
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  ASSERT_NE(window, 0u);
  const int red_before = dark_red_pixels(window);

  // A release on the Pause child pauses; "play" resumes.
  oscsend(port, "/ktv/playlist/pause f 0");
  EXPECT_TRUE(answers("paused")) << read_file(replies.file);
  EXPECT_TRUE(wait_until([&] { return updates.shows("/ktv/playlist/pause_state f 1"); }, 10s))
      << read_file(updates.file);
  EXPECT_TRUE(wait_until([&] { return dark_red_pixels(window) > red_before + 20; }, 10s))
      << "the transport bar's pause button shows the pause";
  oscsend(port, "/ktv/playlist/play f 0");
  EXPECT_TRUE(answers("stopped")) << read_file(replies.file);
  EXPECT_TRUE(wait_until([&] { return updates.shows("/ktv/playlist/pause_state f 0"); }, 10s))
      << read_file(updates.file);

  // The step buttons move the current cue, which the state keys carry.
  oscsend(port, "/ktv/playlist/gotonext f 0");
  oscsend(port, "/ktv/playlist/GoToNext f 0");
  EXPECT_TRUE(wait_until([&] { return updates.shows("/ktv/playlist/playlistcontainer0/active_cue f 2"); }, 10s))
      << read_file(updates.file);
  EXPECT_TRUE(updates.shows("/ktv/playlist/play_state f 0")) << read_file(updates.file);
  EXPECT_FALSE(updates.shows("/ktv//playlist")) << read_file(updates.file);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
