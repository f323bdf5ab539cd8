// Art-Net on loopback against the tests' python peer (dmx_peer.py): its ArtDmx move mapped widgets,
// 16-bit pairs included; it polls the node; queued blocks reach it as the right universes with the
// full port address; sent levels go out again while nothing changes; a desk of the same computer
// shares the port with the node; malformed packets and universes the node does not take are told
// once per burst; an absent interface or a port held by a program that does not share it fails.
// The process enters a network namespace of its own first (the node takes the protocol's port 6454).
#include "protocols/dmx_peer.h"
#include "protocols/dmx_test_support.h"
#include "protocols/ktv_artnet.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

class artnet_net : public dmx_test {
 protected:
  // The notices that begin with the text, without the counts of their bursts.
  static size_t first_lines(const log_capture& log, const std::string& begin) {
    size_t n = 0;
    for (const std::string& line : log.notices()) {
      n += line.rfind(begin, 0) == 0 && line.find(" more like it about ") == std::string::npos;
    }
    return n;
  }
  void SetUp() override {
    if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
    dmx_test::SetUp();
    config()->set_bool("/io/dmx/artnet/", "open_artnet", true);
    config()->set_string("/io/dmx/artnet/", "networkinterface", "127.0.0.1");
    config()->set_string("/io/dmx/artnet/", "output_targets", "127.0.0.1:9");  // discard port
  }
  // Frames until the widget took `n` values (the receiver thread posts in its own time).
  static bool frames_until(const value_widget& w, size_t n) {
    return wait_until(
        [&] {
          frame();
          return w.from_io.size() >= n;
        },
        10s);
  }
};

TEST_F(artnet_net, the_peers_universes_move_mapped_widgets_and_it_finds_the_node) {
  config()->set_int("/io/dmx/artnet/", "firstuniverse", 3);
  config()->set_int("/io/dmx/artnet/", "universe_count", 2);
  config()->set_string("/io/dmx/artnet/", "shortname", "Stage left");
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.artnet_open()) << testing::PrintToString(log.errors());
  EXPECT_TRUE(log.contains("Started artnet on 127.0.0.1"));
  value_widget coarse("/ktv/test/coarse"), fine("/ktv/test/fine");
  set_lines(device, R"(<iomapline keyA="0" keyB="2" receiver="/ktv/test/coarse" type="1"/>)"
                    R"(<iomapline keyA="1" keyB="5" receiver="/ktv/test/fine" type="11"/>)");
  // Art-Net universe 3 feeds universe index 0, universe 4 index 1 (a 16-bit pair on 5 and 6).
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 3 2=102"), "");
  ASSERT_TRUE(frames_until(coarse, 1));
  EXPECT_FLOAT_EQ(coarse.from_io[0], 0.4f);
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 4 5=1,6=2 --length 24"), "");
  ASSERT_TRUE(frames_until(fine, 1));
  EXPECT_FLOAT_EQ(fine.from_io[0], 257.0f / 65025.0f);
  EXPECT_EQ(device.input_levels(1)[24], 0);
  // A universe the node has no port for changes nothing, and is named once.
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 5 2=255 --repeat 3"), "");
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 259 2=255"), "");  // net 1: not universe 3
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 0 2=255"), "");
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 3 2=51"), "");
  ASSERT_TRUE(frames_until(coarse, 2));
  EXPECT_FLOAT_EQ(coarse.from_io[1], 0.2f);
  wxLog::FlushActive();
  for (const char* universe : {"5", "259", "0"}) {
    EXPECT_EQ(first_lines(log, std::string("IO029: Art-Net universe (port-address) ") + universe + " from 127.0.0.1:"),
              1u)
        << universe << testing::PrintToString(log.notices());
  }
  EXPECT_TRUE(
      log.contains("is not received: this node takes 3..4 (\"subnet\" 0, \"firstuniverse\" 3, "
                   "\"universe_count\" 2, at most 4)"))
      << testing::PrintToString(log.notices());

  const std::string reply = run_dmx_peer("artnet-poll 6454");
  EXPECT_NE(reply.find("size=239\nip=127.0.0.1\nnet=0\nsubnet=0\nshortname=Stage left\n"), std::string::npos) << reply;
  // Both ports take DMX and, having an output target, send it on the same universes.
  EXPECT_NE(reply.find("ports=2\nswout=3,4\nswin=3,4\ntypes=c0,c0\nbindindex=1\n"), std::string::npos) << reply;
}

// A notice about an outside sender is told once per burst: a burst of one sender is one line and, once
// it is over, its count; the same sender's next burst is told again.
TEST_F(artnet_net, a_universe_the_node_does_not_take_is_told_once_per_burst) {
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.artnet_open());
  loopback_socket desk;
  const std::vector<uint8_t> levels(512, 9);
  const std::vector<uint8_t> packet = artnet_dmx_packet(0, 1, levels.data(), 512);
  const std::string from = "IO029: Art-Net universe (port-address) 0 from 127.0.0.1:" + std::to_string(desk.port);
  const auto told = [&](size_t lines, const std::string& summary) {
    return wait_until(
        [&] {
          frame();
          wxLog::FlushActive();
          return first_lines(log, from) == lines && (summary.empty() || log.contains(summary));
        },
        10s);
  };
  for (int i = 0; i < 3; ++i) desk.send_to(6454, reinterpret_cast<const char*>(packet.data()), packet.size());
  EXPECT_TRUE(told(1, "(and 2 more like it about 127.0.0.1:" + std::to_string(desk.port) + ")"))
      << testing::PrintToString(log.notices());
  EXPECT_TRUE(log.contains("many desks show Art-Net universe 0 as \"Universe 1\""))
      << testing::PrintToString(log.notices());
  desk.send_to(6454, reinterpret_cast<const char*>(packet.data()), packet.size());
  EXPECT_TRUE(told(2, "")) << testing::PrintToString(log.notices());
}

TEST_F(artnet_net, queued_blocks_leave_as_whole_universes_with_the_full_port_address) {
  dmx_peer_process listener(fresh_folder("artnet-out") + "/listen.txt", {"artnet-listen", "20", "--count", "4"});
  ASSERT_TRUE(wait_until([&] { return listener.port() > 0; }, 10s)) << listener.text();
  config()->set_string("/io/dmx/artnet/", "output_targets", "127.0.0.1:" + std::to_string(listener.port()));
  ktv_iodmx device;
  ASSERT_TRUE(device.artnet_open());
  const std::vector<uint8_t> block(600, 7);
  ASSERT_TRUE(device.queue_output(256, 100, 600, block.data()));
  ASSERT_TRUE(device.queue_output(255, 0, 2, block.data()));
  ASSERT_TRUE(device.queue_output(300, 0, 1, block.data()));
  frame();
  ASSERT_TRUE(wait_until([&] { return listener.shows("universe=300"); }, 10s)) << listener.text();
  std::string expected = "universe=255 length=512 nonzero=1:7,2:7\nuniverse=256 length=512 nonzero=";
  for (int c = 101; c <= 512; ++c) expected += std::to_string(c) + ":7" + (c < 512 ? "," : "");
  expected += "\nuniverse=257 length=512 nonzero=";
  for (int c = 1; c <= 188; ++c) expected += std::to_string(c) + ":7" + (c < 188 ? "," : "");
  expected += "\nuniverse=300 length=512 nonzero=1:7\n";
  EXPECT_EQ(listener.text().substr(listener.text().find('\n') + 1), expected);
  // Re-opening discards what was queued before.
  ASSERT_TRUE(device.queue_output(1, 0, 1, block.data()));
  EXPECT_TRUE(device.open_artnet());
  EXPECT_EQ(device.queued_output_blocks(), 0u);
}

// Levels that cues and scripts send leave on the node's port for their universe, each changed
// universe once a frame; the node's own packets heard back are no input.
TEST_F(artnet_net, sent_levels_leave_on_the_port_of_their_universe_and_are_not_heard_back) {
  config()->set_int("/io/dmx/artnet/", "firstuniverse", 3);
  config()->set_int("/io/dmx/artnet/", "universe_count", 2);
  dmx_peer_process listener(fresh_folder("artnet-send") + "/listen.txt", {"artnet-listen", "20", "--count", "2"});
  ASSERT_TRUE(wait_until([&] { return listener.port() > 0; }, 10s)) << listener.text();
  // The listener, and the node's own port: what it sends comes back to it.
  config()->set_string("/io/dmx/artnet/", "output_targets",
                       "127.0.0.1:" + std::to_string(listener.port()) + ";127.0.0.1:6454");
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.artnet_open());
  value_widget fader("/ktv/test/fader");
  set_lines(device, R"(<iomapline keyA="0" keyB="5" receiver="/ktv/test/fader" type="1"/>)");
  EXPECT_TRUE(device.send(0, 4, 1.0f));
  EXPECT_TRUE(device.send_raw(1, 0, 51));
  frame();
  ASSERT_TRUE(wait_until([&] { return listener.shows("universe=4"); }, 10s)) << listener.text();
  EXPECT_EQ(listener.text().substr(listener.text().find('\n') + 1),
            "universe=3 length=512 nonzero=5:255\nuniverse=4 length=512 nonzero=1:51\n");
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_TRUE(fader.from_io.empty()) << "the node's own output is no input";
  EXPECT_EQ(device.input_levels(0)[4], 0);
  EXPECT_FALSE(log.contains("IO028")) << testing::PrintToString(log.notices());
  // A universe beyond the node's ports is carried by no output: said once.
  EXPECT_TRUE(device.send(2, 0, 1.0f));
  EXPECT_TRUE(device.send(2, 1, 1.0f));
  size_t told = 0;
  for (const std::string& n : log.notices()) told += n.rfind("IO028: DMX universe 3 is sent", 0) == 0;
  EXPECT_EQ(told, 1u) << testing::PrintToString(log.notices());
}

// A receiver that lost a packet, or starts listening later, gets the current levels: what was sent
// goes out again while nothing changes.
TEST_F(artnet_net, sent_levels_go_out_again_while_nothing_changes) {
  dmx_peer_process listener(fresh_folder("artnet-refresh") + "/listen.txt", {"artnet-listen", "30", "--count", "3"});
  ASSERT_TRUE(wait_until([&] { return listener.port() > 0; }, 10s)) << listener.text();
  config()->set_string("/io/dmx/artnet/", "output_targets", "127.0.0.1:" + std::to_string(listener.port()));
  ktv_iodmx device;
  ASSERT_TRUE(device.artnet_open());
  EXPECT_TRUE(device.send(0, 4, 1.0f));
  EXPECT_TRUE(wait_until(
      [&] {
        frame();
        return listener.text().find(
                   "universe=1 length=512 nonzero=5:255\nuniverse=1 length=512 nonzero=5:255\n"
                   "universe=1 length=512 nonzero=5:255\n") != std::string::npos;
      },
      20s))
      << listener.text();
}

// A lighting desk on the same computer (the peer, bound to the wildcard address with SO_REUSEADDR, as
// desks are) and the node share port 6454, whichever starts first: the node takes the desk's levels,
// broadcast or unicast; the desk lists the node (one reply per sub-net of its ports) and gets the
// node's output, also when it starts after the node has sent. The port is a setting.
TEST_F(artnet_net, a_desk_on_the_same_computer_shares_the_port_whichever_starts_first) {
  config()->set_int("/io/dmx/artnet/", "firstuniverse", 15);
  config()->set_int("/io/dmx/artnet/", "universe_count", 2);
  config()->set_string("/io/dmx/artnet/", "output_targets", "");  // the loopback broadcast address
  const std::string folder = fresh_folder("artnet-desk");
  dmx_peer_process first(folder + "/first.txt", {"artnet-desk", "60", "--universe", "15", "--levels", "1=51"});
  ASSERT_TRUE(wait_until([&] { return first.shows("ready"); }, 10s)) << first.text();
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.artnet_open()) << testing::PrintToString(log.errors());
  value_widget a("/ktv/test/a"), b("/ktv/test/b");
  set_lines(device, R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/a" type="1"/>)"
                    R"(<iomapline keyA="1" keyB="2" receiver="/ktv/test/b" type="1"/>)");
  ASSERT_TRUE(frames_until(a, 1));
  EXPECT_FLOAT_EQ(a.from_io[0], 0.2f);
  EXPECT_TRUE(device.send(1, 9, 1.0f));  // universe index 1: port-address 16
  const std::string listed =
      "reply ip=127.0.0.1 bindindex=1 net=0 subnet=0 ports=1 types=c0 swin=15 swout=15 short=Lumeranta1\n";
  const std::string listed_second =
      "reply ip=127.0.0.1 bindindex=2 net=0 subnet=1 ports=1 types=c0 swin=0 swout=0 short=Lumeranta1\n";
  // The node's output as the desk prints it: universe 16, channel 10 at 255.
  const auto got_output = [](const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("dmx universe=16 sequence=", 0) == 0 && line.size() > 15 &&
          line.compare(line.size() - 15, 15, " nonzero=10:255") == 0)
        return true;
    }
    return false;
  };
  const auto sees_the_node = [&](const dmx_peer_process& desk) {
    return wait_until(
        [&] {
          frame();
          const std::string text = desk.text();
          return text.find(listed) != std::string::npos && text.find(listed_second) != std::string::npos &&
                 got_output(text);
        },
        20s);
  };
  EXPECT_TRUE(sees_the_node(first)) << first.text();
  EXPECT_EQ(device.input_levels(1)[9], 0) << "the node's own broadcast is no input";

  // The second desk starts after the node, sends unicast to the node's address.
  dmx_peer_process second(folder + "/second.txt",
                          {"artnet-desk", "60", "--universe", "16", "--levels", "2=255", "--to", "127.0.0.1"});
  ASSERT_TRUE(frames_until(b, 1)) << second.text();
  EXPECT_FLOAT_EQ(b.from_io[0], 1.0f);
  EXPECT_TRUE(sees_the_node(second)) << second.text();

  // Another port: the node moves there at the next opening.
  config()->set_int("/io/dmx/artnet/", "port", 6465);
  ASSERT_TRUE(device.open_artnet());
  EXPECT_EQ(run_dmx_peer("artnet-send 6465 15 1=102"), "");
  EXPECT_TRUE(wait_until(
      [&] {
        frame();
        return !a.from_io.empty() && std::abs(a.from_io.back() - 0.4f) < 1e-6f;
      },
      10s));
  config()->set_int("/io/dmx/artnet/", "port", 0);
  EXPECT_FALSE(device.open_artnet());
  EXPECT_TRUE(log.contains("\"port\" 0 is outside 1..65535")) << testing::PrintToString(log.errors());
}

TEST_F(artnet_net, malformed_packets_are_dropped_with_a_counted_notice_naming_the_sender) {
  log_capture log;
  ktv_iodmx device;
  ASSERT_TRUE(device.artnet_open());
  value_widget coarse("/ktv/test/coarse");
  set_lines(device, R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/coarse" type="1"/>)");
  // A header that claims 512 levels over 4 bytes of data, repeated, and a foreign protocol.
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 1 x --repeat 50 --raw 4172742d4e6574000050000e01000100020001020304"), "");
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 1 x --raw 48454c4c4f"), "");
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 1 1=255"), "");
  ASSERT_TRUE(frames_until(coarse, 1));
  EXPECT_FLOAT_EQ(coarse.from_io[0], 1.0f);  // the good packet after them still arrives
  // The burst of one sender: its first notice, and once it is over the count of the rest.
  EXPECT_TRUE(wait_until(
      [&] {
        frame();
        wxLog::FlushActive();
        return log.contains("(and 49 more like it about 127.0.0.1:");
      },
      10s))
      << testing::PrintToString(log.notices());
  size_t reports = 0;
  for (const std::string& n : log.notices()) {
    if (n.rfind("Art-Net packet from 127.0.0.1:", 0) == 0) ++reports;
  }
  EXPECT_EQ(reports, 3u) << "a burst costs a notice and its count per sender";
  EXPECT_TRUE(log.contains("dropped: ArtDmx length 512 longer than its 4 data bytes"))
      << testing::PrintToString(log.notices());
}

TEST_F(artnet_net, an_absent_interface_or_a_taken_port_fails_and_sends_nothing) {
  {
    config()->set_string("/io/dmx/artnet/", "networkinterface", "2.0.0.2");  // the default: not here
    log_capture log;
    ktv_iodmx device;
    EXPECT_FALSE(device.artnet_open());
    EXPECT_FALSE(device.open_artnet());
    EXPECT_TRUE(log.contains("Unable to open artnet interface: (WSA) " + std::to_string(EADDRNOTAVAIL) +
                             " (Art-Net) no network interface has the address 2.0.0.2"))
        << testing::PrintToString(log.errors());
    const uint8_t byte = 1;
    EXPECT_TRUE(device.queue_output(1, 0, 1, &byte));
    frame();
    EXPECT_EQ(device.queued_output_blocks(), 0u);
  }
  // A program on the wildcard address that holds the port for itself keeps every node out; one that
  // shares it, with SO_REUSEADDR or (as some do on Linux) with SO_REUSEPORT alone, lets the node in.
  for (const int sharing : {0, SO_REUSEADDR, SO_REUSEPORT}) {
    SCOPED_TRACE(sharing);
    config()->set_string("/io/dmx/artnet/", "networkinterface", "127.0.0.1");
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (sharing) ::setsockopt(holder, SOL_SOCKET, sharing, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(6454);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    log_capture log;
    ktv_iodmx device;
    EXPECT_EQ(device.artnet_open(), sharing != 0) << testing::PrintToString(log.errors());
    if (!sharing) {
      EXPECT_TRUE(log.contains("IO002: Cannot open Art-Net. Port maybe taken? (127.0.0.1:6454: "))
          << testing::PrintToString(log.errors());
    }
    ::close(holder);
  }
  {
    config()->set_string("/io/dmx/artnet/", "output_targets", "somewhere");
    log_capture log;
    ktv_iodmx device;
    EXPECT_FALSE(device.artnet_open());
    EXPECT_TRUE(log.contains("output target \"somewhere\"")) << testing::PrintToString(log.errors());
  }
}

}  // namespace
}  // namespace ktv::test
