// sACN on loopback multicast against the tests' python peer (dmx_peer.py): two sources of different
// priority on one universe give the merged levels, a silent source expires, a lone source that is
// lost leaves its levels held, universe discovery fills the source table, and malformed packets are
// dropped with a counted notice. The process
// enters a network namespace of its own first (the receiver takes the protocol's port 5568).
#include "protocols/dmx_peer.h"
#include "protocols/dmx_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"

#include <cstdio>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

class sacn_net : public dmx_test {
 protected:
  void SetUp() override {
    if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
    dmx_test::SetUp();
    config()->set_bool("/io/dmx/sacn/", "sacn_open", true);
    config()->set_string("/io/dmx/sacn/", "networkinterface", "127.0.0.1");
  }
  // The input levels of channels 1..3 of universe index u.
  static std::vector<int> first_three(ktv_iodmx& device, int u) {
    const t_dmx_levels l = device.input_levels(u);
    return {l[0], l[1], l[2]};
  }
};

TEST_F(sacn_net, two_sources_merge_by_priority_and_the_silent_one_expires) {
  config()->set_string("/io/dmx/sacn/", "sacn_universe_mapping", "7;2;7;9");  // 9 is no device universe
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.sacn_open()) << testing::PrintToString(log.notices());
  EXPECT_TRUE(log.contains("sACN open:Success"));
  EXPECT_TRUE(log.contains("sACN receive: listen on universe (KTV)/(sACN)2/7"));
  value_widget fader("/ktv/test/fader");
  set_lines(device, R"(<iomapline keyA="1" keyB="3" receiver="/ktv/test/fader" type="1"/>)");
  const std::string folder = fresh_folder("sacn-merge");
  // The high source sends addresses 2 and 3 only (per-address priority), the low one all three.
  auto high = std::make_unique<dmx_peer_process>(
      folder + "/high.txt",
      std::vector<std::string>{"sacn-send", "7", "150", "0102030405060708090a0b0c0d0e0f10", "High", "1=10,2=20,3=30",
                               "30", "--pap", "2=150,3=150", "--discovery"});
  dmx_peer_process low(folder + "/low.txt",
                       {"sacn-send", "7", "100", "1112131415161718191a1b1c1d1e1f20", "Low", "1=200,2=210,3=220", "30"});
  EXPECT_TRUE(wait_until(
      [&] {
        return first_three(device, 1) == std::vector<int>{200, 20, 30};
      },
      10s))
      << testing::PrintToString(first_three(device, 1));
  EXPECT_TRUE(wait_until(
      [&] {
        frame();
        return !fader.from_io.empty() && fader.from_io.back() == 30.0f / 255.0f;
      },
      10s));
  wxLog::FlushActive();
  EXPECT_TRUE(log.contains("sACN source added, name High count:1")) << testing::PrintToString(log.notices());
  // The high source falls silent: after the source timeout the low one has every address.
  high.reset();
  EXPECT_TRUE(wait_until(
      [&] {
        return first_three(device, 1) == std::vector<int>{200, 210, 220};
      },
      10s))
      << testing::PrintToString(first_three(device, 1));
  EXPECT_TRUE(wait_until(
      [&] {
        frame();
        return fader.from_io.back() == 220.0f / 255.0f;
      },
      10s));
}

// A desk that is closed (its stream ends) or goes silent (restarted, cable out) leaves the levels as
// they were, with one notice naming it; the show does not black out.
TEST_F(sacn_net, a_lone_source_that_is_lost_leaves_its_levels_held) {
  config()->set_string("/io/dmx/sacn/", "sacn_universe_mapping", "7;2");
  const std::string folder = fresh_folder("sacn-lost");
  for (const bool terminates : {true, false}) {
    SCOPED_TRACE(terminates ? "stream terminated" : "silent");
    log_capture log;
    ktv_iodmx device;
    ASSERT_TRUE(device.sacn_open()) << testing::PrintToString(log.notices());
    value_widget fader("/ktv/test/fader");
    set_lines(device, R"(<iomapline keyA="1" keyB="3" receiver="/ktv/test/fader" type="1"/>)");
    std::vector<std::string> arguments = {"sacn-send",      "7", "100", "0102030405060708090a0b0c0d0e0f10", "Desk",
                                          "1=10,2=20,3=30", "60"};
    if (terminates) arguments.push_back("--terminate");
    dmx_peer_process desk(folder + "/desk.txt", arguments);
    ASSERT_TRUE(wait_until(
        [&] {
          frame();
          return !fader.from_io.empty() && fader.from_io.back() == 30.0f / 255.0f;
        },
        10s));
    desk.finish();
    const std::string lost = std::string("IO036: sACN source \"Desk\" (127.0.0.1:");
    const std::string why = terminates ? ") left universe 7 (stream terminated): the levels it sent are held"
                                       : ") left universe 7 (silent for 2500 ms): the levels it sent are held";
    // The notice, or (as before) the levels dropping when the source is gone.
    EXPECT_TRUE(wait_until(
        [&] {
          frame();
          wxLog::FlushActive();
          return (log.contains(lost) && log.contains(why)) || first_three(device, 1) != std::vector<int>{10, 20, 30};
        },
        20s))
        << testing::PrintToString(log.notices());
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(first_three(device, 1), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(fader.from_io.back(), 30.0f / 255.0f);
    wxLog::FlushActive();
    size_t told = 0;
    for (const std::string& n : log.notices()) told += n.rfind("IO036:", 0) == 0;
    EXPECT_EQ(told, 1u) << testing::PrintToString(log.notices());
  }
}

// More universes than the host lets one socket join (its "igmp_max_memberships", 20 by default):
// the ones past the limit are left out and said so, the others are received.
TEST_F(sacn_net, a_universe_that_cannot_be_joined_leaves_the_others_received) {
  int limit = 0;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/igmp_max_memberships", "r")) {
    if (std::fscanf(f, "%d", &limit) != 1) limit = 0;
    std::fclose(f);
  }
  if (limit <= 0 || limit > 30) GTEST_SKIP() << "the host's membership limit is " << limit;
  std::string mapping;
  for (int u = 1; u <= 32; ++u) mapping += std::to_string(u) + (u == 1 ? ";2;" : ";3;");
  config()->set_string("/io/dmx/sacn/", "sacn_universe_mapping", mapping);
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.sacn_open()) << testing::PrintToString(log.notices());
  EXPECT_TRUE(log.contains("sACN receive: universe 32 is not received (joining universe 32 on 127.0.0.1"))
      << testing::PrintToString(log.notices());
  EXPECT_TRUE(log.contains("sACN receive: listen on universe (KTV)/(sACN)2/1"));
  dmx_peer_process source(fresh_folder("sacn-joins") + "/one.txt",
                          {"sacn-send", "1", "100", "0102030405060708090a0b0c0d0e0f10", "One", "1=77", "30"});
  EXPECT_TRUE(wait_until([&] { return first_three(device, 1)[0] == 77; }, 10s))
      << testing::PrintToString(first_three(device, 1));
}

TEST_F(sacn_net, malformed_packets_are_dropped_and_a_bad_interface_fails) {
  {
    log_capture log;
    ktv_iodmx device;
    ASSERT_TRUE(device.sacn_open());
    loopback_socket sender;
    // A root layer that claims 4095 bytes in a packet of 40.
    char junk[40] = {0x00, 0x10, 0x00, 0x00, 'A', 'S', 'C', '-',  'E',
                     '1',  '.',  '1',  '7',  0,   0,   0,   0x7f, static_cast<char>(0xff)};
    for (int i = 0; i < 30; ++i) sender.send_to(5568, junk, sizeof junk);
    EXPECT_TRUE(wait_until(
        [&] {
          wxLog::FlushActive();
          return log.contains("sACN packet from 127.0.0.1:" + std::to_string(sender.port) +
                              " dropped: root layer length outside the packet");
        },
        10s))
        << testing::PrintToString(log.notices());
  }
  {
    config()->set_string("/io/dmx/sacn/", "networkinterface", "2.0.0.2");
    log_capture log;
    ktv_iodmx device;
    EXPECT_FALSE(device.sacn_open());
    EXPECT_FALSE(device.open_sacn());
    EXPECT_TRUE(log.contains("sACN open:joining universe 1 on 2.0.0.2")) << testing::PrintToString(log.notices());
  }
}

}  // namespace
}  // namespace ktv::test
