// KTV's PJLINK cues against the real projsim: in a network namespace that holds only loopback,
// projsim (without screen) listens on 127.0.0.1:4352 and the real KTV plays a show whose column
// holds four cues for 127.0.0.1, one row per play over OSC: power off, audio-and-video mute on,
// video mute off, power on. projsim's log shows each change of its state, and KTV's client gets
// "OK" for every command.
#include "playlist/playlist_run_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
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

std::string pjlink_cue(int row, const std::string& action) {
  return "<PlaylistItemPJLINKCommand PreviousPosCol=\"0\" PreviousPosCue=\"" + std::to_string(row) +
         "\" Type=\"17\" PJlinkAction=\"" + action + "\" PJlinkDialog=\"0\" BeamerList=\"127.0.0.1\"/>";
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(projsim_run, a_ktv_show_of_pjlink_cues_switches_projsim) {
  net_run_display display;
  if (!display.open()) return;

  const std::string home = fresh_folder("projsim-show");
  program_runner sim("projsim", home + "/projsim");
  ASSERT_TRUE(sim.start({"--hide", "--bind", "127.0.0.1"}));
  ASSERT_TRUE(wait_until([&] { return sim.stderr_text().find("| Listening | Port: 4352") != std::string::npos; }, 10s))
      << sim.stderr_text();

  // The cues in column 0; the marker cell (magenta) beside the first shows that the show is loaded.
  const std::string cues = pjlink_cue(0, "Power off") + pjlink_cue(1, "AV Mute on") + pjlink_cue(2, "Video Mute off") +
                           pjlink_cue(3, "Power on");
  const std::string marker =
      "<PlaylistItemNone PreviousPosCol=\"1\" PreviousPosCue=\"0\" Type=\"0\"><CellColor>"
      "<color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor></PlaylistItemNone>" +
      empty_cell(1, 1) + empty_cell(1, 2) + empty_cell(1, 3);
  std::string error;
  const std::string show = write_show_of_playlist(home, playlist_file_of({cues, marker}, 4), error);
  ASSERT_FALSE(show.empty()) << error;

  program_runner ktv("ktv", home);
  main_window win;
  write_file(
      ktv.settings_folder() + "/config/config.xml",
      quiet_settings_file("<osc receive=\"1\"/><windows><misc><editor last_active_tab=\"1\"/></misc></windows>"));
  ASSERT_TRUE(start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
  const int osc = ktv.osc_port("receiving");
  ASSERT_TRUE(wait_until([&] { return !magenta_cells(win.grab()).empty(); }, 30s))
      << "the playlist's marker cell shows " << ktv.stderr_text();

  // One play per row; each waits for projsim to show the state the cue asked for.
  const struct {
    const char* state;
    const char* reply;
  } steps[] = {
      {"State: Power 0 Off | Input 11 RGB 1 | Mute 30 Unmuted", "%1POWR=OK"},
      {"State: Power 0 Off | Input 11 RGB 1 | Mute 31 A/V Muted", "%1AVMT=OK"},
      {"State: Power 0 Off | Input 11 RGB 1 | Mute 21 Audio Mute", "%1AVMT=OK"},
      {"State: Power 1 On | Input 11 RGB 1 | Mute 21 Audio Mute", "%1POWR=OK"},
  };
  for (const auto& step : steps) {
    oscsend(osc, "/ktv/playlist/play f 0");
    EXPECT_TRUE(wait_until([&] { return sim.stderr_text().find(step.state) != std::string::npos; }, 15s))
        << step.state << "\n"
        << sim.stderr_text() << ktv.stderr_text();
  }
  EXPECT_TRUE(wait_until([&] { return count_of(ktv.stderr_text(), "received response:%1POWR=OK") == 2; }, 10s))
      << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return count_of(ktv.stderr_text(), "received response:%1AVMT=OK") == 2; }, 10s))
      << ktv.stderr_text();
  EXPECT_EQ(ktv.stderr_text().find("PJ00"), std::string::npos) << ktv.stderr_text();
  const std::string log = sim.stderr_text();
  for (const char* line : {"< POWR 0", "< AVMT 31", "< AVMT 10", "< POWR 1"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("ERR"), std::string::npos) << log;
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_TRUE(sim.terminate(10s).has_value());
}

}  // namespace
}  // namespace ktv::test
