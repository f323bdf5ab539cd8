// The real program with the TCP text port, the timer and the time warp, on loopback only: a line
// sent with nc is answered over OSC, an "hourly" line fires on the hour of a faked clock, and the
// Playlist menu's keys start and stop a time warp.
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// A keyboard line puts /ktv/javascript at 1 ("keyboard (f1) 1"); the timer lines put it back to 0.
// The editor shows the playlist tab.
std::string settings(int tcp_port, const std::string& timer_lines) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
             "<windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/></misc></windows>") +
         "<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
         "<io><tcpgeneric tcpgeneric_open=\"1\" tcpgeneric_port=\"" +
         std::to_string(tcp_port) +
         "\" tcpgeneric_listen_address=\"127.0.0.1\"/></io>"
         "<keyboardmappings currentconfig=\"0\"><config0>"
         "<iomapline keyA=\"0\" keyB=\"340\" receiver=\"/ktv/javascript\" delta=\"0\" time=\"0\" type=\"1\"/>"
         "</config0></keyboardmappings>"
         "<timermappings currentconfig=\"0\"><config0>" +
         timer_lines + "</config0></timermappings></Configuration0></LumerantaConfiguration20>\n";
}

std::string timer_line(int id) {
  return "<iomapline keyA=\"0\" keyB=\"" + std::to_string(id) +
         "\" receiver=\"/ktv/javascript\" delta=\"0\" time=\"0\" type=\"1\"/>";
}

class io_run : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.open()) return;
    home_ = fresh_folder("io-run");
    ktv_ = std::make_unique<program_runner>("ktv", home_);
  }
  void start() {
    ASSERT_TRUE(ktv_->start_with_window("^Palcora 7", 30s)) << ktv_->stderr_text();
    listen();
    ASSERT_GT(replies_->pid, 0);
    // Answered once the program listens.
    ASSERT_TRUE(reads(0)) << replies_->text() << ktv_->stderr_text();
  }
  // oscdump on the reply port of the started program.
  void listen() {
    port_ = ktv_->osc_port("receiving");
    replies_ = std::make_unique<oscdump>(ktv_->osc_port("sendingreply"), home_ + "/replies.txt");
    info_ = std::make_unique<osc_info>(port_, *replies_);
  }
  // /ktv/javascript reads the value (asked again until it does, or the time is up).
  bool reads(double expected, std::chrono::milliseconds within = 30s) {
    return info_->reads("/ktv/javascript", expected, within);
  }
  void set_one() {
    oscsend(port_, "/ktv/io/simulate s \"keyboard (f1) 1\"");
    ASSERT_TRUE(reads(1)) << replies_->text() << ktv_->stderr_text();
  }
  net_run_display display_;
  std::string home_;
  std::unique_ptr<program_runner> ktv_;
  std::unique_ptr<oscdump> replies_;
  std::unique_ptr<osc_info> info_;
  int port_ = 0;
};

TEST_F(io_run, a_tcp_line_is_answered_over_osc) {
  const uint16_t tcp = free_tcp_port();
  write_file(ktv_->settings_folder() + "/config/config.xml", settings(tcp, ""));
  start();
  const std::string command =
      "printf '/ktv/javascript MSGID900 info\\r\\n/ktv/javascript MSGID901 info\\r\\n' | "
      "nc -N 127.0.0.1 " +
      std::to_string(tcp);
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(wait_until([&] { return replies_->replied_value("MSGID900") >= 0; }, 10s)) << replies_->text();
  EXPECT_TRUE(wait_until([&] { return replies_->replied_value("MSGID901") >= 0; }, 10s))
      << "two lines in one segment are two messages\n"
      << replies_->text();
  EXPECT_TRUE(ktv_->terminate(20s).has_value());
}

TEST_F(io_run, an_hourly_line_fires_on_the_hour_of_a_faked_clock) {
  const char* library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "faketime is not installed";
  write_file(ktv_->settings_folder() + "/config/config.xml", settings(free_tcp_port(), timer_line(2)));
  // The wall clock starts 20 s before a full hour (the real one is, all but always, far away); the
  // frame timer's steady clock stays real.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_min = 59;
  local.tm_sec = 40;
  char start_at[64];
  std::strftime(start_at, sizeof start_at, "@%Y-%m-%d %H:%M:%S", &local);
  ktv_->set_environment("LD_PRELOAD", library);
  ktv_->set_environment("FAKETIME", start_at);
  ktv_->set_environment("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  start();
  set_one();
  // Until the faked clock reaches the hour, the value stays; then the line sets it back.
  EXPECT_TRUE(reads(0, 60s)) << replies_->text() << ktv_->stderr_text();
  EXPECT_TRUE(ktv_->terminate(20s).has_value());
}

TEST_F(io_run, ctrl_t_starts_a_time_warp_and_ctrl_shift_t_ends_it) {
  write_file(ktv_->settings_folder() + "/config/config.xml", settings(free_tcp_port(), timer_line(10)));
  start();
  main_window window;
  ASSERT_TRUE(find_main_window(*ktv_, window));
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  // Where the window changes within a second and a half (nothing, or the warped time ticking).
  const auto ticking = [&] {
    const wxImage a = window.grab();
    std::this_thread::sleep_for(1500ms);
    const wxImage b = window.grab();
    return changed(a, b, 0, 0, window.width, window.height);
  };
  // A clock of the window's own may tick in some rows (wider at a new minute); other rows stay. On a
  // busy machine the panels may still be drawing their first frames: the measure starts once a span
  // changes no more than a band of the window. Two spans, so that a clock that starts late is
  // counted too.
  t_rect idle;
  ASSERT_TRUE(wait_until(
      [&] {
        idle = ticking();
        return idle.empty() || idle.y2 - idle.y1 < window.height / 4;
      },
      30s))
      << "the window settles";
  if (const t_rect more = ticking(); !more.empty()) {
    idle.add(more.x1, more.y1);
    idle.add(more.x2, more.y2);
  }
  const auto within_idle = [&](const t_rect& r) {
    return r.empty() || (!idle.empty() && r.y1 >= idle.y1 && r.y2 <= idle.y2);
  };
  // "warp start" puts the value back to 0, and the playlist shows the warped time running on.
  set_one();
  run_xdotool("key --delay 40 ctrl+t");
  EXPECT_TRUE(reads(0, 10s)) << "Run Time Warp\n" << ktv_->stderr_text();
  EXPECT_TRUE(wait_until([&] { return !within_idle(ticking()); }, 15s)) << "the warped time runs in the playlist";
  // Stopped with Ctrl+Shift+T, the next Ctrl+T starts a new warp (on a running one it would stop it).
  set_one();
  run_xdotool("key --delay 40 ctrl+shift+t");
  // Once stopped, a span of a second and a half shows it standing still.
  EXPECT_TRUE(wait_until([&] { return within_idle(ticking()); }, 15s)) << "the warped time no longer runs";
  run_xdotool("key --delay 40 ctrl+t");
  EXPECT_TRUE(reads(0, 10s)) << "Stop Time Warp, then Run Time Warp\n" << ktv_->stderr_text();
  EXPECT_TRUE(ktv_->terminate(20s).has_value());
}

// A show whose playlist has a time-code cue on row 3 ("00:00:10:00" in its row comment): time code
// sent as "/ktv/midi" words reaches it and it plays, which the state updates show.
TEST_F(io_run, midi_time_code_over_osc_fires_a_time_code_cue) {
  std::string cells, rows;
  for (int r = 0; r < 5; ++r) {
    cells += "<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"" + std::to_string(r) + "\" Type=\"0\"/>";
    rows += std::string("<PlaylistContainerRowComment RowComment=\"") +
            (r == 2 ? "00:00:10:00" : std::to_string(r + 1)) + "\" RowColor=\"0.450000 0.450000 0.450000 1.000000\"/>";
  }
  write_file(home_ + "/ktv_saved.ktvplaylist",
             "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>"
             "<PlaylistContainerCol>" +
                 cells + "</PlaylistContainerCol>" + rows +
                 "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  ASSERT_EQ(std::system(("cd '" + home_ + "' && zip -q show.ktv ktv_saved.ktvplaylist").c_str()), 0);
  write_file(ktv_->settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" send=\"1\" sendingreply=\"1\">"
                                 "<sendingreply sendlivesign=\"0\"/></osc>"));
  ASSERT_TRUE(ktv_->start_with_window("^Palcora 7", 30s, {home_ + "/show.ktv"})) << ktv_->stderr_text();
  listen();
  oscdump updates(ktv_->osc_port("sending"), home_ + "/updates.txt");
  ASSERT_TRUE(reads(0)) << ktv_->stderr_text();
  // 00:00:10:05 at 25 fps: word i holds the data bytes of quarter-frame pieces 2i+1 and 2i.
  const auto words = [](int seconds) {
    const int data[8] = {0x05, 0x10, 0x20 | (seconds & 15), 0x30 | (seconds >> 4), 0x40, 0x50, 0x60, 0x72};
    std::string text = "/ktv/midi iiii";
    for (int i = 0; i < 4; ++i) text += " " + std::to_string(data[2 * i + 1] << 24 | data[2 * i] << 8);
    return text;
  };
  oscsend(port_, words(5));
  EXPECT_FALSE(wait_until([&] { return updates.shows("/ktv/playlist/playlistcontainer0/active_cue f 3"); }, 2s))
      << "before its time the cue waits";
  oscsend(port_, words(10));
  EXPECT_TRUE(wait_until([&] { return updates.shows("/ktv/playlist/playlistcontainer0/active_cue f 3"); }, 20s))
      << read_file(updates.file) << ktv_->stderr_text();
  EXPECT_TRUE(ktv_->terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
