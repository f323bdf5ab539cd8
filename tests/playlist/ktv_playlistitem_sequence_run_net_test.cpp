// The real program started with a show archive (made with zip from a hand-written preload file of
// coloured pictures and a hand-written playlist) whose rows run the show by themselves once Play is
// sent over loopback OSC: a two-row Auto Step loop alternates its two pictures on the output
// window, and a Clip Fade takes the picture down to black before a Go to Start plays row 0 again.
// The output is read from screenshots, polled with generous limits. The test process first enters a
// network namespace that holds only the loopback interface.
#include "playlist_run_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <wx/image.h>

#include <algorithm>
#include <atomic>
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

std::string trigger(int column, int row, int preload, bool clear_on_end, const char* play_mode = "loop") {
  return "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"media\" PreloadIndex=\"" + std::to_string(preload) +
         "\" PreloadIndexString=\"\" PreloadTitleTextString=\"\" ClipPlayMode=\"" + play_mode +
         "\" ClipTriggerMode=\"manual\" RepeatPlayback=\"0\" ClearOnEnd=\"" + std::string(clear_on_end ? "1" : "0") +
         "\" StartDelay=\"0\" FadeInTime=\"0\" FadeOutTime=\"0\" RehearsalInTime=\"-33\" RehearsalOutTime=\"-33\"" +
         base(column, row, 1) + "/>";
}

// The step's cell is magenta when marked, so that the test finds it on the screen.
std::string auto_step(int column, int row, int delay_ms, const char* direction, bool marked = false) {
  return "<PlaylistItemAdvance FadeTargetTime=\"" + std::to_string(delay_ms) +
         "\" CondJumpAmount=\"1\" CondJumpName=\"\" CondJumpAmountString=\"\" CondBackforthToken=\"" + direction +
         "\"" + base(column, row, 3) + ">" +
         (marked ? "<CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor>" : "") + "</PlaylistItemAdvance>";
}

std::string fade(int column, int row, int time_ms) {
  return "<PlaylistItemFade FadeTargetTime=\"" + std::to_string(time_ms) +
         "\" FadeTargetValue=\"0.000000\" ClearAfterFade=\"0\"" + base(column, row, 2) + "/>";
}

std::string go_to_start(int column, int row) {
  return "<PlaylistItemGotoStart IssuePlayCommand=\"1\"" + base(column, row, 20) + "/>";
}

// Six seconds of red at 25 frames per second.
bool write_red_video(const std::string& path) {
  return std::system(
             ("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x64:r=25:d=6 -c:v mpeg4 -q:v 2 '" + path + "'")
                 .c_str()) == 0;
}

// The show archive: a red picture (or six seconds of red video) in preload 1 and a green picture in
// preload 2, and the playlist.
bool make_show(const std::string& home, const std::string& playlist_text, std::string& show, bool red_video) {
  for (const char* colour : {"red", "lime"}) {
    if (!write_colour_picture(home + "/" + colour + ".png", colour)) return false;
  }
  const std::string red = red_video ? home + "/red.avi" : home + "/red.png";
  if (red_video && !write_red_video(red)) return false;
  write_file(home + "/ktv_saved.ktvpreload", "<lumeranta_preload_file version=\"5006\">" + description(0, red, 7) +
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
  void SetUp() override { display_.open(); }
  // Starts the program with the show and sends Play; false (with the reason in why) when it does
  // not come up.
  bool start_and_play(const std::string& name, const std::string& playlist_text, std::string& why,
                      bool red_video = false) {
    home_ = fresh_folder(name);
    std::string show;
    if (!make_show(home_, playlist_text, show, red_video)) {
      why = "the show archive could not be made";
      return false;
    }
    ktv_ = std::make_unique<program_runner>("ktv", home_);
    write_file(ktv_->settings_folder() + "/config/config.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
               "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
               "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/></misc><out showoutwin=\"1\" "
               "posX=\"0\" posY=\"700\" sizeX=\"160\" "
               "sizeY=\"90\"/></windows><osc receive=\"1\" send=\"1\" sendingreply=\"1\"><master "
               "allow_file_loading=\"1\" allowed_senders=\"127.0.0.1\"/></osc></Configuration0>"
               "</LumerantaConfiguration20>\n");
    if (!ktv_->start_with_window("^Palcora 7", 30s, {show})) {
      why = "no main window: " + ktv_->stderr_text();
      return false;
    }
    if (!wait_until([&] { return ktv_->window_id("^Palcora Output$") != 0; }, 60s)) {
      why = "no output window: " + ktv_->stderr_text();
      return false;
    }
    updates_ = std::make_unique<oscdump>(ktv_->osc_port("sending"), home_ + "/updates.txt");
    replies_ = std::make_unique<oscdump>(ktv_->osc_port("sendingreply"), home_ + "/replies.txt");
    // Once the playlist answers "info" (asked again until it does) Play is sent once.
    const int port = ktv_->osc_port("receiving");
    if (!osc_info(port, *replies_).answers("/ktv/playlist", 30s)) {
      why = "the playlist does not answer: " + read_file(replies_->file) + ktv_->stderr_text();
      return false;
    }
    oscsend(port, "/ktv/playlist/play f 0");
    if (!wait_until([&] { return updates_->shows("/ktv/playlist/playlistcontainer0/active_cue f 1"); }, 60s)) {
      why = "row 0 did not play: " + read_file(updates_->file) + ktv_->stderr_text();
      return false;
    }
    return true;
  }
  void TearDown() override {
    if (ktv_) {
      EXPECT_TRUE(ktv_->terminate(20s).has_value());
      // The lines about a show the test had refused on purpose left out.
      std::istringstream lines(ktv_->stderr_text());
      std::string text;
      for (std::string line; std::getline(lines, line);)
        if (refused_show_.empty() || line.find(refused_show_) == std::string::npos) text += line + "\n";
      for (const char* code : {"PL001", "PL009", "LS002", "LS104", "LS106"}) {
        EXPECT_EQ(text.find(code), std::string::npos) << "the show loads: " << ktv_->stderr_text();
      }
    }
    updates_.reset();
    replies_.reset();
    ktv_.reset();
  }

  net_run_display display_;
  std::string home_;
  std::string refused_show_;  // a show the test has refused on purpose
  std::unique_ptr<program_runner> ktv_;
  std::unique_ptr<oscdump> updates_, replies_;
};

int changes(const std::string& seen) { return seen.empty() ? 0 : static_cast<int>(seen.size()) - 1; }

// Row 0: the red picture and a wait of 1.5 s forward; row 1: the green one and 1.5 s back. The
// output alternates red and green.
TEST_F(sequence_run, a_two_row_auto_step_loop_alternates_its_pictures) {
  const std::string text = playlist_file_of({trigger(0, 0, 1, true) + trigger(0, 1, 2, true),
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
  const std::string text =
      playlist_file_of({trigger(0, 0, 1, false) + fade(0, 1, 3000) + empty_cell(0, 2),
                        auto_step(1, 0, 1000, "Go forward") + auto_step(1, 1, 5000, "Go forward") + go_to_start(1, 2)},
                       3);
  std::string why;
  ASSERT_TRUE(start_and_play("sequence-fade", text, why)) << why;
  int dimmed = 0;
  const std::string seen = watch_output(
      *ktv_, 60s, [](const std::string& s) { return s.find("rkr") != std::string::npos; }, &dimmed);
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

// Row 0: six seconds of red video played once, "Clear on end" ticked, and a row below it. When the
// clip ends its layer is cleared: the output goes black and stays black.
TEST_F(sequence_run, a_clip_with_clear_on_end_leaves_the_output_black_after_it) {
  const std::string text = playlist_file_of({trigger(0, 0, 1, true, "oneshot") + empty_cell(0, 1)}, 2);
  std::string why;
  ASSERT_TRUE(start_and_play("sequence-clear-on-end", text, why, true)) << why;
  const std::string seen =
      watch_output(*ktv_, 40s, [](const std::string& s) { return s.find("rk") != std::string::npos; });
  ASSERT_NE(seen.find("rk"), std::string::npos) << "seen: " << seen << "\n" << ktv_->stderr_text();
  EXPECT_EQ(watch_output(*ktv_, 3s, [](const std::string&) { return false; }), "k")
      << "the clip's last frame stays off";
}

// Row 0: the red picture and an Auto Step that goes on to row 1 (the green picture) after 30 s. While
// it waits, the operator clears the playlist (Playlist > Clear Playlist): nothing plays, also past
// the time the step would have gone on, and the output never shows the green picture.
TEST_F(sequence_run, a_playlist_cleared_while_its_auto_step_waits_plays_nothing) {
  constexpr auto kStep = 30s;
  const std::string text = playlist_file_of({trigger(0, 0, 1, false) + trigger(0, 1, 2, false),
                                             auto_step(1, 0, 30000, "Go forward", true) + empty_cell(1, 1)},
                                            2);
  std::string why;
  ASSERT_TRUE(start_and_play("sequence-cleared-step", text, why)) << why;
  const auto played = std::chrono::steady_clock::now();
  main_window win;
  ASSERT_TRUE(find_main_window(*ktv_, win));
  oscsend(ktv_->osc_port("receiving"), "/ktv/editor f 1");  // the Playlist tab
  t_rect step;
  ASSERT_TRUE(wait_until([&] { return !(step = magenta_cells(win.grab())).empty(); }, 30s)) << "the step's cell shows";
  const int cx = (step.x1 + step.x2) / 2, cy = (step.y1 + step.y2) / 2;
  // "Clear Playlist", the fifth entry of the Playlist menu: the step's cell turns into a grey empty
  // one, where a waiting step pulses.
  ASSERT_TRUE(choose_menu_entry(win, 3, 5));
  ASSERT_TRUE(wait_until(
      [&] {
        const wxImage shot = win.grab();
        const int r = shot.GetRed(cx, cy), g = shot.GetGreen(cx, cy), b = shot.GetBlue(cx, cy);
        return std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 60 && r < 160;
      },
      30s))
      << "the playlist was cleared";
  // The step was still waiting when the playlist was cleared: row 1 had not played.
  ASSERT_FALSE(updates_->shows("/ktv/playlist/playlistcontainer0/active_cue f 2"))
      << "the step went on before the playlist was cleared\n"
      << read_file(updates_->file);
  // The output is watched until well past the time the step would have gone on.
  const auto watched = std::chrono::steady_clock::now() - played;
  const auto rest = std::chrono::duration_cast<std::chrono::seconds>(kStep - watched) + 10s;
  const std::string seen = watch_output(*ktv_, std::max<std::chrono::seconds>(rest, 10s),
                                        [](const std::string& s) { return s.find('g') != std::string::npos; });
  EXPECT_EQ(seen.find('g'), std::string::npos) << "row 1 played: " << seen;
  EXPECT_FALSE(updates_->shows("/ktv/playlist/playlistcontainer0/active_cue f 2")) << read_file(updates_->file);
}

// A running show (row 0 played, its Auto Step waiting a minute) flooded with OSC from one sender:
// unknown addresses, unknown commands and bad packets as fast as the socket takes them, and in its
// midst a show load that is refused (a damaged archive) and a fader value. The show stays
// responsive: "info" is answered with the newest fader value (sent again with each ask, as the
// flooded socket drops what does not fit), the frames go on, the cue stays where it was and the
// picture stays on the output. That dispatch and replies are bounded per frame is tested
// in-process.
TEST_F(sequence_run, an_osc_flood_and_a_refused_show_load_leave_the_show_answering_and_the_cue_alone) {
  const std::string text = playlist_file_of(
      {trigger(0, 0, 1, false) + empty_cell(0, 1), auto_step(1, 0, 60000, "Go forward") + empty_cell(1, 1)}, 2);
  std::string why;
  ASSERT_TRUE(start_and_play("sequence-osc-flood", text, why)) << why;
  ASSERT_TRUE(wait_until([&] { return !live_signs(replies_->text()).empty(); }, 30s)) << read_file(replies_->file);

  const auto packet = [](const char* address, const char* word) {
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage(address) << word << osc::EndMessage;
    return std::string(p.Data(), p.Size());
  };
  const std::vector<std::string> flood{packet("/ktv/nothing/here", "x"), packet("/ktv/playlist", "nothing"),
                                       std::string("/bad\0\0\0,s\0\0", 11), packet("/ktv/track/99/opacity", "y")};
  const int port = ktv_->osc_port("receiving");
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  loopback_socket sender;
  std::thread flooding([&] {
    for (size_t i = 0; !stop; ++i) {
      const std::string& p = flood[i % flood.size()];
      sender.send_to(static_cast<uint16_t>(port), p.data(), p.size());
      ++sent;
    }
  });
  const std::string damaged = refused_show_ = home_ + "/damaged.ktv";
  write_file(damaged, "PK\x03\x04 not an archive");
  ASSERT_TRUE(wait_until([&] { return sent.load() >= 10000; }, 60s));
  oscsend(port, "/ktv/master/load_showfile s " + damaged);
  oscsend(port, "/ktv/track/1/Fader f 0.4");
  osc_info info(port, *replies_);
  const bool fader_read =
      info.reads("/ktv/track/1/Fader", 0.9, 60s, 1e-3, [&] { oscsend(port, "/ktv/track/1/Fader f 0.9"); });
  const size_t signs = live_signs(replies_->text()).size();
  const bool frames_went_on = wait_until(
      [&] {
        const auto now = live_signs(replies_->text());
        return now.size() >= signs + 2 && now.back().second > now[signs].second;
      },
      60s);
  stop = true;
  flooding.join();
  EXPECT_TRUE(fader_read) << "the newest fader value arrives and info answers it amid the flood\n"
                          << read_file(replies_->file);
  EXPECT_TRUE(frames_went_on) << "frames go on during the flood\n" << read_file(replies_->file);
  EXPECT_TRUE(ktv_->running());
  EXPECT_FALSE(updates_->shows("/ktv/playlist/playlistcontainer0/active_cue f 2")) << "the cue stays on row 1";
  // The fader up again: the red picture is still on the output.
  EXPECT_TRUE(info.reads("/ktv/track/1/Fader", 1.0, 30s, 1e-3, [&] { oscsend(port, "/ktv/track/1/Fader f 1"); }));
  EXPECT_TRUE(wait_until([&] { return output_colour(*ktv_).r > 200; }, 30s)) << "the red picture stays on the output";
  EXPECT_TRUE(wait_until([&] { return ktv_->stderr_text().find(damaged) != std::string::npos; }, 60s))
      << "the refused show is reported\n"
      << ktv_->stderr_text();
}

}  // namespace
}  // namespace ktv::test
