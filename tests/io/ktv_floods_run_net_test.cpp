// The real program under input floods, on loopback: a TUIO tracker, an sACN source, an Art-Net console
// moving two universes of 512 channels and a TCP text client each send as fast as they can (the
// tests' flood peer, tests/fixtures/flood_peer.py). While a flood runs, the output keeps drawing
// (the live sign's count of frames goes on) and "info" asked by another sender is answered; once it
// stops, the mapped fader shows the newest value the flood sent and "info" is answered again. A state
// protocol keeps only the newest value of a channel or touch, so no event waits and no
// "IO012: Event flooding" is logged. The whole test process first enters a network namespace of its
// own that holds only the loopback interface.
#include "protocols/dmx_peer.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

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
