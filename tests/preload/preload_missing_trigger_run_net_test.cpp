// End-to-end with the real program over loopback OSC: a show whose preload 1 names a file that is not
// there. Triggered over OSC ("/ktv/preload/1/Trigger"), by IO (a DMX line that an IO cue feeds) and by
// a Clip Trigger cue, the preload each time plays its placeholder on a layer of its own (nothing shows
// over the black output) and the log names the missing file once for each start; preload 2 plays
// its picture to the output window.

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

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(preload_missing_trigger_run, osc_io_and_a_cue_play_the_placeholder_and_name_the_file_once_each) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("preload-missing-trigger-run");
  const std::string picture = home + "/lime.png";
  ASSERT_EQ(
      std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=lime:s=64x64 -frames:v 1 '" + picture + "'").c_str()),
      0);
  const std::string missing = home + "/gone.png";
  write_file(home + "/p.ktvpreload", "<lumeranta_preload_file version=\"5006\">" + description(0, missing, 7) +
                                         description(1, picture, 8) +
                                         "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  // Row 1 feeds DMX channel 1, whose line presses preload 1's Trigger; row 2 triggers preload 1.
  write_file(home + "/p.ktvplaylist",
             playlist_file_of({"<PlaylistItemIo IOCommand=\"dmx 1/1 0.3\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" "
                               "Type=\"5\"/>" +
                               trigger_cell(1, 1)},
                              2));
  write_file(home + "/p.dmxmappings",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<config0>\n <iomapline keyA=\"0\" "
             "keyB=\"1\" receiver=\"/ktv/preload/1/Trigger\" delta=\"0\" time=\"0\" type=\"1\"/>\n</config0>\n");
  std::string error;
  const std::string show = home + "/missing.ktv";
  ASSERT_TRUE(write_show_archive_of(show,
                                    {{"*.ktvpreload", home + "/p.ktvpreload"},
                                     {"*.ktvplaylist", home + "/p.ktvplaylist"},
                                     {"*.dmxmappings", home + "/p.dmxmappings"}},
                                    error))
      << error;

  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             output_window_settings_file(
                 1300, 40, 280, 160, "<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 40s, {show})) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  osc_info info(ktv, replies);
  const int port = ktv.osc_port("receiving");
  const std::string layer = "/ktv/track/1/layer/1/clip/speed";
  ASSERT_TRUE(wait_until([&] { return ktv.stderr_text().find("missing media " + missing) != std::string::npos; }, 60s))
      << ktv.stderr_text();
  ASSERT_TRUE(info.answers("/ktv/playlist", 30s)) << ktv.stderr_text();
  EXPECT_LT(info.ask(layer), 0) << "no layer before a trigger";

  const std::string named = "ME036: Preload 1 plays its placeholder: " + missing + " (the file does not exist)";
  const auto expect_start = [&](size_t starts) {
    EXPECT_TRUE(wait_until([&] { return count_of(ktv.stderr_text(), named) >= starts; }, 30s)) << ktv.stderr_text();
    EXPECT_TRUE(info.answers(layer, 30s)) << "the placeholder's layer";
    EXPECT_EQ(output_window_colour(ktv), 'k') << "the placeholder shows nothing over the output";
    EXPECT_EQ(count_of(ktv.stderr_text(), named), starts) << "once for each start";
  };
  const auto stop = [&] {
    oscsend(port, "/ktv/preload/1/Trigger f 0");
    EXPECT_TRUE(wait_until([&] { return info.ask(layer) < 0; }, 30s)) << "stopped";
  };
  {
    SCOPED_TRACE("over OSC");
    oscsend(port, "/ktv/preload/1/Trigger f 1");
    expect_start(1);
    stop();
  }
  {
    SCOPED_TRACE("by IO");
    oscsend(port, "/ktv/playlist/play f 0");
    expect_start(2);
    stop();
  }
  {
    SCOPED_TRACE("by a Clip Trigger cue");
    oscsend(port, "/ktv/playlist/play f 0");
    expect_start(3);
  }
  oscsend(port, "/ktv/preload/2 s play");
  EXPECT_TRUE(wait_until([&] { return output_window_colour(ktv) == 'g'; }, 30s)) << output_window_colour(ktv);
  EXPECT_EQ(count_of(ktv.stderr_text(), "ME036"), 3u) << "preload 2 has its file";
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
}  // namespace ktv::test
