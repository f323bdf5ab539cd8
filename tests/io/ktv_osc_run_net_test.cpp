// The real program driven over OSC on loopback, with oscdump listening on the reply port: the
// "info" reply, a keyboard line moved by "/ktv/io/simulate" and by a typed key, and answers after a
// burst of bad packets. The whole test process first enters a network namespace of its own that
// holds only the loopback interface, so neither the program nor the test can reach any other host.
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

extern char** environ;

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

void send_datagram(int fd, int port, const std::string& bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

TEST(osc_run, the_program_answers_drives_keyboard_lines_and_survives_bad_packets) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // Keys are typed: the program gets a display of its own, where no other program takes the focus.
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("osc-run");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"1\"/></osc>"
                                 "<keyboardmappings currentconfig=\"0\"><config0>"
                                 "<iomapline keyA=\"0\" keyB=\"340\" receiver=\"/ktv/javascript\" delta=\"0\" "
                                 "time=\"0\" type=\"1\"/>"
                                 "</config0></keyboardmappings>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);

  // "info" with an id string answers with the widget's value; asked again until it reads the value
  // (the program may not listen yet, and IO events reach widgets in the frame after their message).
  osc_info info(port, replies);
  const auto reads = [&](double expected) { return info.reads("/ktv/javascript", expected, 30s); };
  EXPECT_TRUE(reads(0)) << replies.text() << ktv.stderr_text();

  // An event text through OSC moves the keyboard line's widget.
  oscsend(port, "/ktv/io/simulate s \"keyboard (f1) 1\"");
  EXPECT_TRUE(reads(1)) << replies.text();

  // A typed F1: press and release pass 1 and then 0 through the line.
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  ASSERT_NE(window, 0u);
  // On the test's own display nothing else takes the focus.
  run_xdotool("windowfocus --sync " + std::to_string(window));
  run_xdotool("key --delay 40 F1");
  EXPECT_TRUE(reads(0)) << replies.text();

  // A burst of bad packets: each is dropped, the program answers and keeps drawing frames.
  {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    for (int i = 0; i < 300; ++i) {
      send_datagram(fd, port,
                    std::string("/ktv/javascript\0", 16) + ",fs\0" + std::string(static_cast<size_t>(i % 7), 'x'));
    }
    ::close(fd);
  }
  oscsend(port, "/ktv/io/simulate s \"keyboard (f1) 1\"");
  EXPECT_TRUE(reads(1)) << ktv.stderr_text();
  const size_t signs = live_signs(replies.text()).size();
  ASSERT_TRUE(wait_until([&] { return live_signs(replies.text()).size() >= signs + 2; }, 20s));
  const auto frames = live_signs(replies.text());
  EXPECT_GT(frames.back().second, frames[frames.size() - 2].second) << "frames go on after the burst";
  EXPECT_NE(ktv.stderr_text().find("IO024: OSC packet from 127.0.0.1:"), std::string::npos) << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

TEST(osc_run, a_number_sent_to_a_track_fader_appears_in_the_state_updates) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("osc-track-state");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml", quiet_settings_file("<osc receive=\"1\" send=\"1\"/>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  oscdump updates(ktv.osc_port("sending"), home + "/updates.txt");
  ASSERT_GT(updates.pid, 0);
  const int port = ktv.osc_port("receiving");
  // Sent again until it shows: the program may not listen yet.
  const auto shows = [&](const std::string& entry) { return updates.text().find(entry) != std::string::npos; };
  EXPECT_TRUE(wait_until(
      [&] {
        oscsend(port, "/ktv/track/2 f 0.25");
        return wait_until([&] { return shows("/ktv/track/2/ f 0.25"); }, 1s);
      },
      30s))
      << updates.text() << ktv.stderr_text();
  // The selection of the track manager travels with it, and another value follows.
  EXPECT_TRUE(shows("/ktv/trackmanager f")) << updates.text();
  oscsend(port, "/ktv/track/1 f 0.5");
  EXPECT_TRUE(wait_until([&] { return shows("/ktv/track/1/ f 0.5"); }, 10s)) << updates.text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

TEST(osc_run, the_runner_writes_loopback_targets_and_refuses_any_other) {
  for (const char* address : {"10.0.0.2", "192.168.0.255", "localhost"}) {
    const std::string home = fresh_folder("osc-refuse");
    program_runner ktv("ktv", home);
    write_file(ktv.settings_folder() + "/config/config.xml",
               std::string("<LumerantaConfiguration20><Configuration0><osc><broadcast address=\"") + address +
                   "\"/></osc></Configuration0></LumerantaConfiguration20>");
    EXPECT_FALSE(ktv.start()) << address;
    EXPECT_EQ(ktv.pid(), -1) << address;
  }
}

}  // namespace
}  // namespace ktv::test
