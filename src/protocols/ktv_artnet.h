#pragma once
// Our own Art-Net node on UDP (port 6454 unless "port" says otherwise): it receives ArtDmx for its
// ports, answers ArtPoll with ArtPollReply packets and sends ArtDmx with the full 15-bit port address
// (net, subnet, universe). Every packet is checked against its own size before a field is read; a
// malformed one is handed to the report function with the sender's address, and nothing of it is used.
//
// The node shares its port with the other Art-Net programs of the computer (a lighting desk beside
// KTV), as Art-Net nodes on one computer do: every socket sets SO_REUSEADDR and SO_REUSEPORT, and the
// node binds the configured interface's own address (unicast to it reaches this node, being the most
// specific bind), that interface's broadcast address and the limited broadcast address (broadcasts
// reach every program bound to them or to the wildcard address). Only packets from the interface's
// network (or from this computer) are taken. Output goes to the interface's broadcast address
// (SO_BROADCAST; on loopback 127.255.255.255) or, when targets are set, to each of them unicast,
// always from the node's port. The node's own packets heard back from the broadcast address are
// recognised by their universe, sequence and levels and are no input. An ArtPoll from a program of
// this computer that shares the port is answered to the broadcast address, since a unicast answer to
// the shared port would reach the node itself. One receiver thread waits in poll with a timeout and
// never spins.
#include "protocols/ktv_udp_listener.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct t_artnet_target {
  uint32_t address = 0;  // IPv4, host order
  uint16_t port = 6454;
};

struct t_artnet_settings {
  std::string interface_address = "2.0.0.2";
  bool receive_local = true;
  std::string short_name;
  std::string long_name;
  int subnet = 0;
  int first_universe = 1;
  int universe_count = 1;
  std::vector<t_artnet_target> targets;  // empty: the interface's broadcast address
  uint16_t port = 6454;
};

// An ArtDmx packet as received.
struct t_artnet_dmx {
  int port_address = 0;  // net << 8 | subnet << 4 | universe
  uint8_t sequence = 0;
  const uint8_t* levels = nullptr;
  size_t count = 0;
};

enum class t_artnet_packet_kind { not_artnet, dmx, poll, other };

// Reads the packet; `reason` says what is wrong with a malformed one (result not_artnet).
t_artnet_packet_kind artnet_parse(const uint8_t* data, size_t size, t_artnet_dmx& dmx, std::string& reason);
// An ArtDmx packet of `count` (2..512, made even) levels for the port address.
std::vector<uint8_t> artnet_dmx_packet(int port_address, uint8_t sequence, const uint8_t* levels, size_t count);
// Parses "a.b.c.d[:port]" entries separated by ";" or blanks; false with the bad entry named.
bool artnet_parse_targets(const std::string& text, std::vector<t_artnet_target>& targets, std::string& bad);

// One port of the node as the discovery reply tells it: the port-address it carries, whether the node
// takes DMX there from the network (an output port in Art-Net's words), whether it sends DMX there
// (an input port), and whether it has sent there since it opened.
struct t_artnet_reply_port {
  int port_address = 0;
  bool receives = false;
  bool sends = false;
  bool sent = false;
};
struct t_artnet_reply_node {
  uint32_t address = 0;  // IPv4, host order
  uint16_t port = 6454;
  std::string short_name;
  std::string long_name;
  std::vector<t_artnet_reply_port> ports;  // in the node's port order
};
// The ArtPollReply packets (239 bytes each) that describe the node. One reply holds the ports of one
// net and sub-net (its NetSwitch and SubSwitch, each port's own universe in SwIn/SwOut): ports whose
// port-addresses lie in different sub-nets go into replies of their own, told apart by their bind
// index (1, 2, ...) in the order of their first port. Ports outside 0..32767 are left out; a node
// without ports answers with one reply of no ports.
std::vector<std::vector<uint8_t>> artnet_poll_replies(const t_artnet_reply_node& node);
// The node of these settings at the address and port: port i carries port-address
// ("subnet" << 4) + "firstuniverse" + i for i below "universe_count" (at most 4), where it receives,
// and sends too when the node has somewhere to send; `sent` holds the port-addresses sent on.
t_artnet_reply_node artnet_reply_node(const t_artnet_settings& settings, uint32_t address, uint16_t port, bool sends,
                                      const std::set<int>& sent);

class ktv_artnet_node {
 public:
  // Port i (0-based) feeds `sink(i, levels, count)` on the receiver thread. `report` takes what a
  // sender did wrong, by kind: a malformed packet ("bad input") and an ArtDmx of a universe the node
  // takes no port for ("IO029 " and the port-address), the owner limiting them by bursts.
  using t_sink = std::function<void(int port, const uint8_t* levels, size_t count)>;
  using t_report = std::function<void(const std::string& sender, const std::string& kind, const std::string& text)>;
  static constexpr int kMaxPorts = 4;

  enum class t_failure { none, interface, start };
  // Null when the interface does not exist here (interface) or the port cannot be taken (start);
  // `error` then holds the reason and `error_number` the socket error.
  static std::unique_ptr<ktv_artnet_node> open(const t_artnet_settings& settings, t_sink sink, t_report report,
                                               t_failure& failure, std::string& error, int& error_number);
  ~ktv_artnet_node();
  ktv_artnet_node(const ktv_artnet_node&) = delete;
  ktv_artnet_node& operator=(const ktv_artnet_node&) = delete;

  // One 512-level universe to every target; false when a send failed (GUI thread).
  bool send_dmx(int port_address, const uint8_t* levels);
  // The port-address of port i (0-based) for sending: -1 when the node has no such port (i outside
  // 0 .. "universe_count" - 1, at most 4) or nowhere to send (no target and no broadcast address).
  int output_port_address(int port) const;

  std::atomic<uint64_t> received_dmx{0};
  std::atomic<uint64_t> dropped_packets{0};

 private:
  ktv_artnet_node() = default;
  void receive(const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from);
  void answer_poll(uint32_t to, uint16_t to_port, bool shares_port);
  bool accepts_sender(uint32_t from) const;
  bool is_local(uint32_t address) const;
  // What the discovery reply tells of the node now.
  t_artnet_reply_node reply_node() const;
  // Whether the ArtDmx is one the node sent itself (heard back from the broadcast address).
  bool sent_by_us(const t_artnet_dmx& dmx) const;

  // A packet the node sent: enough to know it again when it comes back.
  struct t_sent {
    int port_address = 0;
    uint8_t sequence = 0;
    uint64_t digest = 0;
  };

  t_artnet_settings settings_;
  t_sink sink_;
  t_report report_;
  int fd_ = -1;  // the socket bound to the interface address, also used for sending
  uint16_t bound_port_ = 0;
  uint32_t address_ = 0;  // the interface address, host order
  uint32_t netmask_ = 0;
  uint32_t broadcast_ = 0;  // the interface's broadcast address; 0 where it has none
  std::vector<uint32_t> local_addresses_;
  std::vector<t_artnet_target> targets_;
  std::map<int, uint8_t> sequences_;  // GUI thread
  mutable std::mutex sent_lock_;      // guards sent_ and sent_addresses_ (GUI thread and receiver thread)
  std::deque<t_sent> sent_;           // the latest packets sent, newest last
  std::set<int> sent_addresses_;      // the port-addresses sent on since the node opened
  ktv_udp_listener listener_;         // last: it stops before the rest goes
};
