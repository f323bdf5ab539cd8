#pragma once
// The OSC device's receive queue: one queue per input source (a UDP sender, a TCP text connection,
// the serial line, the program's own text forms), however many there are, taken in rounds so that
// no number of flooding senders holds a controller up.
//
// Bounds, in bytes of memory (a packet costs its bytes and kPacketOverheadBytes, a source with
// packets waiting kSourceOverheadBytes more):
// - each source at most source_packets packets and source_bytes bytes of packets; a source past
//   its bound loses its own oldest packets, and a packet larger than the bound alone is dropped;
// - all sources together at most total_bytes; a packet that would pass it takes the room from the
//   source that holds the most (its oldest packets go; among sources that hold as much, the one heard
//   least recently gives first). A flood thus only ever costs the flooders, while a sender with a
//   packet or two waiting (a controller) keeps them.
//
// Order: a round gives every source with packets waiting its share (round_packets divided among
// them, at least one), the oldest packets first, and within a round the packets go in the order
// they arrived, whichever source sent them. A source that begins to send joins the round under
// way, so its first packet waits behind at most one round: about one packet of every other source
// when hundreds send. Few senders share a round of round_packets, so their packets keep the order
// they came in (a controller's "go to start" from one socket before its "play" from another).
//
// Not locked: the OSC device holds its receive lock around every call.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// A sender: IPv4 address and port in host order; both -1 for packets made from text.
struct t_osc_endpoint {
  uint32_t address = 0xFFFFFFFFu;
  uint32_t port = 0xFFFFFFFFu;
  bool operator<(const t_osc_endpoint& o) const { return address != o.address ? address < o.address : port < o.port; }
  bool operator==(const t_osc_endpoint& o) const { return address == o.address && port == o.port; }
  bool from_text() const { return address == 0xFFFFFFFFu && port == 0xFFFFFFFFu; }
  std::string text() const;  // "127.0.0.1:9000", "text" for packets made from text
};

struct t_osc_packet {
  std::vector<char> data;
  t_osc_endpoint source;
  uint64_t arrival = 0;  // the order in which the queue took the packets, over all sources
};

// The way a packet came in: the TCP text port's lines and the serial line's are sources of their
// own, apart from the datagrams of the same address and port.
enum class t_osc_channel : uint8_t { udp, tcp, serial, text };

class ktv_osc_receive_queue {
 public:
  static constexpr size_t kPacketOverheadBytes = 64;
  static constexpr size_t kSourceOverheadBytes = 1024;
  struct t_limits {
    size_t source_packets = 512;
    size_t source_bytes = 256u << 10;
    size_t total_bytes = 8u << 20;
    size_t round_packets = 64;
  };
  // Packets of one source dropped by one push.
  struct t_drop {
    t_osc_channel channel;
    t_osc_endpoint source;
    size_t count;
  };

  explicit ktv_osc_receive_queue(const t_limits& limits) : limits_(limits) {}
  ktv_osc_receive_queue(const ktv_osc_receive_queue&) = delete;
  ktv_osc_receive_queue& operator=(const ktv_osc_receive_queue&) = delete;

  // Takes the packet into its source's queue. Answers whether it was queued; the packets dropped
  // to make room (or the new one, when it does not fit) are added to dropped, one entry per source.
  bool push(std::vector<char> data, const t_osc_endpoint& source, t_osc_channel channel, std::vector<t_drop>& dropped);
  // The next packet in round order; false when none waits.
  bool pop(t_osc_packet& out);

  size_t packets() const { return packets_; }
  size_t bytes() const { return bytes_; }
  size_t sources() const { return sources_.size(); }
  const t_limits& limits() const { return limits_; }

 private:
  struct t_key {
    t_osc_channel channel = t_osc_channel::udp;
    t_osc_endpoint endpoint;
    bool operator<(const t_key& o) const { return channel != o.channel ? channel < o.channel : endpoint < o.endpoint; }
  };
  struct t_source {
    t_key key;
    std::deque<t_osc_packet> packets;
    size_t bytes = 0;    // the packets' own bytes (the source's bound)
    size_t cost = 0;     // what it counts in the total: the packets with their overhead
    uint64_t round = 0;  // the round its oldest packet goes out in
    size_t taken = 0;    // packets taken in that round
    uint64_t heard = 0;  // arrival of its newest packet
  };
  // (round, arrival of the oldest packet, source): the order packets are taken in.
  using t_turn = std::tuple<uint64_t, uint64_t, t_source*>;
  // (cost, inverted arrival of its newest packet, source): the last is the one that gives room.
  using t_size = std::tuple<size_t, uint64_t, t_source*>;

  static size_t cost_of(size_t size) { return size + kPacketOverheadBytes; }
  void unlist(t_source& s);
  void list(t_source& s);
  // Drops the source's oldest packet (it stays listed when it still has packets).
  void drop_oldest(t_source& s);
  // Forgets a source without packets.
  void forget(t_source& s);

  t_limits limits_;
  std::map<t_key, t_source> sources_;  // a source stays while it has packets waiting
  std::set<t_turn> turns_;
  std::set<t_size> sizes_;
  size_t packets_ = 0;
  size_t bytes_ = 0;  // all sources' cost, their overhead included
  uint64_t arrivals_ = 0;
  uint64_t round_ = 0;  // the round under way
};
