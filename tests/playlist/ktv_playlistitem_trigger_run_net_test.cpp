// The real program with a show whose playlist file holds a Clip Trigger row, played over loopback
// OSC: the row plays (the state keys carry the new current cue) and, with the trigger's preload (a
// picture of the show's preload file) on stage, "info" to "/ktv/playlist" answers "playing". The test
// process first enters a network namespace that holds only the loopback interface.
#include "playlist_run_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string playlist_file() {
  const std::string cell =
      "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"media\" PreloadIndex=\"1\" PreloadIndexString=\"\" "
      "PreloadTitleTextString=\"\" ClipPlayMode=\"loop\" ClipTriggerMode=\"manual\" RepeatPlayback=\"0\" "
      "ClearOnEnd=\"1\" StartDelay=\"0\" FadeInTime=\"0\" FadeOutTime=\"0\" RehearsalInTime=\"-33\" "
      "RehearsalOutTime=\"-33\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"1\" Comment=\"\" CellText=\"\" "
      "ActionSkipAlways=\"0\" ActionSkipInRehearsal=\"0\"/>";
  return one_column_playlist(cell, 3);
}

TEST(trigger_run, a_played_clip_trigger_row_answers_its_state_over_osc) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("trigger-run");
  write_file(home + "/show.ktvplaylist", playlist_file());
  ASSERT_TRUE(write_colour_picture(home + "/red.png", "red"));
  write_file(home + "/show.ktvpreload",
             "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\" track_placement_index=\"0\" "
             "layer_placement_index=\"0\"><Clip movie=\"" + home + "/red.png\"><InnerWidget id=\"7\"/></Clip>"
             "<Layer clipid=\"7\" positioninstack=\"0\"/></clipdescription><tabs><first_tab/></tabs>"
             "</lumeranta_preload_file>");
  write_file(home + "/show.xml", "<ktv_showfile><showfilemembers playlistfile=\"" + home +
                                     "/show.ktvplaylist\" preloadfile=\"" + home + "/show.ktvpreload\"/></ktv_showfile>");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" send=\"1\" sendingreply=\"1\"/>"
                                 "<windows><misc><editor last_active_tab=\"1\"/></misc></windows>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {home + "/show.xml"})) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  oscdump updates(ktv.osc_port("sending"), home + "/updates.txt");
  ASSERT_GT(replies.pid, 0);
  ASSERT_GT(updates.pid, 0);

  // The latest reply to an "info" of the address carries the text; asked again until it does.
  osc_info info(port, replies);
  const auto answers = [&](const std::string& address, const std::string& text, std::chrono::milliseconds within) {
    return info.answers_with(address, text, within);
  };
  ASSERT_TRUE(answers("/ktv/playlist", "\"stopped\"", 30s)) << read_file(replies.file) << ktv.stderr_text();

  // Play runs the trigger's row: the next row becomes the current cue.
  oscsend(port, "/ktv/playlist/play f 0");
  EXPECT_TRUE(wait_until([&] { return updates.shows("/ktv/playlist/playlistcontainer0/active_cue f 1"); }, 10s))
      << read_file(updates.file);
  EXPECT_TRUE(ktv.running()) << ktv.stderr_text();
  for (const char* code : {"PL001", "PL009", "PL011", "LS002", "LS103"}) {
    EXPECT_EQ(ktv.stderr_text().find(code), std::string::npos) << "the show's playlist loads: " << ktv.stderr_text();
  }

  // The trigger puts the show's preload 1 on stage: the playlist plays.
  EXPECT_TRUE(answers("/ktv/playlist", "\"playing\"", 20s)) << read_file(replies.file) << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
