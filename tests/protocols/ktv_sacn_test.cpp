// sACN packets layer by layer and the merge of sources: priority, then level; per-address
// priorities; sequence order; stream end and source timeout; the levels a lost source leaves held.
#include "protocols/ktv_sacn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ktv::test {
namespace {

using clock = ktv_sacn_merge::clock;

// An E1.31 data packet written out field by field.
std::vector<uint8_t> data_packet(int universe, int priority, uint8_t sequence, uint8_t start, size_t count,
                                 uint8_t level, uint8_t cid = 1, uint8_t options = 0) {
  const size_t dmp = 11 + count, framing = 77 + dmp, root = 22 + framing;
  std::vector<uint8_t> p(16 + root, 0);
  const uint8_t head[] = {0x00, 0x10, 0x00, 0x00, 'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
  std::memcpy(p.data(), head, sizeof head);
  auto u16 = [&](size_t at, size_t v) { p[at] = static_cast<uint8_t>(v >> 8), p[at + 1] = static_cast<uint8_t>(v); };
  u16(16, 0x7000 | root);
  p[21] = 4;
  p[22] = cid;
  u16(38, 0x7000 | framing);
  p[43] = 2;
  std::memcpy(p.data() + 44, "Desk\x01", 5);
  p[108] = static_cast<uint8_t>(priority);
  p[111] = sequence;
  p[112] = options;
  u16(113, static_cast<size_t>(universe));
  u16(115, 0x7000 | dmp);
  p[117] = 0x02;
  p[118] = 0xA1;
  u16(121, 1);
  u16(123, count + 1);
  p[125] = start;
  std::memset(p.data() + 126, level, count);
  return p;
}

TEST(sacn_packets, each_layer_is_checked_against_the_packet) {
  const std::vector<uint8_t> good = data_packet(7, 100, 1, 0, 24, 9);
  t_sacn_packet packet;
  std::string reason;
  ASSERT_EQ(sacn_parse(good.data(), good.size(), packet, reason), t_sacn_parse::ok) << reason;
  EXPECT_EQ(packet.universe, 7);
  EXPECT_EQ(packet.priority, 100);
  EXPECT_EQ(packet.count, 24u);
  EXPECT_EQ(packet.levels[23], 9);
  EXPECT_EQ(packet.name, "Desk?");
  const auto with = [&](size_t at, uint8_t byte) {
    std::vector<uint8_t> p = good;
    p[at] = byte;
    return p;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    t_sacn_parse result;
    const char* reason;
  } rows[] = {
      {"cut in the root layer", std::vector<uint8_t>(good.begin(), good.begin() + 30), t_sacn_parse::malformed,
       "no ACN root layer"},
      {"other identifier", with(4, 'X'), t_sacn_parse::malformed, "no ACN root layer"},
      {"root longer than the packet", with(17, 0xFF), t_sacn_parse::malformed, "root layer length outside the packet"},
      {"framing longer than the root", with(39, 0xFF), t_sacn_parse::malformed,
       "framing layer length outside the packet"},
      {"priority 201", with(108, 201), t_sacn_parse::malformed, "priority 201 above 200"},
      {"universe 0", with(114, 0), t_sacn_parse::malformed, "universe 0 outside 1..63999"},
      {"wrong DMP vector", with(117, 3), t_sacn_parse::malformed, "DMP layer malformed"},
      {"count past the data", with(124, 200), t_sacn_parse::malformed, "DMP value count 200 outside the packet"},
      {"other root vector", with(21, 9), t_sacn_parse::ignored, ""},
      {"synchronisation", with(43, 1), t_sacn_parse::ignored, ""},
  };
  for (const auto& r : rows) {
    t_sacn_packet p;
    std::string why;
    EXPECT_EQ(sacn_parse(r.bytes.data(), r.bytes.size(), p, why), r.result) << r.name;
    EXPECT_EQ(why, r.reason) << r.name;
  }
}

t_sacn_packet parsed(const std::vector<uint8_t>& bytes) {
  t_sacn_packet p;
  std::string reason;
  EXPECT_EQ(sacn_parse(bytes.data(), bytes.size(), p, reason), t_sacn_parse::ok) << reason;
  return p;
}

TEST(sacn_merge, priority_wins_then_the_higher_level_and_silent_sources_leave) {
  ktv_sacn_merge merge;
  const clock::time_point t0 = clock::now();
  const std::vector<uint8_t> low = data_packet(1, 50, 1, 0, 512, 200, 1);
  const std::vector<uint8_t> high = data_packet(1, 100, 1, 0, 4, 30, 2);
  ASSERT_TRUE(merge.take(parsed(low), t0));
  ASSERT_TRUE(merge.take(parsed(high), t0));
  auto m = merge.merged();
  EXPECT_EQ(m[0], 30);   // priority before level
  EXPECT_EQ(m[4], 200);  // only the low source sends address 5
  // The same priority: the higher level.
  ASSERT_TRUE(merge.take(parsed(data_packet(1, 50, 2, 0, 512, 20, 3)), t0));
  EXPECT_EQ(merge.merged()[4], 200);
  // Per-address priority 0 takes an address out of the high source.
  const std::vector<uint8_t> pap = [] {
    std::vector<uint8_t> p = data_packet(1, 100, 2, 0xDD, 4, 100, 2);
    p[126] = 0;
    return p;
  }();
  ASSERT_TRUE(merge.take(parsed(pap), t0));
  m = merge.merged();
  EXPECT_EQ(m[0], 200);
  EXPECT_EQ(m[1], 30);
  // A late packet of the high source is dropped.
  EXPECT_FALSE(merge.take(parsed(data_packet(1, 100, 1, 0, 4, 99, 2)), t0));
  EXPECT_EQ(merge.merged()[1], 30);
  // Silent for the timeout: only the others remain.
  ASSERT_TRUE(merge.take(parsed(data_packet(1, 50, 3, 0, 512, 200, 1)), t0 + std::chrono::seconds(2)));
  ASSERT_TRUE(merge.take(parsed(data_packet(1, 50, 3, 0, 512, 20, 3)), t0 + std::chrono::seconds(2)));
  EXPECT_TRUE(merge.expire(t0 + std::chrono::milliseconds(2600), std::chrono::milliseconds(2500)));
  EXPECT_EQ(merge.source_count(), 2u);
  EXPECT_EQ(merge.merged()[1], 200);
  // A source that ends its stream leaves at once.
  ASSERT_TRUE(merge.take(parsed(data_packet(1, 50, 4, 0, 512, 200, 1, 0x40)), t0 + std::chrono::seconds(3)));
  EXPECT_EQ(merge.source_count(), 1u);
  EXPECT_EQ(merge.merged()[1], 20);
}

// A lost source (silent, or its stream ended) leaves its levels where they were: a desk that is
// closed or restarted does not black out the show. Another source takes over what it sends.
TEST(sacn_merge, a_lost_source_leaves_its_levels_held_until_a_source_sends_them) {
  for (const bool terminated : {false, true}) {
    SCOPED_TRACE(terminated ? "stream terminated" : "silent");
    ktv_sacn_merge merge;
    const clock::time_point t0 = clock::now();
    ASSERT_TRUE(merge.take(parsed(data_packet(1, 100, 1, 0, 8, 200, 1)), t0, "127.0.0.1:5568"));
    std::vector<ktv_sacn_merge::t_lost> lost;
    if (terminated) {
      ASSERT_TRUE(merge.take(parsed(data_packet(1, 100, 2, 0, 8, 200, 1, 0x40)), t0, "127.0.0.1:5568", &lost));
    } else {
      EXPECT_FALSE(merge.expire(t0 + std::chrono::milliseconds(2000), std::chrono::milliseconds(2500), &lost));
      EXPECT_TRUE(merge.expire(t0 + std::chrono::milliseconds(2600), std::chrono::milliseconds(2500), &lost));
    }
    EXPECT_EQ(merge.source_count(), 0u);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].name, "Desk?");
    EXPECT_EQ(lost[0].sender, "127.0.0.1:5568");
    EXPECT_EQ(lost[0].why, terminated ? "stream terminated" : "silent for 2500 ms");
    auto m = merge.merged();
    EXPECT_EQ(m[0], 200);
    EXPECT_EQ(m[7], 200);
    EXPECT_EQ(m[8], 0) << "an address the source never sent stays 0";
    // A new source of any priority takes over the addresses it sends; the others stay held.
    ASSERT_TRUE(merge.take(parsed(data_packet(1, 10, 1, 0, 4, 5, 2)), t0 + std::chrono::seconds(3)));
    m = merge.merged();
    EXPECT_EQ(m[0], 5);
    EXPECT_EQ(m[3], 5);
    EXPECT_EQ(m[4], 200);
    // It sends fewer addresses again: they held no longer, so they are 0 (as in its packet).
    ASSERT_TRUE(merge.take(parsed(data_packet(1, 10, 2, 0, 2, 5, 2)), t0 + std::chrono::seconds(3)));
    m = merge.merged();
    EXPECT_EQ(m[1], 5);
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[4], 200);
  }
}

}  // namespace
}  // namespace ktv::test
