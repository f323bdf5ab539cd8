#pragma once
// Our own Art-Net node on UDP (port 6454): it receives ArtDmx for its ports, answers ArtPoll with an
// ArtPollReply and sends ArtDmx with the full 15-bit port address (net, subnet, universe). Every
// packet is checked against its own size before a field is read; a malformed one is handed to the
// report function with the sender's address, and nothing of it is used.
//
// The socket is bound to the wildcard address, so broadcast ArtDmx reach the node too, and the node
// accepts only packets that arrived on the configured interface's network (loopback for 127.0.0.1).
// Output goes to the interface's broadcast address (SO_BROADCAST) or, when targets are set, to each
// of them unicast. One receiver thread waits in poll with a timeout and never spins.
#include "protocols/ktv_udp_listener.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

class ktv_artnet_node {
 public:
  // Port i (0-based) feeds `sink(i, levels, count)` on the receiver thread. `report` takes what is
  // wrong with a sender's packet; `notice` the first ArtDmx of each universe the node takes no
  // port for, once per universe while the node is open.
  using t_sink = std::function<void(int port, const uint8_t* levels, size_t count)>;
  using t_report = std::function<void(const std::string& sender, const std::string& text)>;
  using t_notice = std::function<void(const std::string& text)>;
  static constexpr int kMaxPorts = 4;

  enum class t_failure { none, interface, start };
  // Null when the interface does not exist here (interface) or the port cannot be taken (start);
  // `error` then holds the reason and `error_number` the socket error.
  static std::unique_ptr<ktv_artnet_node> open(const t_artnet_settings& settings, t_sink sink, t_report report,
                                               t_notice notice, t_failure& failure, std::string& error,
                                               int& error_number);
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
  void answer_poll(uint32_t to, uint16_t to_port);
  bool accepts_sender(uint32_t from) const;

  t_artnet_settings settings_;
  t_sink sink_;
  t_report report_;
  t_notice notice_;
  std::vector<bool> unreceived_told_;  // receiver thread: by port-address, told once each
  int fd_ = -1;                        // the listener's socket, also used for sending
  uint16_t bound_port_ = 0;
  uint32_t address_ = 0;  // the interface address, host order
  uint32_t netmask_ = 0;
  std::vector<uint32_t> local_addresses_;
  std::vector<t_artnet_target> targets_;
  std::map<int, uint8_t> sequences_;
  ktv_udp_listener listener_;  // last: it stops before the rest goes
};
