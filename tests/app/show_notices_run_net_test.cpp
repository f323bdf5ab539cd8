// End-to-end with the real program over loopback OSC, message boxes on: a show archive with every
// problem a load can meet at once (a missing media file, a projection mapping whose model file is
// missing, a damaged patch, project settings that differ from this computer's, a preload place whose
// live device is not connected) is loaded from the command line, by File > Load and by a Load Show
// cue. Each time the loading summary (LS007) stands in its box and the settings question beside it,
// and meanwhile the main window goes on drawing frames, "info" is answered and the preload that is
// there plays to the output window.

#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

const char* const kSummary = "LS007: Issues during loading, please check log window";
const char* const kSettingsQuestion = "^C003: Mismatch between project and system property detected$";

class show_notices_run : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.open()) return;
    home_ = fresh_folder("show-notices-run");
    const std::string picture = home_ + "/lime.png";
    ASSERT_EQ(std::system(
                  ("ffmpeg -loglevel error -y -f lavfi -i color=c=lime:s=64x64 -frames:v 1 '" + picture + "'").c_str()),
              0);
    // Place 1 names a file that is not there, place 2 the picture, place 3 a camera that is not
    // connected.
    const auto place = [](int index, const std::string& movie, int id) {
      return "<clipdescription place=\"" + std::to_string(index) +
             "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movie +
             "\"><InnerWidget id=\"" + std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
             "\" positioninstack=\"0\"/></clipdescription>";
    };
    write_file(home_ + "/p.ktvpreload", "<lumeranta_preload_file version=\"5006\">" +
                                            place(0, home_ + "/missing.png", 7) + place(1, picture, 8) +
                                            place(2, "NoSuchCameraHere", 9) + "<tabs><first_tab/></tabs>" +
                                            "</lumeranta_preload_file>");
    // A patch whose preview picture is damaged.
    write_file(home_ + "/p.kqs",
               "<LumerantaSet_V2_0><LumerantaPatch_V2_0 title=\"Damaged\"><Track><PreviewPic data=\"@@not a "
               "picture@@\"/></Track></LumerantaPatch_V2_0><Environment><Tracks/><Render/></Environment>"
               "</LumerantaSet_V2_0>");
    // A 3D mapping element whose model file is missing (it covers the output with white), and above
    // it an element that maps the picture onto the output's lower left quarter.
    write_file(home_ + "/p.ktvkeystone2",
               "<LumerantaKeystone2File Version=\"5006\"><Keystone2Element3D><FilebasedObjectWithHandle3D>"
               "<SelectableGroupMemberOBJObject3D><OBJObject3D filename=\"" +
                   home_ + "/missing_model.obj\"/></SelectableGroupMemberOBJObject3D></FilebasedObjectWithHandle3D>" +
                   "</Keystone2Element3D><Keystone2Element/></LumerantaKeystone2File>");
    std::string error;
    show_ = home_ + "/every.ktv";
    // The project's fade-in time differs from this computer's default (500 ms).
    ASSERT_TRUE(write_show_archive_of(show_,
                                      {{"*.kqs", home_ + "/p.kqs"},
                                       {"*.ktvpreload", home_ + "/p.ktvpreload"},
                                       {"*.ktvkeystone2", home_ + "/p.ktvkeystone2"}},
                                      error, "<windows><misc layer_default_fadein=\"200\"/></windows>"))
        << error;
  }

  void write_settings(program_runner& ktv) const {
    write_file(ktv.settings_folder() + "/config/config.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20>"
               "<Configuration0><stability open_error_message_boxes=\"1\"/><windows><misc showsplash=\"0\"/>"
               "<mainV7 rememberorspecify=\"1\" lastposX=\"0\" lastposY=\"0\" lastsizeX=\"1100\" lastsizeY=\"700\"/>"
               "<out showoutwin=\"1\" removedecoration=\"1\" posX=\"1300\" posY=\"40\" sizeX=\"280\" sizeY=\"160\"/>"
               "</windows><osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
               "</Configuration0></LumerantaConfiguration20>\n");
  }

  // The log holds the load's problems from `from` on, the summary's box and the settings question
  // stand, and while they do the main window draws, "info" is answered and preload 2 plays.
  void expect_the_show_runs_beside_its_notices(program_runner& ktv, size_t from) {
    const auto logged_since = [&](const std::string& text) {
      return ktv.stderr_text().find(text, from) != std::string::npos;
    };
    EXPECT_TRUE(
        wait_until([&] { return logged_since(kSummary) && logged_since("(the live device is not connected)"); }, 60s))
        << ktv.stderr_text().substr(from);
    for (const char* problem : {"LS003", "ME005", "C003", "(the file does not exist)"}) {
      EXPECT_TRUE(logged_since(problem)) << problem << "\n" << ktv.stderr_text().substr(from);
    }
    EXPECT_TRUE(wait_until([&] { return ktv.window_id("^Error$") != 0; }, 30s)) << "the summary's box";
    EXPECT_TRUE(wait_until([&] { return ktv.window_id(kSettingsQuestion) != 0; }, 30s)) << "the settings question";

    main_window window;
    ASSERT_TRUE(find_main_window(ktv, window));
    frame_watch frames(window.id);
    ASSERT_TRUE(frames.ok());
    EXPECT_TRUE(frames.wait_frames(10, 60s)) << "the main window draws while the boxes stand";
    EXPECT_TRUE(info_->answers("/ktv/playlist", 30s)) << ktv.stderr_text().substr(from);
    const int port = ktv.osc_port("receiving");
    const auto lower_left = [&] { return output_window_quarters(ktv)[2]; };
    oscsend(port, "/ktv/preload/2 s play");
    EXPECT_TRUE(wait_until([&] { return lower_left() == 'g'; }, 30s)) << output_window_quarters(ktv) << "\n"
                                                                      << ktv.stderr_text().substr(from);
    oscsend(port, "/ktv/preload/2 s stop");
    EXPECT_TRUE(wait_until([&] { return lower_left() == 'k'; }, 30s)) << output_window_quarters(ktv);
    EXPECT_NE(ktv.window_id("^Error$"), 0u) << "the box still stands: nobody closed it";
    EXPECT_TRUE(frames.wait_frames(10, 60s));
  }

  // The program started with the arguments, its replies read.
  void start(program_runner& ktv, const std::vector<std::string>& args) {
    write_settings(ktv);
    ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 40s, args)) << ktv.stderr_text();
    replies_.emplace(ktv.osc_port("sendingreply"), home_ + "/replies.txt");
    ASSERT_GT(replies_->pid, 0);
    info_.emplace(ktv, *replies_);
  }

  // The boxes closed as with their close boxes.
  static void close_boxes(program_runner& ktv) {
    for (const char* title : {"^Error$", kSettingsQuestion}) {
      const unsigned long box = ktv.window_id(title);
      if (box != 0) press_close_box(box);
      EXPECT_TRUE(wait_until([&] { return ktv.window_id(title) == 0; }, 20s)) << title;
    }
  }

  net_run_display display_;
  std::string home_, show_;
  std::optional<oscdump> replies_;
  std::optional<osc_info> info_;
};

TEST_F(show_notices_run, a_show_with_every_load_problem_plays_on_while_its_notices_stand) {
  if (home_.empty()) return;
  program_runner ktv("ktv", home_);
  {
    SCOPED_TRACE("from the command line");
    ASSERT_NO_FATAL_FAILURE(start(ktv, {show_}));
    ASSERT_NO_FATAL_FAILURE(expect_the_show_runs_beside_its_notices(ktv, 0));
  }
  {
    SCOPED_TRACE("by File > Load");
    close_boxes(ktv);
    const size_t from = ktv.stderr_text().size();
    const unsigned long window = ktv.wait_for_window("^Palcora 7");
    run_xdotool("windowfocus --sync " + std::to_string(window));
    run_xdotool("key --delay 150 ctrl+l");
    ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Lumeranta File", show_)) << ktv.stderr_text();
    ASSERT_NO_FATAL_FAILURE(expect_the_show_runs_beside_its_notices(ktv, from));
  }
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

TEST_F(show_notices_run, a_load_show_cue_of_such_a_show_leaves_the_show_running) {
  if (home_.empty()) return;
  std::string error;
  const std::string first = write_show_of_playlist(
      fresh_folder("show-notices-first"),
      one_column_playlist("<PlaylistItemLoadShow ShowFile=\"" + show_ +
                              "\" AutoPlay=\"0\" AutoPlayDelay=\"0\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" "
                              "Type=\"19\"/>",
                          2),
      error);
  ASSERT_FALSE(first.empty()) << error;
  program_runner ktv("ktv", home_);
  ASSERT_NO_FATAL_FAILURE(start(ktv, {first}));
  ASSERT_TRUE(info_->answers("/ktv/playlist", 60s)) << ktv.stderr_text();
  const size_t from = ktv.stderr_text().size();
  oscsend(ktv.osc_port("receiving"), "/ktv/playlist/play f 0");
  ASSERT_NO_FATAL_FAILURE(expect_the_show_runs_beside_its_notices(ktv, from));
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
}  // namespace ktv::test
