// The real program under input floods, on loopback: a TUIO tracker, an sACN source, an Art-Net console
// moving two universes of 512 channels and a TCP text client each send as fast as they can (the
// tests' flood peer, tests/fixtures/flood_peer.py). While a flood runs, the output keeps drawing
// (the live sign's count of frames goes on) and "info" asked by another sender is answered; once it
// stops, the mapped fader shows the newest value the flood sent and "info" is answered again. A state
// protocol keeps only the newest value of a channel or touch, so no event waits and no
// "IO012: Event flooding" is logged. The whole test process first enters a network namespace of its
// own that holds only the loopback interface.
// At scale: 200 senders flooding OSC leave every "info" of one controller answered, and 64 TCP
// clients that trickle bare line feeds leave a 65th served or told "busy", never waiting unanswered.
#include "io/ktv_tcpgeneric.h"
#include "protocols/dmx_peer.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// One flood: the settings that open its input, the mapping that binds what it moves to the first
// track's fader, the peer's command and the fader's value once the flood's final state arrived.
struct t_flood {
  const char* name;
  std::string settings;
  std::string mappings;
  std::vector<std::string> peer;  // "{port}" stands for the input's port
  double final_value;
  bool state = true;  // the input carries a state: only its newest value counts
};

// gtest names a failing case by this.
void PrintTo(const t_flood& flood, std::ostream* os) { *os << flood.name; }

std::string mapping(const char* device, int keyA, int keyB) {
  return std::string("<") + device + "mappings currentconfig=\"0\"><config0><iomapline keyA=\"" + std::to_string(keyA) +
         "\" keyB=\"" + std::to_string(keyB) +
         "\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/></config0></" + device + "mappings>";
}

class floods_run : public ::testing::TestWithParam<t_flood> {};

TEST_P(floods_run, the_output_keeps_drawing_info_is_answered_and_the_newest_value_arrives) {
  const t_flood& flood = GetParam();
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder(std::string("flood-") + flood.name);
  program_runner ktv("ktv", home);
  const int tcp_port = free_tcp_port();
  std::string settings = flood.settings;
  for (size_t at; (at = settings.find("{tcp}")) != std::string::npos;)
    settings.replace(at, 5, std::to_string(tcp_port));
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"1\"/></osc>" +
                                 settings + flood.mappings));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 60s)) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  osc_info info(ktv, replies);
  ASSERT_TRUE(info.answers("/ktv/track/1/Fader", 60s)) << replies.text() << ktv.stderr_text();

  std::vector<std::string> arguments = flood.peer;
  for (std::string& a : arguments) {
    if (a == "{port}") a = std::to_string(flood.name == std::string("tuio") ? ktv.osc_port("receiving") : tcp_port);
  }
  dmx_peer_process peer(home + "/flood.txt", arguments, flood_peer_path());
  ASSERT_TRUE(wait_until([&] { return peer.shows("flooding"); }, 30s)) << peer.text();

  // During the flood (it lasts long enough for a slow machine, and is still running afterwards).
  EXPECT_TRUE(info.answers("/ktv/track/1/Fader", 90s)) << replies.text() << ktv.stderr_text();
  const size_t signs = live_signs(replies.text()).size();
  EXPECT_TRUE(wait_until([&] { return live_signs(replies.text()).size() >= signs + 2; }, 90s)) << replies.text();
  const auto frames = live_signs(replies.text());
  ASSERT_GE(frames.size(), 2u);
  EXPECT_GT(frames.back().second, frames[frames.size() - 2].second) << "the output draws on during the flood";
  EXPECT_FALSE(peer.shows("stopped")) << "the flood ended before the program was seen answering";

  // After it: the final state it sent is what the fader shows.
  peer.finish();
  ASSERT_TRUE(peer.shows("stopped")) << peer.text();
  EXPECT_TRUE(info.reads("/ktv/track/1/Fader", flood.final_value, 90s, 1e-3)) << replies.text() << ktv.stderr_text();
  if (flood.state) {
    EXPECT_EQ(ktv.stderr_text().find("IO012: Event flooding"), std::string::npos)
        << "state inputs keep the newest value";
  }
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

TEST(floods_at_scale_run, two_hundred_flooding_senders_leave_every_info_of_a_controller_answered) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("flood-many-senders");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"1\"/></osc>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 60s)) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  const int port = ktv.osc_port("receiving");
  osc_info first(ktv, replies);
  ASSERT_TRUE(first.answers("/ktv/track/1/Fader", 60s)) << replies.text() << ktv.stderr_text();

  // 20000 messages a second, 100 from each sender: far more than a show takes (a few hundred a frame),
  // and few enough that the system's socket buffer keeps them on a machine busy with other work (past
  // it the system drops datagrams, whoever sent them, before the program sees them; the benchmark
  // floods without a limit).
  dmx_peer_process peer(home + "/flood.txt",
                        {"osc", std::to_string(port), "240", "200", "/ktv/track/1/Fader", "0.3", "20000"},
                        flood_peer_path());
  ASSERT_TRUE(wait_until([&] { return peer.shows("flooding"); }, 30s)) << peer.text();
  // The controller: one socket of its own, asking one "info" after the other during the flood.
  loopback_socket controller;
  const int asks = 20;
  int answered = 0;
  for (int i = 0; i < asks; ++i) {
    const std::string id = "MSGID" + std::to_string(700 + i);
    char buffer[128];
    osc::OutboundPacketStream message(buffer, sizeof buffer);
    message << osc::BeginMessage("/ktv/track/2/Fader") << id.c_str() << "info" << osc::EndMessage;
    controller.send_to(static_cast<uint16_t>(port), message.Data(), message.Size());
    answered += wait_until([&] { return replies.shows("\"" + id + "\""); }, 30s);
  }
  EXPECT_EQ(answered, asks) << read_file("/proc/net/snmp") << ktv.stderr_text();
  const size_t signs = live_signs(replies.text()).size();
  EXPECT_TRUE(wait_until([&] { return live_signs(replies.text()).size() >= signs + 2; }, 90s)) << replies.text();
  EXPECT_FALSE(peer.shows("stopped")) << "the flood ended before the controller was done";
  const auto frames = live_signs(replies.text());
  ASSERT_GE(frames.size(), 2u) << replies.text();
  EXPECT_GT(frames.back().second, frames[frames.size() - 2].second) << "the output draws on during the flood";
  peer.finish();
  EXPECT_TRUE(first.reads("/ktv/track/1/Fader", 0.3, 90s, 1e-3)) << "the last value sent arrives";
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

TEST(floods_at_scale_run, sixty_four_trickling_tcp_clients_leave_a_newcomer_served_or_told_busy) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("tcp-trickle");
  program_runner ktv("ktv", home);
  const int tcp_port = free_tcp_port();
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"/><io><tcpgeneric tcpgeneric_open=\"1\" "
                                 "tcpgeneric_port=\"" +
                                 std::to_string(tcp_port) + "\"/></io>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 60s)) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  osc_info info(ktv, replies);
  ASSERT_TRUE(info.answers("/ktv/track/1/Fader", 60s)) << replies.text() << ktv.stderr_text();

  // Every place taken by a client that sends a line feed every two seconds and nothing else.
  dmx_peer_process peer(home + "/trickle.txt", {"trickle", std::to_string(tcp_port), "240", "64", "2"},
                        flood_peer_path());
  ASSERT_TRUE(wait_until([&] { return peer.shows("trickling 64"); }, 60s)) << peer.text();
  // The newcomer sends a line and then waits for the port's answer: "busy" and the end, or its line
  // taken (it is served when a place is free).
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(tcp_port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  const std::string line = "/ktv/track/1/Fader 0.7\n";
  ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  std::string told;
  bool closed = false;
  const bool answered = wait_until(
      [&] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
          char buffer[256];
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n > 0) told.append(buffer, static_cast<size_t>(n));
          closed = n <= 0;
        }
        return closed || info.ask("/ktv/track/1/Fader") == 0.7;
      },
      30s);
  ::close(fd);
  EXPECT_TRUE(answered) << "the newcomer waited with no sign" << ktv.stderr_text();
  if (closed) EXPECT_EQ(told, ktv_tcpgeneric::kBusyLine) << "refused in one line";
  EXPECT_FALSE(peer.shows("closed")) << "the trickle ran throughout: " << peer.text();
  peer.finish();
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

const char* const kArtnet =
    "<io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" universe_count=\"2\"/></dmx></io>";
const char* const kSacn =
    "<io><dmx><sacn sacn_open=\"1\" networkinterface=\"127.0.0.1\" sacn_universe_mapping=\"7;1\"/></dmx></io>";

INSTANTIATE_TEST_SUITE_P(
    inputs, floods_run,
    ::testing::Values(
        // 20 touches; the y of the first one is mapped.
        t_flood{"tuio", "", mapping("tuio", 0, 1), {"tuio", "{port}", "240", "0.25", "0.75"}, 0.75},
        // Every level of universe 7 moving; channel 1 ends at 51.
        t_flood{"sacn", kSacn, mapping("dmx", 0, 1), {"sacn", "7", "240", "1=51"}, 0.2},
        // Two universes of 512 moving levels; universe 2, channel 512 ends at 102.
        t_flood{"artnet", kArtnet, mapping("dmx", 1, 512), {"artnet", "6454", "240", "2", "2:512=102"}, 0.4},
        // Lines to the fader on one connection, the last one 0.6.
        t_flood{"tcp",
                "<io><tcpgeneric tcpgeneric_open=\"1\" tcpgeneric_port=\"{tcp}\"/></io>",
                "",
                {"tcp", "{port}", "240", "/ktv/track/1/Fader", "0.6"},
                0.6,
                false}),
    [](const ::testing::TestParamInfo<t_flood>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ktv::test
