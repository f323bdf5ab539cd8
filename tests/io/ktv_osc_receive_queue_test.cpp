// The OSC receive queue as a pure unit: who gives room when the sum of all queues is reached, that
// its count of bytes stays within the bound and comes back to nothing, and the order of a round.
#include "io/ktv_osc_receive_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using queue = ktv_osc_receive_queue;
constexpr size_t kCost = 100 + queue::kPacketOverheadBytes;

const t_osc_endpoint kA{0x0a000001u, 1}, kB{0x0a000002u, 2}, kController{0x7f000001u, 3};

// Packets of 100 bytes whose first byte tells them apart.
std::vector<char> packet(char tag) { return std::vector<char>(100, tag); }

TEST(osc_receive_queue, the_source_that_holds_the_most_gives_room_and_the_bytes_add_up) {
  queue q({100, 10000, 3 * queue::kSourceOverheadBytes + 100 * kCost, 64});
  std::vector<queue::t_drop> dropped;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(q.push(packet('a'), kA, t_osc_channel::udp, dropped));
  for (int i = 0; i < 39; ++i) ASSERT_TRUE(q.push(packet('b'), kB, t_osc_channel::udp, dropped));
  ASSERT_TRUE(q.push(packet('c'), kController, t_osc_channel::udp, dropped));
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(q.bytes(), 3 * queue::kSourceOverheadBytes + 100 * kCost) << "full to the byte";
  // B goes on: each packet of its takes the room from A, which holds the most, until they hold as
  // much; from then on the one heard least recently gives.
  std::map<char, size_t> lost;
  for (int i = 0; i < 30; ++i) {
    dropped.clear();
    ASSERT_TRUE(q.push(packet('b'), kB, t_osc_channel::udp, dropped));
    ASSERT_EQ(dropped.size(), 1u);
    lost[dropped[0].source == kA ? 'a' : dropped[0].source == kB ? 'b' : 'c'] += dropped[0].count;
    EXPECT_LE(q.bytes(), q.limits().total_bytes);
  }
  EXPECT_EQ(lost['c'], 0u) << "the controller's packet gave room";
  EXPECT_EQ(lost['a'] + lost['b'], 30u);
  EXPECT_GE(lost['a'], 10u);
  EXPECT_EQ(q.packets(), 100u);
  // A packet larger than a source's bound is refused, and counts against its source only.
  dropped.clear();
  EXPECT_FALSE(q.push(std::vector<char>(10001, 'x'), kController, t_osc_channel::tcp, dropped));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].channel, t_osc_channel::tcp);
  EXPECT_EQ(q.sources(), 3u);
  // Drained, nothing is left counted.
  t_osc_packet p;
  size_t n = 0, controller_at = 0;
  while (q.pop(p)) {
    ++n;
    if (p.data[0] == 'c') controller_at = n;
  }
  EXPECT_EQ(n, 100u);
  EXPECT_GT(controller_at, 0u);
  EXPECT_EQ(q.bytes(), 0u);
  EXPECT_EQ(q.sources(), 0u);
}

// With many sources a round gives each one packet, oldest first: a newcomer's packet goes out after
// one packet of each source that was there, never after their backlogs; the same packets of a few
// sources keep the order they came in.
TEST(osc_receive_queue, a_round_shares_its_packets_among_the_sources) {
  const struct {
    int sources;
    int each;
    size_t controller_at;  // its place among the packets taken
  } cases[] = {{200, 5, 201}, {2, 5, 11}};
  for (const auto& c : cases) {
    queue q({512, 1 << 20, 64u << 20, 64});
    std::vector<queue::t_drop> dropped;
    for (int i = 0; i < c.each; ++i) {
      for (int s = 0; s < c.sources; ++s) q.push(packet('f'), {0x0a000000u + s, 1}, t_osc_channel::udp, dropped);
    }
    q.push(packet('c'), kController, t_osc_channel::udp, dropped);
    t_osc_packet p;
    size_t n = 0, at = 0;
    uint64_t last_arrival = 0;
    bool in_order = true;
    while (q.pop(p)) {
      ++n;
      if (p.data[0] == 'c') at = n;
      in_order = in_order && p.arrival > last_arrival;
      last_arrival = p.arrival;
    }
    EXPECT_EQ(at, c.controller_at) << c.sources;
    EXPECT_EQ(in_order, c.sources <= 2) << c.sources;
  }
}

}  // namespace
