#pragma once
// Our own sACN (ANSI E1.31) receiver: one UDP socket on port 5568 that joins the multicast group of
// every mapped universe (239.255.hi.lo) and of universe discovery (64214) on the configured
// interface. Each packet is checked layer by layer (root, framing, DMP) against its own size before
// a field is used; a malformed one goes to the report function with its sender. Data of start code
// 0 and per-address priorities (start code 0xDD) of every source are merged per universe: per
// address the highest priority wins, then the highest level. A source that sends nothing for the
// source timeout (2.5 s), or ends its stream, leaves the merge, and the loss is reported once
// ("IO036: ..."): the addresses another source still sends follow that source, the others keep the
// levels they had (a desk that is closed or restarted, or whose cable is out, leaves the show as it
// was, as with Art-Net) until a source sends them again. A receiver opened anew holds nothing.
// Universe discovery keeps the table of sources on the network (CID, name, universes) for the log.
// One receiver thread waits in poll with a timeout and never spins.
#include "protocols/ktv_udp_listener.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using t_sacn_cid = std::array<uint8_t, 16>;

struct t_sacn_settings {
  std::string interface_address = "0.0.0.0";  // the interface of the joins; 0.0.0.0: the system's choice
  std::vector<std::pair<int, int>> mapping;   // (sACN universe 1..63999, device universe index)
  uint16_t port = 5568;
  std::chrono::milliseconds source_timeout{2500};
  std::chrono::milliseconds discovery_timeout{25000};  // sources announce themselves every 10 s
};

// One packet as read: data (start code and levels) or a page of universe discovery.
struct t_sacn_packet {
  bool discovery = false;
  t_sacn_cid cid{};
  std::string name;
  int priority = 0;
  uint8_t sequence = 0;
  uint8_t options = 0;  // 0x80 preview, 0x40 stream terminated
  int universe = 0;
  uint8_t start_code = 0;
  const uint8_t* levels = nullptr;
  size_t count = 0;
  std::vector<uint16_t> universes;  // discovery
};

enum class t_sacn_parse { ok, ignored, malformed };
t_sacn_parse sacn_parse(const uint8_t* data, size_t size, t_sacn_packet& packet, std::string& reason);

// The merge of one universe's sources; the receiver thread's own (no lock).
class ktv_sacn_merge {
 public:
  using clock = std::chrono::steady_clock;
  // A source that left the merge: its name, its sender and why ("silent" or "stream terminated").
  struct t_lost {
    std::string name;
    std::string sender;
    std::string why;
  };
  // Takes a data packet of the sender; false when it is out of sequence and was dropped. A packet
  // that ends the source's stream adds the source to `lost` (when given).
  bool take(const t_sacn_packet& packet, clock::time_point now, const std::string& sender = {},
            std::vector<t_lost>* lost = nullptr);
  // Removes sources silent for the timeout (and per-address priorities as old), adding them to `lost`
  // (when given); true when any went.
  bool expire(clock::time_point now, clock::duration timeout, std::vector<t_lost>* lost = nullptr);
  // Per address: highest priority, then highest level; an address no source sends keeps the level
  // it had when the last source that sent it left, else 0.
  std::array<uint8_t, 512> merged() const;
  size_t source_count() const { return sources_.size(); }

 private:
  struct t_source {
    std::string name;
    std::string sender;
    int priority = 0;
    std::array<uint8_t, 512> levels{};
    size_t count = 0;
    std::array<uint8_t, 512> address_priority{};
    bool has_address_priority = false;
    clock::time_point seen{};
    clock::time_point address_priority_seen{};
    uint8_t sequence = 0;
  };
  // The addresses the live sources send.
  std::array<bool, 512> covered() const;
  // Removes the source, holding the levels of the addresses nobody else sends.
  void remove(std::map<t_sacn_cid, t_source>::iterator it, const std::string& why, std::vector<t_lost>* lost);
  std::map<t_sacn_cid, t_source> sources_;
  std::array<uint8_t, 512> held_{};  // the levels of addresses whose sources left
  std::array<bool, 512> holding_{};  // which addresses hold a level
};

class ktv_sacn_receiver {
 public:
  using t_sink = std::function<void(int universe_index, const uint8_t* levels, size_t count)>;
  using t_report = std::function<void(const std::string& sender, const std::string& text)>;
  struct t_source {
    t_sacn_cid cid{};
    std::string name;
    std::vector<uint16_t> universes;
  };

  // Null with the reason when the socket cannot be set up or no universe of the mapping can be
  // joined. A universe whose join fails is left out, and the others are received
  // (unjoined_universes says which, and why).
  static std::unique_ptr<ktv_sacn_receiver> open(const t_sacn_settings& settings, t_sink sink, t_report report,
                                                 std::string& error);
  // The universes of the mapping (and the discovery universe) that could not be joined, with the
  // reason of each.
  const std::vector<std::pair<int, std::string>>& unjoined_universes() const { return unjoined_; }
  ~ktv_sacn_receiver();
  ktv_sacn_receiver(const ktv_sacn_receiver&) = delete;
  ktv_sacn_receiver& operator=(const ktv_sacn_receiver&) = delete;

  std::atomic<uint64_t> dropped_packets{0};

 private:
  ktv_sacn_receiver() = default;
  void receive(const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from);
  void tick();
  void deliver(int universe);
  void report_lost(int universe, const std::vector<ktv_sacn_merge::t_lost>& lost);
  void note_source(const t_sacn_packet& packet, ktv_sacn_merge::clock::time_point now);
  void expire_sources(ktv_sacn_merge::clock::time_point now);

  t_sacn_settings settings_;
  t_sink sink_;
  t_report report_;
  std::map<int, ktv_sacn_merge> merges_;  // by sACN universe
  std::vector<std::pair<int, std::string>> unjoined_;
  std::mutex sources_lock_;
  std::map<t_sacn_cid, std::pair<t_source, ktv_sacn_merge::clock::time_point>> sources_;
  ktv_udp_listener listener_;  // last: it stops before the rest goes
};
