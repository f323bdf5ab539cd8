// Art-Net packets as the node reads and writes them: every field bounded by the packet's size, the
// 15-bit port address both ways, the output targets setting, and the discovery replies that tell
// each port's own universe across sub-net boundaries.
#include "protocols/ktv_artnet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace ktv::test {
namespace {

// Works on its own copy, so the caller's packet stays intact. Writing past the end grows the copy
// with zero bytes, and it is never shortened.
std::vector<uint8_t> packet_with(std::vector<uint8_t> p, size_t at, std::vector<uint8_t> bytes) {
  if (p.size() < at + bytes.size()) p.resize(at + bytes.size());
  std::memcpy(p.data() + at, bytes.data(), bytes.size());
  return p;
}

// Builds each packet with the sender and reads it back with the parser, then feeds the parser
// damaged variants of one good packet.
TEST(artnet_packets, dmx_packets_carry_the_full_port_address_and_bounded_lengths) {
  std::vector<uint8_t> levels(512);
  // The cast wraps at 256, so slot 300 holds 44.
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint8_t>(i);
  // 255 and 256 lie on either side of the carry into the high address byte, 0x1234 would come back
  // as 0x3412 if the bytes were swapped, and 0x7FFF is the highest 15-bit address.
  for (int address : {0, 1, 255, 256, 0x1234, 0x7FFF}) {
    const std::vector<uint8_t> p = artnet_dmx_packet(address, 9, levels.data(), 512);
    ASSERT_EQ(p.size(), 18u + 512u);
    t_artnet_dmx dmx;
    std::string reason;
    ASSERT_EQ(artnet_parse(p.data(), p.size(), dmx, reason), t_artnet_packet_kind::dmx) << reason;
    EXPECT_EQ(dmx.port_address, address);
    EXPECT_EQ(dmx.count, 512u);
    EXPECT_EQ(dmx.sequence, 9);
    EXPECT_EQ(dmx.levels[300], levels[300]);
  }
  // An odd count is sent padded to an even length.
  EXPECT_EQ(artnet_dmx_packet(1, 1, levels.data(), 3).size(), 18u + 4u);

  // 18 header bytes and 24 levels, 42 bytes in all. Each row below cuts or patches a copy of it:
  // dropping the last byte leaves 41 - 18 = 23 data bytes against a stated 24. The length at
  // offset 16 is high byte first, so {2, 1} is 513, while the opcode at offset 8 is low byte
  // first, so {0x00, 0x20} is 0x2000.
  const std::vector<uint8_t> good = artnet_dmx_packet(1, 1, levels.data(), 24);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    t_artnet_packet_kind kind;
    const char* reason;
  } rows[] = {
      {"empty", {}, t_artnet_packet_kind::not_artnet, "no Art-Net header"},
      {"other protocol", packet_with(good, 0, {'X'}), t_artnet_packet_kind::not_artnet, "no Art-Net header"},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 17), t_artnet_packet_kind::not_artnet,
       "ArtDmx of 17 bytes"},
      {"length past the data", std::vector<uint8_t>(good.begin(), good.end() - 1), t_artnet_packet_kind::not_artnet,
       "ArtDmx length 24 longer than its 23 data bytes"},
      {"length 0", packet_with(good, 16, {0, 0}), t_artnet_packet_kind::not_artnet, "ArtDmx length 0 outside 1..512"},
      {"length 513", packet_with(good, 16, {2, 1}), t_artnet_packet_kind::not_artnet,
       "ArtDmx length 513 outside 1..512"},
      {"poll", packet_with(std::vector<uint8_t>(good.begin(), good.begin() + 14), 8, {0x00, 0x20}),
       t_artnet_packet_kind::poll, ""},
      {"short poll", packet_with(std::vector<uint8_t>(good.begin(), good.begin() + 11), 8, {0x00, 0x20}),
       t_artnet_packet_kind::not_artnet, "ArtPoll of 11 bytes"},
      {"ArtSync", packet_with(std::vector<uint8_t>(good.begin(), good.begin() + 14), 8, {0x00, 0x52}),
       t_artnet_packet_kind::other, ""},
  };
  for (const auto& r : rows) {
    // Fresh for each row, so an expected empty reason can't be hidden or faked by text from the
    // row before.
    t_artnet_dmx dmx;
    std::string reason;
    EXPECT_EQ(artnet_parse(r.bytes.data(), r.bytes.size(), dmx, reason), r.kind) << r.name;
    EXPECT_EQ(reason, r.reason) << r.name;
  }
}

TEST(artnet_packets, output_targets_are_addresses_with_optional_ports) {
  std::vector<t_artnet_target> targets;
  std::string bad;
  ASSERT_TRUE(artnet_parse_targets("127.0.0.1; 127.0.0.2:7000", targets, bad));
  ASSERT_EQ(targets.size(), 2u);
  // The address is held as a number with the first octet on top: 127 is 0x7F.
  EXPECT_EQ(targets[0].address, 0x7F000001u);
  // An entry without a port gets the standard Art-Net port.
  EXPECT_EQ(targets[0].port, 6454);
  EXPECT_EQ(targets[1].port, 7000);
  // Empty text is a valid setting, and it must also drop the two targets left in the vector by the
  // call above.
  ASSERT_TRUE(artnet_parse_targets("", targets, bad));
  EXPECT_TRUE(targets.empty());
  // Host names aren't accepted, ports 0 and 70000 fall outside 1..65535, and an address needs all
  // four parts. The offending entry is handed back unchanged.
  for (const char* text : {"localhost", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:x", "1.2.3"}) {
    EXPECT_FALSE(artnet_parse_targets(text, targets, bad)) << text;
    EXPECT_EQ(bad, text);
  }
}

// One reply as "net.subnet:bind[types|swin|swout]" with the ports' fields comma-separated.
std::string reply_text(const std::vector<uint8_t>& r) {
  std::ostringstream out;
  out << int(r[18]) << "." << int(r[19]) << ":" << int(r[211]) << "[";
  // Only this many entries of each per-port field are printed, so a reply without ports ends in
  // "[||]".
  const int ports = r[173];
  const auto field = [&](size_t at, bool hex) {
    for (int i = 0; i < ports; ++i) {
      if (i) out << ",";
      if (hex) {
        // std::hex stays set on the stream, so it is switched back for the decimal fields. The int
        // cast keeps a byte from printing as a character.
        out << std::hex << int(r[at + i]) << std::dec;
      } else {
        out << int(r[at + i]);
      }
    }
  };
  field(174, true);
  out << "|";
  field(186, false);
  out << "|";
  field(190, false);
  out << "]";
  return out.str();
}

// Joins the replies with a space in the order they are returned, checking the size and bind
// address of each one on the way.
std::string replies_text(const t_artnet_settings& settings, bool sends, const std::set<int>& sent = {}) {
  std::string text;
  for (const std::vector<uint8_t>& r :
       artnet_poll_replies(artnet_reply_node(settings, 0x7F000001, 6454, sends, sent))) {
    EXPECT_EQ(r.size(), 239u);
    EXPECT_EQ(r[207], 127) << "BindIp is the node's own address";
    EXPECT_EQ(r[210], 1);
    text += (text.empty() ? "" : " ") + reply_text(r);
  }
  return text;
}

// Each port is told with the sub-net and universe of its own port-address: ports across a sub-net
// (or net) boundary go into one reply per sub-net, bind index 1, 2, ...
TEST(artnet_replies, every_port_is_told_with_the_universe_the_node_takes_there) {
  // A universe is subnet * 16 + first + port index. Its low four bits are the universe in the
  // reply, the next four the sub-net and the rest the net: 255 is 0.15 universe 15, and 256 is 1.0
  // universe 0.
  const struct {
    int subnet, first, count;
    const char* replies;
  } rows[] = {
      {0, 0, 1, "0.0:1[80|0|0]"},
      {0, 0, 4, "0.0:1[80,80,80,80|0,0,0,0|0,1,2,3]"},
      {0, 15, 1, "0.0:1[80|0|15]"},
      {0, 15, 2, "0.0:1[80|0|15] 0.1:2[80|0|0]"},
      {0, 15, 4, "0.0:1[80|0|15] 0.1:2[80,80,80|0,0,0|0,1,2]"},
      {0, 16, 1, "0.1:1[80|0|0]"},
      {0, 16, 3, "0.1:1[80,80,80|0,0,0|0,1,2]"},
      {0, 255, 1, "0.15:1[80|0|15]"},
      {0, 255, 2, "0.15:1[80|0|15] 1.0:2[80|0|0]"},
      {0, 255, 4, "0.15:1[80|0|15] 1.0:2[80,80,80|0,0,0|0,1,2]"},
      {2, 14, 3, "0.2:1[80,80|0,0|14,15] 0.3:2[80|0|0]"},  // subnet 2, universes 46..48
      {0, 1, 0, "0.0:1[||]"},                              // no ports: still listed
      {2047, 14, 3, "127.15:1[80,80|0,0|14,15]"},          // 32766, 32767; 32768 is no port-address
      {0, -3, 4, "0.0:1[80|0|0]"},                         // only 0 of -3..0 exists
  };
  for (const auto& row : rows) {
    t_artnet_settings settings;
    settings.subnet = row.subnet;
    settings.first_universe = row.first;
    settings.universe_count = row.count;
    // With sending off the type is 80, output only, and the input universes stay 0.
    EXPECT_EQ(replies_text(settings, false), row.replies)
        << "subnet " << row.subnet << ", first " << row.first << ", count " << row.count;
  }
  // A node that sends tells its ports as inputs too (on the same universes), data on those it sent.
  t_artnet_settings settings;
  settings.first_universe = 15;
  settings.universe_count = 2;
  // c0 is the output bit 0x80 together with the input bit 0x40.
  EXPECT_EQ(replies_text(settings, true), "0.0:1[c0|15|15] 0.1:2[c0|0|0]");
  // The sent set holds whole port addresses: 16 is sub-net 1, universe 0, the first port of the
  // second reply.
  const auto replies = artnet_poll_replies(artnet_reply_node(settings, 0x7F000001, 6454, true, {16}));
  // Stops here on a wrong count, because both replies are indexed next.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0][178], 0) << "nothing sent on 15";
  EXPECT_EQ(replies[1][178], 0x80) << "16 was sent";
}

}  // namespace
}  // namespace ktv::test
