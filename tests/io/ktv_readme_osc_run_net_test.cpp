// End-to-end: the README's table of the first OSC addresses, read from the README itself and sent
// line by line with liblo's oscsend (its port the started program's) to the real program, on
// loopback only, with a show of one preload, a playlist row that triggers it and a set of two
// patches. Each line's effect is read back over OSC ("info" answers and the state updates), so the
// table stays true; a line this test has no check for fails it.
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// Cuts the oscsend commands out of the README, writes a small show to disk, starts the program on
// it and walks the commands in README order, looking each one up in a map from its exact text to a
// check. Commands go to the program's receiving port; effects come back through two oscdump text
// files, one for replies and one for state updates, which the checks poll with timeouts. State
// carries over from one command to the next, so the README's order matters: the pause and next-cue
// checks build on the playlist having been started.
constexpr const char* kPrefix = "oscsend 127.0.0.1 7000 ";

// The `oscsend 127.0.0.1 7000 ...` lines of the README's section on control from outside, without
// that prefix, in their order.
std::vector<std::string> readme_lines() {
  const std::string readme = read_file(std::string(KTV_TEST_FIXTURES) + "/../../README.md");
  // The newlines on both sides make this match a whole heading line, not a mention in running
  // text.
  const size_t begin = readme.find("\n## Controlling KTV from outside\n");
  // The empty list becomes a failure at the test's check on the number of lines.
  if (begin == std::string::npos) return {};
  // The search starts one past begin because the text at begin matches "\n## " itself and would
  // give an empty section. Deeper headings ("### ") do not end the section, as their third
  // character is not a space.
  const size_t end = readme.find("\n## ", begin + 1);
  const std::string section = readme.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  std::vector<std::string> lines;
  // With the backtick in front, only commands that open an inline code span count.
  const std::string opening = std::string("`") + kPrefix;
  for (size_t at = section.find(opening); at != std::string::npos; at = section.find(opening, at + 1)) {
    const size_t from = at + opening.size();
    const size_t to = section.find('`', from);
    // A span that is never closed ends the collection; the lines found before it are kept.
    if (to == std::string::npos) break;
    lines.push_back(section.substr(from, to - from));
  }
  return lines;
}

// Writes the pictures and show files into home, tied together by absolute paths, and returns the
// path of show.xml, or an empty string if a picture could not be made.
std::string show_folder_with_preload_playlist_and_set(const std::string& home) {
  for (const char* colour : {"red", "blue"}) {
    const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
                                ":s=64x36 -frames:v 1 '" + home + "/" + colour + ".png'";
    if (std::system(command.c_str()) != 0) return {};
  }
  const std::string trigger =
      "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"media\" PreloadIndex=\"1\" PreloadIndexString=\"\" "
      "PreloadTitleTextString=\"\" ClipPlayMode=\"loop\" ClipTriggerMode=\"manual\" RepeatPlayback=\"0\" "
      "ClearOnEnd=\"1\" StartDelay=\"0\" FadeInTime=\"0\" FadeOutTime=\"0\" RehearsalInTime=\"-33\" "
      "RehearsalOutTime=\"-33\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"1\" Comment=\"\" CellText=\"\" "
      "ActionSkipAlways=\"0\" ActionSkipInRehearsal=\"0\"/>";
  write_file(home + "/show.ktvplaylist", one_column_playlist(trigger, 3));
  // The number 7 stands both as the widget id and as the layer's clipid, which links the layer to
  // its clip; the patches below do the same with 8 and 9.
  write_file(home + "/show.ktvpreload",
             "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\" track_placement_index=\"0\" "
             "layer_placement_index=\"0\"><Clip movie=\"" +
                 home +
                 "/red.png\"><InnerWidget id=\"7\"/></Clip><Layer clipid=\"7\" positioninstack=\"0\"/>"
                 "</clipdescription><tabs><first_tab/></tabs></lumeranta_preload_file>");
  // The title is what the "/ktv/set" checks look for in the reply, so renaming a patch means
  // changing its check too.
  const auto patch = [&](const std::string& title, const std::string& colour, int id) {
    return "<LumerantaPatch_V2_0 title=\"" + title + "\"><Track><Clip movie=\"" + home + "/" + colour +
           ".png\"><InnerWidget id=\"" + std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
           "\" positioninstack=\"0\"/></Track></LumerantaPatch_V2_0>";
  };
  // The order counts: "/ktv/set/play" is expected to give Red, the first patch, and "/ktv/set f 2"
  // Blue, the second.
  write_file(home + "/show.kqs", "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment>" +
                                     patch("Red", "red", 8) + patch("Blue", "blue", 9) + "</LumerantaSet_V2_0>");
  write_file(home + "/show.xml", "<ktv_showfile><showfilemembers setfile=\"" + home + "/show.kqs\" playlistfile=\"" +
                                     home + "/show.ktvplaylist\" preloadfile=\"" + home +
                                     "/show.ktvpreload\"/></ktv_showfile>");
  return home + "/show.xml";
}

TEST(readme_osc_run, every_line_of_the_first_addresses_table_does_what_it_says) {
  const std::vector<std::string> lines = readme_lines();
  // Keeps the test from passing on an empty loop when the README's heading or code formatting
  // changes.
  ASSERT_GE(lines.size(), 10u) << "the README's table of first addresses";
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("readme-osc-run");
  const std::string show = show_folder_with_preload_playlist_and_set(home);
  ASSERT_FALSE(show.empty());
  program_runner ktv("ktv", home);
  // Written after the runner exists, which supplies the folder, and before the start, so the ports
  // asked for below are switched on.
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" send=\"1\" sendingreply=\"1\"/>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  oscdump updates(ktv.osc_port("sending"), home + "/updates.txt");
  ASSERT_GT(replies.pid, 0);
  ASSERT_GT(updates.pid, 0);
  osc_info info(port, replies);
  // Holds back the first command until the program answers queries and reports a playlist at rest,
  // the state the later cue checks start from.
  ASSERT_TRUE(info.answers_with("/ktv/playlist", "\"stopped\"", 30s)) << read_file(replies.file) << ktv.stderr_text();

  const auto reads = [&](const std::string& address, double value) { return info.reads(address, value, 20s, 0.01); };
  const auto playlist = [&](const std::string& state) {
    return info.answers_with("/ktv/playlist", "\"" + state + "\"", 20s);
  };
  // Rows count from 0: playing is expected to reach row 1, the next cue row 2, and going to the
  // start row 0.
  const auto cue = [&](int row) {
    return wait_until(
        [&] { return updates.shows("/ktv/playlist/playlistcontainer0/active_cue f " + std::to_string(row)); }, 20s);
  };
  // The reply that repeats the id names the address asked.
  const auto replied = [&](const std::string& id, const std::string& address) {
    // The two info lines carry different ids, so the reply to one cannot satisfy the check of the
    // other although both land in the same file.
    const std::string reply = "\"" + id + "\" \"" + address + "\"";
    return wait_until([&] { return read_file(replies.file).find(reply) != std::string::npos; }, 20s);
  };
  // Whether the clip's media address answers tells if the preload is on stage; the stop check
  // waits for this to turn false.
  const auto clip_on_stage = [&] { return info.answers("/ktv/track/1/layer/1/clip/media", 3s); };
  // What each line of the table does, read back.
  const std::map<std::string, std::function<bool()>> checks = {
      {"/ktv/track/1/fader ss MSGID901 info", [&] { return replied("MSGID901", "/ktv/track/1/fader"); }},
      {"/ktv/track/1/fader f 0.5", [&] { return reads("/ktv/track/1/fader", 0.5); }},
      {"/ktv/track/2 f 0.25", [&] { return reads("/ktv/track/2/fader", 0.25); }},
      {"/ktv/track/1/layer/1/opacity f 0.5", [&] { return reads("/ktv/track/1/layer/1/opacity", 0.5); }},
      {"/ktv/render/opacity f 0.75", [&] { return reads("/ktv/render/opacity", 0.75); }},
      {"/ktv/preload/1 s play", [&] { return wait_until(clip_on_stage, 20s); }},
      {"/ktv/preload/1 s stop", [&] { return wait_until([&] { return !clip_on_stage(); }, 20s); }},
      {"/ktv/playlist/play f 0", [&] { return cue(1) && playlist("playing"); }},
      {"/ktv/playlist/pause f 0", [&] { return playlist("paused"); }},
      {"/ktv/playlist/gotonext f 0", [&] { return cue(2); }},
      {"/ktv/playlist/gotostart f 0", [&] { return cue(0) && playlist("stopped"); }},
      {"/ktv/playlist ss MSGID902 info", [&] { return replied("MSGID902", "/ktv/playlist"); }},
      {"/ktv/set/play f 0", [&] { return info.answers_with("/ktv/set", "\"Red\"", 20s); }},
      {"/ktv/set f 2", [&] { return info.answers_with("/ktv/set", "\"Blue\"", 20s); }},
  };
  for (const std::string& line : lines) {
    const auto check = checks.find(line);
    if (check == checks.end()) {
      // Records the failure without ending the test, so the remaining lines are still sent and
      // checked.
      ADD_FAILURE() << "a README line this test does not check: " << line;
      continue;
    }
    oscsend(port, line);
    // The check runs only after its command is sent and before the next one, since a later command
    // may overwrite the state it reads.
    EXPECT_TRUE(check->second()) << line << "\n" << read_file(replies.file) << ktv.stderr_text();
  }
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
