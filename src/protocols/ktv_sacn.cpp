/*
 * Receives sACN (E1.31) packets by UDP multicast, merges the sources of each universe and hands
 * the resulting 512 levels to a sink. The listener passes each datagram to receive, which has
 * sacn_parse check it; discovery packets then update a table of sources, and data packets go to
 * the merge of their universe. The listener's other callback, tick, drops sources that fell
 * silent. The merges are created in open before the listener starts and are used without a lock by
 * its callbacks, while the discovery table has its own mutex.
 */
#include "protocols/ktv_sacn.h"

#include "core/ktv_log.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t kAcnId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr uint32_t kRootData = 0x00000004;
constexpr uint32_t kRootExtended = 0x00000008;
constexpr uint32_t kFramingData = 0x00000002;
constexpr uint32_t kExtendedDiscovery = 0x00000002;
constexpr uint32_t kDiscoveryList = 0x00000001;
constexpr int kDiscoveryUniverse = 64214;
// Two size fields of 2 bytes, the 12-byte identifier, flags and length (2), vector (4) and CID
// (16) make 38; the framing layer starts right after them.
constexpr size_t kRootSize = 38;
constexpr size_t kReceiveBytes = 1500;
constexpr size_t kMaxSources = 256;  // per universe and in the table: forged CIDs cannot grow them without end

// Network byte order, read bytewise so that p needs no alignment. The caller must have checked
// that the bytes are there.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// A PDU's length from its flags-and-length field; 0 when the flags are wrong or it runs past `room`.
size_t pdu_length(const uint8_t* p, size_t room) {
  // The upper four bits must be 7 and the lower twelve are the length, which counts this field
  // too: 0x72 0x6E gives 0x26E, 622 bytes, the root layer of a full 638-byte data packet.
  if (room < 2 || (p[0] & 0xF0) != 0x70) return 0;
  const size_t length = static_cast<size_t>(u16(p) & 0x0FFF);
  return length <= room ? length : 0;
}

// The source name: up to the first NUL of its 64 bytes, control characters shown as "?".
std::string source_name(const uint8_t* p) {
  std::string name(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 64));
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

// The multicast group in host byte order, with the universe in the low 16 bits: universe 258 gives
// 0xEFFF0102. The caller still has to apply htonl.
uint32_t group_of(int universe) { return 0xEFFF0000u | static_cast<uint32_t>(universe & 0xFFFF); }

}  // namespace

// Works from the outer layer inwards and bounds each layer by the length of the one around it, so
// no read leaves the received bytes. The packet may be partly filled unless the result is ok, and
// reason is set only for malformed. packet.levels points into data and is valid only as long as
// that buffer.
t_sacn_parse sacn_parse(const uint8_t* data, size_t size, t_sacn_packet& packet, std::string& reason) {
  if (size < kRootSize || u16(data) != 0x0010 || u16(data + 2) != 0 || std::memcmp(data + 4, kAcnId, 12) != 0) {
    reason = "no ACN root layer";
    return t_sacn_parse::malformed;
  }
  const size_t root = pdu_length(data + 16, size - 16);
  // The 22 bytes are the root layer's own flags, vector and CID; with fewer, the subtraction for
  // framing_room below would wrap around.
  if (root < kRootSize - 16) {
    reason = "root layer length outside the packet";
    return t_sacn_parse::malformed;
  }
  const uint32_t root_vector = u32(data + 18);
  std::memcpy(packet.cid.data(), data + 22, 16);
  const uint8_t* framing = data + kRootSize;
  // Counted from the root layer's stated length, not from the datagram's size, so bytes trailing
  // the root layer are left out: 16 + 622 - 38 = 600.
  const size_t framing_room = 16 + root - kRootSize;
  const size_t framing_length = pdu_length(framing, framing_room);
  // Tested before the framing length is judged, so other kinds of root layer are passed over
  // silently and not reported as malformed.
  if (root_vector != kRootData && root_vector != kRootExtended) return t_sacn_parse::ignored;
  if (framing_length < 6) {
    reason = "framing layer length outside the packet";
    return t_sacn_parse::malformed;
  }
  const uint32_t framing_vector = u32(framing + 2);
  if (root_vector == kRootExtended) {
    if (framing_vector != kExtendedDiscovery) return t_sacn_parse::ignored;  // synchronisation
    // Name (64), reserved (4), then the discovery layer: vector, page, last page, universes.
    if (framing_length < 74 + 8) {
      reason = "universe discovery shorter than its layers";
      return t_sacn_parse::malformed;
    }
    const uint8_t* list = framing + 74;
    const size_t list_length = pdu_length(list, framing_length - 74);
    // Eight header bytes, then two per universe, at most 512 of them. A length of 12 means two
    // universes, read at offsets 8 and 10.
    if (list_length < 8 || u32(list + 2) != kDiscoveryList || (list_length - 8) % 2 != 0 || list_length - 8 > 1024) {
      reason = "universe discovery list malformed";
      return t_sacn_parse::malformed;
    }
    packet.discovery = true;
    packet.name = source_name(framing + 6);
    packet.universes.clear();
    for (size_t at = 8; at < list_length; at += 2) packet.universes.push_back(u16(list + at));
    return t_sacn_parse::ok;
  }
  if (framing_vector != kFramingData) return t_sacn_parse::ignored;
  // Name (64), priority, synchronisation address (2), sequence, options, universe (2), then DMP.
  if (framing_length < 77 + 10) {
    reason = "data packet shorter than its layers";
    return t_sacn_parse::malformed;
  }
  packet.discovery = false;
  packet.name = source_name(framing + 6);
  packet.priority = framing[70];
  packet.sequence = framing[73];
  packet.options = framing[74];
  packet.universe = u16(framing + 75);
  if (packet.priority > 200) {
    reason = "priority " + std::to_string(packet.priority) + " above 200";
    return t_sacn_parse::malformed;
  }
  if (packet.universe < 1 || packet.universe > 63999) {
    reason = "universe " + std::to_string(packet.universe) + " outside 1..63999";
    return t_sacn_parse::malformed;
  }
  const uint8_t* dmp = framing + 77;
  const size_t dmp_length = pdu_length(dmp, framing_length - 77);
  // Eleven bytes bring the start code at dmp[10] into range. The other tests accept only a run of
  // values that starts at address 0 and advances by 1.
  if (dmp_length < 11 || dmp[2] != 0x02 || dmp[3] != 0xA1 || u16(dmp + 4) != 0 || u16(dmp + 6) != 1) {
    reason = "DMP layer malformed";
    return t_sacn_parse::malformed;
  }
  const size_t values = u16(dmp + 8);
  // The count includes the start code, so 513 stands for 512 levels. A count of 1 is valid and
  // leaves packet.count at 0, with nothing to read at levels.
  if (values < 1 || values > 513 || 10 + values > dmp_length) {
    reason = "DMP value count " + std::to_string(values) + " outside the packet";
    return t_sacn_parse::malformed;
  }
  packet.start_code = dmp[10];
  packet.levels = dmp + 11;
  packet.count = values - 1;
  return t_sacn_parse::ok;
}

// True makes the receiver merge and deliver the universe again; false means the packet was not
// used.
bool ktv_sacn_merge::take(const t_sacn_packet& packet, clock::time_point now, const std::string& sender,
                          std::vector<t_lost>* lost) {
  auto it = sources_.find(packet.cid);
  if (it == sources_.end()) {
    // Sources repeat their terminating packet; once the first has removed the source, the repeats
    // end here and do not add it again.
    if (packet.options & 0x40) return true;
    // A full table refuses newcomers only; sources already in it go on being merged.
    if (sources_.size() >= kMaxSources) return false;
    it = sources_.emplace(packet.cid, t_source{}).first;
  } else {
    // E1.31's rule: a packet up to 19 behind the last one is late and dropped.
    const int8_t step = static_cast<int8_t>(packet.sequence - it->second.sequence);
    // The signed 8-bit difference copes with the wrap: after 250, a 3 gives step 9 and is taken.
    // After 10, a 5 gives -5 and is dropped, as is a duplicate with step 0. After 100, a 60 gives
    // -40 and is taken as a restarted count.
    if (step <= 0 && step > -20) return false;
  }
  t_source& s = it->second;
  if (packet.options & 0x40) {  // the source ends its stream
    // The iterator and s are dead after this call, hence the immediate return.
    remove(it, "stream terminated", lost);
    return true;
  }
  s.name = packet.name;
  s.sender = sender;
  s.sequence = packet.sequence;
  s.seen = now;
  s.priority = packet.priority;
  // Start code 0xDD carries a priority for each address instead of levels. It leaves s.count
  // alone, so a source that has sent only priorities covers no address yet.
  if (packet.start_code == 0xDD) {
    // Addresses beyond a short packet keep 0, which counts as not sent.
    s.address_priority.fill(0);
    std::copy_n(packet.levels, std::min<size_t>(packet.count, 512), s.address_priority.begin());
    s.has_address_priority = true;
    s.address_priority_seen = now;
  } else if (packet.start_code == 0) {
    s.count = std::min<size_t>(packet.count, 512);
    s.levels.fill(0);
    std::copy_n(packet.levels, s.count, s.levels.begin());
  }
  // What a live source sends holds no longer.
  const std::array<bool, 512> live = covered();
  for (size_t a = 0; a < 512; ++a) holding_[a] = holding_[a] && !live[a];
  return true;
}

// Marks the addresses that at least one source sends now; held levels do not count.
std::array<bool, 512> ktv_sacn_merge::covered() const {
  std::array<bool, 512> out{};
  for (const auto& [cid, s] : sources_) {
    for (size_t a = 0; a < s.count; ++a) {
      // A per-address priority of 0 means the source does not send that address.
      out[a] = out[a] || !s.has_address_priority || s.address_priority[a] != 0;
    }
  }
  return out;
}

// Erases a source and freezes the last merged level of those addresses that nobody else sends. If
// a source with ten addresses at 80 leaves while another sends the first four, those four follow
// the other source at once and the remaining six stay at 80.
void ktv_sacn_merge::remove(std::map<t_sacn_cid, t_source>::iterator it, const std::string& why,
                            std::vector<t_lost>* lost) {
  // Both snapshots must be taken before the erase, as the leaving source's levels are gone
  // afterwards.
  const std::array<uint8_t, 512> before = merged();
  const std::array<bool, 512> sent_before = covered();
  // Copies the name and sender while the entry still exists. A source that never sent levels
  // leaves without a report.
  if (lost && it->second.count > 0) lost->push_back({it->second.name, it->second.sender, why});
  sources_.erase(it);
  const std::array<bool, 512> sent_now = covered();
  for (size_t a = 0; a < 512; ++a) {
    if (sent_before[a] && !sent_now[a]) {
      held_[a] = before[a];
      holding_[a] = true;
    }
  }
}

bool ktv_sacn_merge::expire(clock::time_point now, clock::duration timeout, std::vector<t_lost>* lost) {
  bool changed = false;
  for (auto it = sources_.begin(); it != sources_.end();) {
    if (now - it->second.seen > timeout) {
      // Steps on before remove erases the entry; erasing from a map leaves iterators to other
      // entries valid.
      auto gone = it++;
      remove(gone,
             "silent for " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) +
                 " ms",
             lost);
      changed = true;
      continue;
    }
    // Per-address priorities age by their own time stamp: if they stop while levels go on, the
    // source stays and its packet priority applies again.
    if (it->second.has_address_priority && now - it->second.address_priority_seen > timeout) {
      it->second.has_address_priority = false;
      changed = true;
    }
    ++it;
  }
  return changed;
}

// For each address the highest priority wins, and among equals the highest level. Level 200 at
// priority 100 loses to level 50 at priority 120; a second source at 120 with level 90 then makes
// it 90.
std::array<uint8_t, 512> ktv_sacn_merge::merged() const {
  std::array<uint8_t, 512> out{};
  std::array<int, 512> best;
  // -1 stands for no source. It has to lie below 0, because 0 is a valid packet priority and such
  // a source must still beat no source.
  best.fill(-1);
  for (const auto& [cid, s] : sources_) {
    for (size_t a = 0; a < s.count; ++a) {
      // A per-address priority of 0 means the source does not send that address.
      const int p = s.has_address_priority ? (s.address_priority[a] == 0 ? -1 : s.address_priority[a]) : s.priority;
      if (p < 0) continue;
      if (p > best[a] || (p == best[a] && s.levels[a] > out[a])) {
        best[a] = p;
        out[a] = s.levels[a];
      }
    }
  }
  for (size_t a = 0; a < 512; ++a) {
    // A held level only fills an address without a live source, so a returning source takes over
    // even with a lower level.
    if (best[a] < 0 && holding_[a]) out[a] = held_[a];
  }
  return out;
}

// Returns null with error set on failure. The settings, callbacks and merges are all in place
// before the listener starts, since its callbacks use them.
std::unique_ptr<ktv_sacn_receiver> ktv_sacn_receiver::open(const t_sacn_settings& settings, t_sink sink,
                                                           t_report report, std::string& error) {
  in_addr interface {};
  if (inet_pton(AF_INET, settings.interface_address.c_str(), &interface) != 1) {
    error = "\"" + settings.interface_address + "\" is no IPv4 address";
    return nullptr;
  }
  std::unique_ptr<ktv_sacn_receiver> receiver(new ktv_sacn_receiver);
  receiver->settings_ = settings;
  receiver->sink_ = std::move(sink);
  receiver->report_ = std::move(report);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // Other programs of the host may listen to sACN as well.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_port = htons(settings.port);
  // Multicast datagrams are addressed to the group, so a socket bound to the interface's own
  // address would not get them; the interface is chosen at the join.
  bind_to.sin_addr.s_addr = htonl(INADDR_ANY);
  const auto fail = [&](const std::string& what) {
    // errno is turned into text before the close, which may overwrite it.
    error = what + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  };
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0)
    return fail("port " + std::to_string(settings.port));
  // The discovery group is joined in addition to the mapped universes.
  std::vector<int> universes = {kDiscoveryUniverse};
  for (const auto& [universe, index] : settings.mapping) universes.push_back(universe);
  std::sort(universes.begin(), universes.end());
  // One universe may be mapped to several indexes, and joining the same group twice on a socket
  // fails, which would list it as unjoined.
  universes.erase(std::unique(universes.begin(), universes.end()), universes.end());
  // A universe that cannot be joined (the host's limit of group memberships, a group the interface
  // refuses) is left out; the others are received.
  std::string first_failure;
  for (int universe : universes) {
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(group_of(universe));
    join.imr_interface = interface;
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
      const std::string why = "joining universe " + std::to_string(universe) + " on " + settings.interface_address +
                              ": " + std::strerror(errno);
      if (first_failure.empty()) first_failure = why;
      receiver->unjoined_.emplace_back(universe, why);
      continue;
    }
    // Creates the empty merge for the universe. The discovery universe gets none, so receive finds
    // no place for levels sent there.
    if (universe != kDiscoveryUniverse) receiver->merges_[universe];
  }
  // Having only the discovery group is not enough when mapped universes were wanted and none could
  // be joined. An empty mapping still opens if the discovery group was joined.
  if (receiver->merges_.empty() && !first_failure.empty()) {
    error = first_failure;
    ::close(fd);
    return nullptr;
  }
  // The object stays at this address when the unique_ptr is moved to the caller, so the callbacks
  // can keep the plain pointer.
  ktv_sacn_receiver* raw = receiver.get();
  if (!receiver->listener_.start(
          fd, kReceiveBytes, std::chrono::milliseconds(100),
          [raw](const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from) {
            raw->receive(data, size, truncated, from);
          },
          [raw] { raw->tick(); })) {
    error = std::strerror(errno);
    return nullptr;
  }
  return receiver;
}

// Must come before the members are destroyed, as the callbacks reach them through the plain
// pointer.
ktv_sacn_receiver::~ktv_sacn_receiver() { listener_.stop(); }

void ktv_sacn_receiver::receive(const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from) {
  t_sacn_packet packet;
  // Preset for a truncated datagram, which is never parsed; sacn_parse replaces it when it finds a
  // packet malformed.
  std::string reason = "longer than " + std::to_string(kReceiveBytes) + " bytes";
  const t_sacn_parse result = truncated ? t_sacn_parse::malformed : sacn_parse(data, size, packet, reason);
  if (result == t_sacn_parse::ignored) return;
  if (result == t_sacn_parse::malformed) {
    // Counts malformed packets only; ignored kinds and unmapped universes are not included.
    ++dropped_packets;
    const std::string sender = udp_sender_text(from);
    if (report_) report_(sender, "sACN packet from " + sender + " dropped: " + reason);
    return;
  }
  const auto now = ktv_sacn_merge::clock::now();
  if (packet.discovery) {
    note_source(packet, now);
    return;
  }
  if (packet.options & 0x80) return;  // preview data is for visualisers only
  // Other start codes do not carry dimmer levels. They end before take and so do not count as a
  // sign of life from the source.
  if (packet.start_code != 0 && packet.start_code != 0xDD) return;
  // Looked up by the universe written in the packet, not by the group it came through; an unmapped
  // one is dropped quietly.
  auto merge = merges_.find(packet.universe);
  if (merge == merges_.end()) return;
  std::vector<ktv_sacn_merge::t_lost> lost;
  if (merge->second.take(packet, now, udp_sender_text(from), &lost)) deliver(packet.universe);
  report_lost(packet.universe, lost);
}

void ktv_sacn_receiver::report_lost(int universe, const std::vector<ktv_sacn_merge::t_lost>& lost) {
  for (const ktv_sacn_merge::t_lost& l : lost) {
    KTV_INFO("IO036: sACN source \"" + l.name + "\" (" + l.sender + ") left universe " + std::to_string(universe) +
             " (" + l.why + "): the levels it sent are held until a source sends them again");
  }
}

// Both callers pass a universe that has a merge, so the lookup adds none. The sink gets all 512
// levels, once for each index mapped to the universe.
void ktv_sacn_receiver::deliver(int universe) {
  const std::array<uint8_t, 512> levels = merges_[universe].merged();
  for (const auto& [sacn_universe, index] : settings_.mapping) {
    if (sacn_universe == universe && sink_) sink_(index, levels.data(), levels.size());
  }
}

// A universe whose sources have all gone quiet gets no packets to trigger a merge, so silence is
// noticed here.
void ktv_sacn_receiver::tick() {
  const auto now = ktv_sacn_merge::clock::now();
  for (auto& [universe, merge] : merges_) {
    std::vector<ktv_sacn_merge::t_lost> lost;
    if (merge.expire(now, settings_.source_timeout, &lost)) deliver(universe);
    report_lost(universe, lost);
  }
  expire_sources(now);
}

void ktv_sacn_receiver::note_source(const t_sacn_packet& packet, ktv_sacn_merge::clock::time_point now) {
  size_t count = 0;
  bool added = false;
  {
    std::lock_guard lock(sources_lock_);
    auto it = sources_.find(packet.cid);
    if (it == sources_.end()) {
      // At the limit new sources are not listed, while known ones are still refreshed.
      if (sources_.size() >= kMaxSources) return;
      it = sources_.emplace(packet.cid, std::make_pair(t_source{}, now)).first;
      added = true;
    }
    it->second.first.cid = packet.cid;
    it->second.first.name = packet.name;
    it->second.first.universes = packet.universes;
    it->second.second = now;
    // Copied under the lock so that the notice can be logged after its release.
    count = sources_.size();
  }
  if (added) KTV_INFO("sACN source added, name " + packet.name + " count:" + std::to_string(count));
}

// Affects only the list of discovered sources, with its own time-out; the merged levels do not
// depend on it. Names are gathered under the lock and logged after it.
void ktv_sacn_receiver::expire_sources(ktv_sacn_merge::clock::time_point now) {
  std::vector<std::string> gone;
  size_t left = 0;
  {
    std::lock_guard lock(sources_lock_);
    for (auto it = sources_.begin(); it != sources_.end();) {
      if (now - it->second.second > settings_.discovery_timeout) {
        gone.push_back(it->second.first.name);
        it = sources_.erase(it);
      } else {
        ++it;
      }
    }
    left = sources_.size();
  }
  for (const std::string& name : gone) KTV_INFO("sACN source expired" + name + "/" + std::to_string(left));
}
