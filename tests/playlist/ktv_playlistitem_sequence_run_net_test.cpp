// The real program started with a show archive (made with zip from a hand-written preload file of
// coloured pictures and a hand-written playlist) whose rows run the show by themselves once Play is
// sent over loopback OSC: a two-row Auto Step loop alternates its two pictures on the output
// window, and a Clip Fade takes the picture down to black before a Go to Start plays row 0 again.
// The output is read from screenshots, polled with generous limits. The test process first enters a
// network namespace that holds only the loopback interface.
#include "playlist_run_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// ---- the hand-written show ----

std::string base(int column, int row, int type) {
  return " PreviousPosCol=\"" + std::to_string(column) + "\" PreviousPosCue=\"" + std::to_string(row) + "\" Type=\"" +
         std::to_string(type) + "\" Comment=\"\" CellText=\"\" ActionSkipAlways=\"0\" ActionSkipInRehearsal=\"0\"";
}

std::string trigger(int column, int row, int preload, bool clear_on_end) {
  return "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"media\" PreloadIndex=\"" + std::to_string(preload) +
         "\" PreloadIndexString=\"\" PreloadTitleTextString=\"\" ClipPlayMode=\"loop\" ClipTriggerMode=\"manual\" "
         "RepeatPlayback=\"0\" ClearOnEnd=\"" +
         std::string(clear_on_end ? "1" : "0") +
         "\" StartDelay=\"0\" FadeInTime=\"0\" FadeOutTime=\"0\" RehearsalInTime=\"-33\" RehearsalOutTime=\"-33\"" +
         base(column, row, 1) + "/>";
}

std::string auto_step(int column, int row, int delay_ms, const char* direction) {
  return "<PlaylistItemAdvance FadeTargetTime=\"" + std::to_string(delay_ms) +
         "\" CondJumpAmount=\"1\" CondJumpName=\"\" CondJumpAmountString=\"\" CondBackforthToken=\"" + direction + "\"" +
         base(column, row, 3) + "/>";
}

std::string fade(int column, int row, int time_ms) {
  return "<PlaylistItemFade FadeTargetTime=\"" + std::to_string(time_ms) +
         "\" FadeTargetValue=\"0.000000\" ClearAfterFade=\"0\"" + base(column, row, 2) + "/>";
}

std::string go_to_start(int column, int row) {
  return "<PlaylistItemGotoStart IssuePlayCommand=\"1\"" + base(column, row, 20) + "/>";
}

std::string empty_cell(int column, int row) {
  return "<PlaylistItemNone PreviousPosCol=\"" + std::to_string(column) + "\" PreviousPosCue=\"" + std::to_string(row) +
         "\" Type=\"0\"/>";
}

// A playlist of one grid from its columns (each the cells of its rows, top first).
std::string playlist(const std::vector<std::string>& columns, int rows) {
  std::string grid;
  for (const std::string& column : columns) grid += "<PlaylistContainerCol>" + column + "</PlaylistContainerCol>";
  for (int r = 1; r <= rows; ++r) {
    grid += "<PlaylistContainerRowComment RowComment=\"" + std::to_string(r) +
            "\" RowColor=\"0.450000 0.450000 0.450000 1.000000\"/>";
  }
  return "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>" + grid +
         "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>";
}

std::string description(int place, const std::string& movie, int id) {
  return "<clipdescription place=\"" + std::to_string(place) +
         "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movie +
         "\"><InnerWidget id=\"" + std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
         "\" positioninstack=\"0\"/></clipdescription>";
}

// The show archive: a red picture in preload 1 and a green one in preload 2, and the playlist.
bool make_show(const std::string& home, const std::string& playlist_text, std::string& show) {
  for (const char* colour : {"red", "lime"}) {
    if (!write_colour_picture(home + "/" + colour + ".png", colour)) return false;
  }
  write_file(home + "/ktv_saved.ktvpreload", "<lumeranta_preload_file version=\"5006\">" +
                                                 description(0, home + "/red.png", 7) +
                                                 description(1, home + "/lime.png", 8) +
                                                 "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  write_file(home + "/ktv_saved.ktvplaylist", playlist_text);
  show = home + "/show.ktv";
  const std::string zip = "cd '" + home + "' && zip -q show.ktv ktv_saved.ktvpreload ktv_saved.ktvplaylist";
  return std::system(zip.c_str()) == 0;
}

// ---- the output ----

struct rgb {
  int r = -1, g = -1, b = -1;
};

// The colour in the middle of the output window.
rgb output_colour(const program_runner& ktv) {
  const unsigned long window = ktv.wait_for_window("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!window || !window_geometry(window, x, y, w, h)) return {};
  const wxImage shot = grab_screen(x + w / 2 - 2, y + h / 2 - 2, 4, 4);
  if (!shot.IsOk()) return {};
  return {shot.GetRed(2, 2), shot.GetGreen(2, 2), shot.GetBlue(2, 2)};
}

// 'r', 'g', 'k' (black) or '?' (anything between, as in the middle of a fade).
char classify(const rgb& c) {
  if (c.r > 200 && c.g < 60 && c.b < 60) return 'r';
  if (c.g > 200 && c.r < 60 && c.b < 60) return 'g';
  if (c.r >= 0 && c.r < 20 && c.g < 20 && c.b < 20) return 'k';
  return '?';
}

// What the output showed while grabbed again and again for up to limit: the classified colours, a
// repeat of the same one written once; stops early when done says so.
std::string watch_output(const program_runner& ktv, std::chrono::seconds limit,
                         const std::function<bool(const std::string&)>& done, int* dimmed_red = nullptr) {
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until && !done(seen)) {
    const rgb c = output_colour(ktv);
    const char k = classify(c);
    if (dimmed_red && k == '?' && c.r > 30 && c.r < 200 && c.g < 40 && c.b < 40) ++*dimmed_red;
    if (k != '?' && (seen.empty() || seen.back() != k)) seen += k;
  }
  return seen;
}

class sequence_run : public ::testing::Test {
 protected:
  // Starts the program with the show and sends Play; false (with the reason in why) when it does
  // not come up.
  bool start_and_play(const std::string& name, const std::string& playlist_text, std::string& why) {
    display_ = std::make_unique<private_x_display>();
    if (!display_->ok()) {
      why = "no X display";
      return false;
    }
    home_ = fresh_folder(name);
    std::string show;
    if (!make_show(home_, playlist_text, show)) {
      why = "the show archive could not be made";
      return false;
    }
    ktv_ = std::make_unique<program_runner>("ktv", home_);
    write_file(ktv_->settings_folder() + "/config/config.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
               "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
               "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" posX=\"0\" posY=\"700\" sizeX=\"160\" "
               "sizeY=\"90\"/></windows><osc receive=\"1\" send=\"1\" sendingreply=\"1\"/></Configuration0>"
               "</LumerantaConfiguration20>\n");
    if (!ktv_->start_with_window("^Palcora 7", 30s, {show})) {
      why = "no main window: " + ktv_->stderr_text();
      return false;
    }
    if (!wait_until([&] { return ktv_->window_id("^Palcora Output$") != 0; }, 20s)) {
      why = "no output window: " + ktv_->stderr_text();
      return false;
    }
    updates_ = std::make_unique<oscdump>(ktv_->osc_port("sending"), home_ + "/updates.txt");
    replies_ = std::make_unique<oscdump>(ktv_->osc_port("sendingreply"), home_ + "/replies.txt");
    // Once the playlist answers "info" (asked again until it does) Play is sent once.
    const int port = ktv_->osc_port("receiving");
    int n = 0;
    if (!wait_until(
            [&] {
              const std::string id = "MSGID" + std::to_string(++n);
              oscsend(port, "/ktv/playlist ss " + id + " info");
              return wait_until([&] { return replies_->shows("\"" + id + "\""); }, 1s);
            },
            30s)) {
      why = "the playlist does not answer: " + read_file(replies_->file) + ktv_->stderr_text();
      return false;
    }
    oscsend(port, "/ktv/playlist/play f 0");
    if (!wait_until([&] { return updates_->shows("/ktv/playlist/playlistcontainer0/active_cue f 1"); }, 20s)) {
      why = "row 0 did not play: " + read_file(updates_->file) + ktv_->stderr_text();
      return false;
    }
    return true;
  }
  void TearDown() override {
    if (ktv_) {
      EXPECT_TRUE(ktv_->terminate(20s).has_value());
      for (const char* code : {"PL001", "PL009", "LS002", "LS104", "LS106"}) {
        EXPECT_EQ(ktv_->stderr_text().find(code), std::string::npos) << "the show loads: " << ktv_->stderr_text();
      }
    }
    updates_.reset();
    replies_.reset();
    ktv_.reset();
    display_.reset();
  }

  std::unique_ptr<private_x_display> display_;
  std::string home_;
  std::unique_ptr<program_runner> ktv_;
  std::unique_ptr<oscdump> updates_, replies_;
};

int changes(const std::string& seen) { return seen.empty() ? 0 : static_cast<int>(seen.size()) - 1; }

// Row 0: the red picture and a wait of 1.5 s forward; row 1: the green one and 1.5 s back. The
// output alternates red and green.
TEST_F(sequence_run, a_two_row_auto_step_loop_alternates_its_pictures) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  const std::string text = playlist({trigger(0, 0, 1, true) + trigger(0, 1, 2, true),
                                     auto_step(1, 0, 1500, "Go forward") + auto_step(1, 1, 1500, "Go back")},
                                    2);
  std::string why;
  ASSERT_TRUE(start_and_play("sequence-loop", text, why)) << why;
  const std::string seen = watch_output(*ktv_, 60s, [](const std::string& s) {
    // Blacks between the pictures (a frame between clear and place) are left out of the count.
    std::string pictures;
    for (const char c : s) {
      if (c != 'k' && (pictures.empty() || pictures.back() != c)) pictures += c;
    }
    return changes(pictures) >= 4;
  });
  std::string pictures;
  for (const char c : seen) {
    if (c != 'k' && (pictures.empty() || pictures.back() != c)) pictures += c;
  }
  EXPECT_GE(changes(pictures), 4) << "seen: " << seen << "\n" << ktv_->stderr_text();
  EXPECT_EQ(pictures.find_first_not_of("rg"), std::string::npos) << seen;
}

// Row 0: the red picture (left on stage when later rows play) and a wait of 1 s forward; row 1: a
// 3 s fade of column 0 to black and a wait of 5 s forward; row 2: Go to Start with Play. The output
// goes from red through darker reds to black, then row 0 plays again and shows red.
TEST_F(sequence_run, a_fade_goes_to_black_and_go_to_start_plays_row_0_again) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  const std::string text =
      playlist({trigger(0, 0, 1, false) + fade(0, 1, 3000) + empty_cell(0, 2),
                auto_step(1, 0, 1000, "Go forward") + auto_step(1, 1, 5000, "Go forward") + go_to_start(1, 2)},
               3);
  std::string why;
  ASSERT_TRUE(start_and_play("sequence-fade", text, why)) << why;
  int dimmed = 0;
  const std::string seen =
      watch_output(*ktv_, 60s, [](const std::string& s) { return s.find("rkr") != std::string::npos; }, &dimmed);
  EXPECT_NE(seen.find("rkr"), std::string::npos) << "seen: " << seen << "\n" << ktv_->stderr_text();
  EXPECT_GT(dimmed, 0) << "the picture fades rather than vanishes";
  // After row 2 (the current cue then row 3), the play of row 0 makes row 1 current again.
  std::istringstream lines(read_file(updates_->file));
  bool past_row_2 = false, row_0_again = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("/ktv/playlist/playlistcontainer0/active_cue f 3") != std::string::npos) past_row_2 = true;
    if (past_row_2 && line.find("/ktv/playlist/playlistcontainer0/active_cue f 1") != std::string::npos) {
      row_0_again = true;
    }
  }
  EXPECT_TRUE(row_0_again) << read_file(updates_->file);
}

}  // namespace
}  // namespace ktv::test
