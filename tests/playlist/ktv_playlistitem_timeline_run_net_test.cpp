// The real program with a show of a hand-written playlist: a looping Timeline on track 1's fader
// sends rising fader values in the OSC state updates (read with oscdump), and the Timeline Stop of
// the next row ends it on its end value. The test process first enters a network namespace that
// holds only the loopback interface.

#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// Row 1: a 3 s looping line 0 -> 1 into "/ktv/track/1"; row 2: a Timeline Stop of 0 ms.
constexpr const char* kPlaylist =
    "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\">\n"
    " <LumerantaPlaylistContainerVersion2>\n"
    "  <PlaylistContainerCol>\n"
    "   <PlaylistItemTimeline TimelineDuration=\"3000\" TimelineLoop=\"1\" TimelineStopBehavior=\"2\""
    " TimelineCurveType=\"0\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"11\">\n"
    "    <TimelineReceiverElement TimelineReceiver=\"/ktv/track/1\">\n"
    "     <TimelineSpline><SplineCurve Curvetype=\"3\">"
    "<Pivot scale=\"1\" transX=\"0\" transY=\"0\" transZ=\"0\"/>"
    "<Pivot scale=\"1\" transX=\"1\" transY=\"1\" transZ=\"0\"/>"
    "</SplineCurve></TimelineSpline>\n"
    "    </TimelineReceiverElement>\n"
    "   </PlaylistItemTimeline>\n"
    "   <PlaylistItemTimelineStop TimelineStopDuration=\"0\" PreviousPosCol=\"0\" PreviousPosCue=\"1\" Type=\"12\"/>\n"
    "  </PlaylistContainerCol>\n"
    " </LumerantaPlaylistContainerVersion2>\n"
    "</lumeranta_playlist_file>\n";

// The values of a state key in the updates, in the order they came.
std::vector<float> state_values(const oscdump& updates, const std::string& key) {
  std::vector<float> values;
  std::istringstream lines(updates.text());
  const std::regex pattern(key + R"( f ([-0-9.eE+]+))");
  for (std::string line; std::getline(lines, line);) {
    for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it) {
      values.push_back(std::stof((*it)[1].str()));
    }
  }
  return values;
}

std::vector<float> fader_values(const oscdump& updates) { return state_values(updates, "/ktv/track/1/"); }

// The current cue as the state updates last said; -1 before any.
float current_cue(const oscdump& updates) {
  const std::vector<float> v = state_values(updates, "/ktv/playlist/playlistcontainer0/active_cue");
  return v.empty() ? -1 : v.back();
}

TEST(timeline_run, a_timeline_on_a_track_fader_sends_rising_values_until_a_timeline_stop) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("timeline-run");
  const std::string playlist = home + "/rows.ktvplaylist";
  write_file(playlist, kPlaylist);
  ASSERT_EQ(std::system(("xmllint --noout '" + playlist + "'").c_str()), 0);
  const std::string show = home + "/timeline.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(show, "*.ktvplaylist", playlist, error)) << error;

  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" send=\"1\" sendingreply=\"1\"/>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump updates(ktv.osc_port("sending"), home + "/updates.txt");
  ASSERT_GT(updates.pid, 0);

  // The first row plays (asked again until the program listens, has its show and the run shows).
  const auto rising = [&] {
    const std::vector<float> v = fader_values(updates);
    int steps = 0;
    for (size_t i = 1; i < v.size(); ++i) steps += v[i] > v[i - 1] && v[i] < 1.0f;
    return steps >= 5;
  };
  // Go is asked again only while no row is reported as playing: a second Go taken before the first
  // row's state came back would start the second row.
  EXPECT_TRUE(wait_until(
      [&] {
        if (current_cue(updates) < 1) oscsend(port, "/ktv/playlist/play f 0");
        return wait_until(rising, 10s);
      },
      120s))
      << read_file(updates.file) << ktv.stderr_text();

  // The second row's Timeline Stop: the loop ends on its end value and the fader stays there.
  oscsend(port, "/ktv/playlist/play f 0");
  EXPECT_TRUE(wait_until([&] { return current_cue(updates) == 2; }, 60s)) << read_file(updates.file);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<float> v = fader_values(updates);
        return !v.empty() && v.back() == 1.0f;
      },
      60s))
      << read_file(updates.file);
  const size_t at_end = fader_values(updates).size();
  wait_until([] { return false; }, 4s);  // longer than one loop of the timeline
  const std::vector<float> after = fader_values(updates);
  EXPECT_EQ(after.size(), at_end) << "no value after the stop: the loop has ended\n" << read_file(updates.file);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
