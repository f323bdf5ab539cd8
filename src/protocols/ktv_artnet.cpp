/*
 * Runs an Art-Net node on one network interface: it takes DMX levels from the network, sends
 * levels to its targets and answers polls. open() checks the interface, binds the sockets and
 * starts the listener, which hands each datagram to receive(). That filters by sender, parses,
 * answers a poll or passes the levels of a universe in the node's range to the sink. send_dmx()
 * records what it sends under sent_lock_, so that receive() can tell the node's own packets when
 * they come back and poll replies can show which universes were sent. Building and parsing packets
 * is left to free functions that need no socket.
 */
#include "protocols/ktv_artnet.h"

#include "core/ktv_text_scan.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t kId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr uint16_t kOpPoll = 0x2000;
constexpr uint16_t kOpPollReply = 0x2100;
constexpr uint16_t kOpDmx = 0x5000;
constexpr size_t kDmxHeader = 18;
constexpr size_t kPollReplySize = 239;
constexpr size_t kReceiveBytes = 1024;  // larger than any packet the node takes
constexpr int kTickMs = 1000;

// Counts over all universes together, so a node sending many universes remembers fewer rounds of
// each.
constexpr size_t kSentKept = 64;  // packets the node knows again when they come back
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

// Copies at most room - 1 bytes, so the field always ends in a 0: a field of 18 takes up to 17
// bytes of text. The target has to be zeroed beforehand.
void put_text(uint8_t* at, size_t room, const std::string& text) {
  std::memcpy(at, text.data(), std::min(text.size(), room - 1));  // the rest stays 0
}

// FNV-1a over the levels.
uint64_t digest_of(const uint8_t* data, size_t size) {
  // The sent list keeps this number in place of a copy of the 512 levels.
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

// A UDP socket that shares its port with the computer's other Art-Net programs, bound to the address
// and port; -1 with errno set when it cannot be made or bound.
int shared_socket(uint32_t address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // Programs share a port when both ask for it in the same way: SO_REUSEADDR, or (some desks on
  // Linux) SO_REUSEPORT alone; the node asks both ways. Its binds are to addresses of their own, so
  // no unicast traffic is spread over the node and a desk bound to the wildcard address.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_port = htons(port);
  bind_to.sin_addr.s_addr = htonl(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0) {
    // close() may change errno, so the bind's error is put back for the callers, which read errno
    // after a -1.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::string dotted(uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace

// Checks sizes before it reads the fields they cover, since the data comes straight from the
// network. reason is set only with not_artnet, and dmx is filled only with the dmx kind.
// dmx.levels points into data, so it is good only as long as that buffer is.
t_artnet_packet_kind artnet_parse(const uint8_t* data, size_t size, t_artnet_dmx& dmx, std::string& reason) {
  if (size < 10 || std::memcmp(data, kId, sizeof kId) != 0) {
    reason = "no Art-Net header";
    return t_artnet_packet_kind::not_artnet;
  }
  // The opcode is sent low byte first: bytes 0x00, 0x50 make 0x5000, an ArtDmx.
  const uint16_t op = static_cast<uint16_t>(data[8] | data[9] << 8);
  if (op == kOpPoll) {
    if (size < 12) {
      reason = "ArtPoll of " + std::to_string(size) + " bytes";
      return t_artnet_packet_kind::not_artnet;
    }
    return t_artnet_packet_kind::poll;
  }
  if (op != kOpDmx) return t_artnet_packet_kind::other;
  if (size < kDmxHeader) {
    reason = "ArtDmx of " + std::to_string(size) + " bytes";
    return t_artnet_packet_kind::not_artnet;
  }
  // Unlike the opcode, the length is sent high byte first: bytes 0x02, 0x00 make 512.
  const size_t length = static_cast<size_t>(data[16] << 8 | data[17]);
  if (length < 1 || length > 512) {
    reason = "ArtDmx length " + std::to_string(length) + " outside 1..512";
    return t_artnet_packet_kind::not_artnet;
  }
  // Keeps the reader of the levels inside the datagram: a length of 512 with only 100 data bytes
  // is refused. Bytes beyond the stated length are accepted and ignored.
  if (kDmxHeader + length > size) {
    reason = "ArtDmx length " + std::to_string(length) + " longer than its " + std::to_string(size - kDmxHeader) +
             " data bytes";
    return t_artnet_packet_kind::not_artnet;
  }
  dmx.sequence = data[12];
  // Byte 15 holds the upper seven bits and byte 14 the lower eight: 0x01 and 0x23 make
  // port-address 0x123. The mask keeps the result within 0..0x7FFF.
  dmx.port_address = (data[15] & 0x7F) << 8 | data[14];
  dmx.levels = data + kDmxHeader;
  dmx.count = length;
  return t_artnet_packet_kind::dmx;
}

std::vector<uint8_t> artnet_dmx_packet(int port_address, uint8_t sequence, const uint8_t* levels, size_t count) {
  count = std::clamp<size_t>(count, 2, 512);
  // The length on the wire is made even: 3 levels are sent as 4, the added one being the 0 the
  // packet was filled with. The largest count, 512, is even already, so the limit holds.
  const size_t length = count + (count & 1);
  std::vector<uint8_t> packet(kDmxHeader + length, 0);
  std::memcpy(packet.data(), kId, sizeof kId);
  packet[8] = kOpDmx & 0xFF;
  packet[9] = kOpDmx >> 8;
  packet[11] = 14;
  packet[12] = sequence;
  packet[14] = static_cast<uint8_t>(port_address & 0xFF);
  packet[15] = static_cast<uint8_t>((port_address >> 8) & 0x7F);
  packet[16] = static_cast<uint8_t>(length >> 8);
  packet[17] = static_cast<uint8_t>(length & 0xFF);
  std::memcpy(packet.data() + kDmxHeader, levels, count);
  return packet;
}

// Entries are separated by blanks or semicolons, each a numeric IPv4 address with an optional
// ":port"; host names are refused. An empty text succeeds with no targets. On failure bad names
// the entry, and targets still holds those read before it, so the result must be checked before
// the list is used.
bool artnet_parse_targets(const std::string& text, std::vector<t_artnet_target>& targets, std::string& bad) {
  targets.clear();
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), ';', ' ');
  for (const std::string& entry : ktv::split_blanks(spaced)) {
    t_artnet_target target;
    std::string host = entry;
    if (const size_t colon = entry.find(':'); colon != std::string::npos) {
      host = entry.substr(0, colon);
      int64_t port = 0;
      if (!ktv::parse_whole_integer(std::string_view(entry).substr(colon + 1), port) || port < 1 || port > 65535) {
        bad = entry;
        return false;
      }
      target.port = static_cast<uint16_t>(port);
    }
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) {
      bad = entry;
      return false;
    }
    target.address = ntohl(a.s_addr);
    targets.push_back(target);
  }
  return true;
}

std::vector<std::vector<uint8_t>> artnet_poll_replies(const t_artnet_reply_node& node) {
  // The ports by sub-net (net and sub-net, the port-address without its universe), in order of
  // their first port.
  std::vector<std::pair<int, std::vector<t_artnet_reply_port>>> groups;
  for (const t_artnet_reply_port& port : node.ports) {
    // Port-addresses have 15 bits; anything outside is left out, as the reply has no room to
    // express it.
    if (port.port_address < 0 || port.port_address > 0x7FFF) continue;
    // One reply can name only one net and sub-net, which is why ports are split here: 0x12F
    // belongs to group 0x12 and 0x130 to group 0x13, giving two replies.
    const int subnet = port.port_address >> 4;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == subnet; });
    if (it == groups.end()) it = groups.insert(groups.end(), {subnet, {}});
    // A reply has four slots for each per-port field, so this limit also keeps the indexes below
    // from running into the next field.
    if (it->second.size() < 4) it->second.push_back(port);
  }
  // A node without ports still sends one reply, so that it shows up in a controller's list.
  if (groups.empty()) groups.push_back({0, {}});
  std::vector<std::vector<uint8_t>> replies;
  for (size_t g = 0; g < groups.size(); ++g) {
    const auto& [subnet, ports] = groups[g];
    std::vector<uint8_t> reply(kPollReplySize, 0);
    std::memcpy(reply.data(), kId, sizeof kId);
    reply[8] = kOpPollReply & 0xFF;
    reply[9] = kOpPollReply >> 8;
    // The address is held in host order, and the shifts 24, 16, 8, 0 write it most significant
    // byte first; the port after it goes low byte first.
    for (int i = 0; i < 4; ++i) reply[10 + i] = static_cast<uint8_t>(node.address >> (24 - 8 * i));
    reply[14] = static_cast<uint8_t>(node.port & 0xFF);
    reply[15] = static_cast<uint8_t>(node.port >> 8);
    // Port-address 0x1234 has the group 0x123: this byte becomes 0x12, the next 0x3, and the
    // remaining universe 0x4 goes into SwIn or SwOut.
    reply[18] = static_cast<uint8_t>((subnet >> 4) & 0x7F);  // NetSwitch
    reply[19] = static_cast<uint8_t>(subnet & 0x0F);         // SubSwitch
    reply[23] = 0xD0;                                        // indicators normal, addresses set over the network
    put_text(reply.data() + 26, 18, node.short_name);
    put_text(reply.data() + 44, 64, node.long_name);
    put_text(reply.data() + 108, 64, "#0001 [0000] Power On Tests successful");
    reply[173] = static_cast<uint8_t>(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
      const t_artnet_reply_port& p = ports[i];
      // Port type: bit 7 DMX from the network is output, bit 6 DMX is input onto the network; DMX512.
      reply[174 + i] = static_cast<uint8_t>((p.receives ? 0x80 : 0) | (p.sends ? 0x40 : 0));
      reply[178 + i] = p.sends && p.sent ? 0x80 : 0;  // GoodInput: data received (from KTV's side)
      reply[182 + i] = p.receives ? 0x80 : 0;         // GoodOutput: data is being transmitted
      reply[186 + i] = p.sends ? static_cast<uint8_t>(p.port_address & 0x0F) : 0;     // SwIn
      reply[190 + i] = p.receives ? static_cast<uint8_t>(p.port_address & 0x0F) : 0;  // SwOut
    }
    reply[200] = 0;                                              // a plain node
    for (int i = 0; i < 4; ++i) reply[207 + i] = reply[10 + i];  // BindIp: the node itself
    // Counted from 1, so a controller can tell several replies from the same address apart.
    reply[211] = static_cast<uint8_t>(g + 1);                    // BindIndex
    reply[212] = 0x08;                                           // Status2: 15-bit port-addresses
    replies.push_back(std::move(reply));
  }
  return replies;
}

// Works in two stages that failure tells apart: first the settings and the interface, then the
// sockets and the listener. failure is set to the stage before its steps begin and becomes none
// only at the very end, so each early return already carries the right value. On failure the
// result is null, and error and error_number say why.
std::unique_ptr<ktv_artnet_node> ktv_artnet_node::open(const t_artnet_settings& settings, t_sink sink, t_report report,
                                                       t_failure& failure, std::string& error, int& error_number) {
  failure = t_failure::interface;
  error_number = 0;
  in_addr wanted{};
  if (inet_pton(AF_INET, settings.interface_address.c_str(), &wanted) != 1) {
    error_number = EINVAL;
    error = "\"" + settings.interface_address + "\" is no IPv4 address";
    return nullptr;
  }
  if (settings.port == 0) {
    error_number = EINVAL;
    error = "port 0 is no Art-Net port";
    return nullptr;
  }
  std::unique_ptr<ktv_artnet_node> node(new ktv_artnet_node);
  node->settings_ = settings;
  node->sink_ = std::move(sink);
  node->report_ = std::move(report);
  node->address_ = ntohl(wanted.s_addr);
  bool found = false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      const uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      // The addresses of all interfaces are collected, not just the wanted one, because is_local()
      // has to recognise this computer whichever address it sends from.
      node->local_addresses_.push_back(a);
      if (a != node->address_) continue;
      found = true;
      node->netmask_ = i->ifa_netmask ? ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr) : 0;
      if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
        node->broadcast_ = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
      } else if ((i->ifa_flags & IFF_LOOPBACK) && node->netmask_ != 0xFFFFFFFF) {
        // The loopback network has no broadcast flag, yet its broadcast address reaches every program
        // of the computer bound to the port.
        node->broadcast_ = node->address_ | ~node->netmask_;
      }
    }
    freeifaddrs(list);
  }
  if (!found) {
    error_number = EADDRNOTAVAIL;
    error = "no network interface has the address " + settings.interface_address;
    return nullptr;
  }
  // A broadcast address equal to the node's own would mean binding the same address twice and
  // sending to itself; 0 stands for "none" from here on.
  if (node->broadcast_ == node->address_) node->broadcast_ = 0;
  node->targets_ = settings.targets;
  // Without configured targets the output goes to the whole network. If there is no broadcast
  // address either, the list stays empty and the node only receives: output_port_address() then
  // gives -1 and send_dmx() false.
  if (node->targets_.empty() && node->broadcast_ != 0) node->targets_.push_back({node->broadcast_, settings.port});

  failure = t_failure::start;
  std::vector<int> fds;
  // Takes errno before anything else can change it, then closes the sockets opened so far; the
  // listener does not have them yet.
  const auto give_up = [&](const std::string& where) {
    error_number = errno;
    error = where + ": " + std::strerror(error_number);
    for (int fd : fds) ::close(fd);
    return nullptr;
  };
  const std::string port_text = ":" + std::to_string(settings.port);
  node->fd_ = shared_socket(node->address_, settings.port);
  if (node->fd_ < 0) return give_up(settings.interface_address + port_text);
  fds.push_back(node->fd_);
  // A socket bound to the interface's own address does not receive packets sent to the broadcast
  // address, so these need a second socket.
  if (node->broadcast_ != 0) {
    const int fd = shared_socket(node->broadcast_, settings.port);
    if (fd < 0) return give_up(dotted(node->broadcast_) + port_text);
    fds.push_back(fd);
  }
  // The limited broadcast address, for desks that send there; a host that refuses the bind only
  // loses those packets.
  if (const int fd = shared_socket(kLimitedBroadcast, settings.port); fd >= 0) {
    fds.push_back(fd);
  } else if (errno == EADDRINUSE) {
    return give_up(dotted(kLimitedBroadcast) + port_text);
  }
  sockaddr_in bound{};
  socklen_t bound_length = sizeof bound;
  ::getsockname(node->fd_, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  node->bound_port_ = ntohs(bound.sin_port);
  // The callback keeps a plain pointer, which stays good when the unique_ptr is returned, since
  // the node itself does not move; the destructor stops the listener before the node goes.
  ktv_artnet_node* raw = node.get();
  if (!node->listener_.start(fds, kReceiveBytes, std::chrono::milliseconds(kTickMs),
                             [raw](const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from) {
                               raw->receive(data, size, truncated, from);
                             })) {
    error_number = errno;
    error = std::strerror(error_number);
    return nullptr;
  }
  failure = t_failure::none;
  return node;
}

// Stopped before any member is destroyed, because the listener's callback uses the sink, the lock
// and the sent list.
ktv_artnet_node::~ktv_artnet_node() { listener_.stop(); }

bool ktv_artnet_node::is_local(uint32_t address) const {
  return std::find(local_addresses_.begin(), local_addresses_.end(), address) != local_addresses_.end();
}

// This computer's own packets pass only with receive_local set. With it set, the node's own
// broadcasts pass here too, and receive() sorts them out later.
bool ktv_artnet_node::accepts_sender(uint32_t from) const {
  const bool local = is_local(from);
  if (local && !settings_.receive_local) return false;
  // Only the configured interface's network (the host's own addresses count as on it).
  return local || (from & netmask_) == (address_ & netmask_);
}

// Port-address, sequence and digest must all match, so another program's packet that merely has
// the same sequence number is still taken as input. The digest is computed before the lock to keep
// the locked part short.
bool ktv_artnet_node::sent_by_us(const t_artnet_dmx& dmx) const {
  const uint64_t digest = digest_of(dmx.levels, dmx.count);
  std::lock_guard lock(sent_lock_);
  return std::any_of(sent_.begin(), sent_.end(), [&](const t_sent& s) {
    return s.port_address == dmx.port_address && s.sequence == dmx.sequence && s.digest == digest;
  });
}

void ktv_artnet_node::receive(const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from) {
  const uint32_t sender = ntohl(from.sin_addr.s_addr);
  if (!accepts_sender(sender)) return;
  // A program of this computer that shares the node's port sends from the same address and port as
  // the node itself.
  const bool shares_port = is_local(sender) && ntohs(from.sin_port) == bound_port_;
  t_artnet_dmx dmx;
  std::string reason;
  // A truncated datagram is not parsed at all, because its end is missing; it is counted and
  // reported like any other bad packet.
  const t_artnet_packet_kind kind =
      truncated ? t_artnet_packet_kind::not_artnet : artnet_parse(data, size, dmx, reason);
  if (truncated) reason = "longer than " + std::to_string(kReceiveBytes) + " bytes";
  switch (kind) {
    case t_artnet_packet_kind::not_artnet: {
      ++dropped_packets;
      const std::string name = udp_sender_text(from);
      if (report_) report_(name, "bad input", "Art-Net packet from " + name + " dropped: " + reason);
      return;
    }
    case t_artnet_packet_kind::poll:
      // The answer goes to the port the poll came from, which need not be the node's own.
      answer_poll(sender, ntohs(from.sin_port), shares_port);
      return;
    case t_artnet_packet_kind::other:
      return;
    case t_artnet_packet_kind::dmx:
      break;
  }
  // The node's own output, heard back from the broadcast address: its levels are no input (a cue
  // that sets a channel would otherwise fire that channel's mapping lines).
  if (shares_port && sent_by_us(dmx)) return;
  const int first = (settings_.subnet << 4) + settings_.first_universe;
  // The sink counts ports from 0: with subnet 1 and first universe 2 the first port-address is 18,
  // so a packet for 20 arrives as port 2.
  const int port = dmx.port_address - first;
  if (port < 0 || port >= std::min(settings_.universe_count, kMaxPorts)) {
    // Told once per burst of each sender and universe: a console on a universe the node does not
    // take is a set-up mistake that nothing else would show.
    const int ports = std::clamp(settings_.universe_count, 0, kMaxPorts);
    if (report_) {
      const std::string name = udp_sender_text(from);
      // The second argument carries the port-address, so that reports about different universes
      // from one sender have different keys.
      report_(name, "IO029 " + std::to_string(dmx.port_address),
              "IO029: Art-Net universe (port-address) " + std::to_string(dmx.port_address) + " from " + name +
                  " is not received: this node takes " +
                  (ports > 0 ? std::to_string(first) + ".." + std::to_string(first + ports - 1) : std::string("none")) +
                  " (\"subnet\" " + std::to_string(settings_.subnet) + ", \"firstuniverse\" " +
                  std::to_string(settings_.first_universe) + ", \"universe_count\" " +
                  std::to_string(settings_.universe_count) + ", at most " + std::to_string(kMaxPorts) +
                  "); many desks show Art-Net universe 0 as \"Universe 1\"");
    }
    return;
  }
  ++received_dmx;
  if (sink_) sink_(port, dmx.levels, dmx.count);
}

// Gives -1 for a port outside the configured count, for a node without targets and for an address
// beyond 15 bits. The sum is made in 64 bits, so large settings cannot overflow before the range
// test.
int ktv_artnet_node::output_port_address(int port) const {
  if (port < 0 || port >= std::min(settings_.universe_count, kMaxPorts) || targets_.empty()) return -1;
  const int64_t address = (static_cast<int64_t>(settings_.subnet) << 4) + settings_.first_universe + port;
  return address >= 0 && address <= 0x7FFF ? static_cast<int>(address) : -1;
}

// Describes the node for a poll reply from plain values, without a socket. Every universe in range
// is listed as received; sends applies to all of them alike, while sent is looked up for each
// port-address.
t_artnet_reply_node artnet_reply_node(const t_artnet_settings& settings, uint32_t address, uint16_t port, bool sends,
                                      const std::set<int>& sent) {
  t_artnet_reply_node node;
  node.address = address;
  node.port = port;
  node.short_name = settings.short_name;
  node.long_name = settings.long_name;
  const int64_t first = (static_cast<int64_t>(settings.subnet) << 4) + settings.first_universe;
  for (int i = 0; i < std::clamp(settings.universe_count, 0, ktv_artnet_node::kMaxPorts); ++i) {
    const int64_t port_address = first + i;
    if (port_address < 0 || port_address > 0x7FFF) continue;
    t_artnet_reply_port p;
    p.port_address = static_cast<int>(port_address);
    p.receives = true;
    p.sends = sends;
    p.sent = sent.count(p.port_address) > 0;
    node.ports.push_back(p);
  }
  return node;
}

t_artnet_reply_node ktv_artnet_node::reply_node() const {
  // sent_addresses_ grows in send_dmx() while a poll may be being answered, so it is read under
  // the same lock.
  std::lock_guard lock(sent_lock_);
  return artnet_reply_node(settings_, address_, bound_port_, !targets_.empty(), sent_addresses_);
}

void ktv_artnet_node::answer_poll(uint32_t to, uint16_t to_port, bool shares_port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(to_port);
  // When the poll comes from a program sharing the node's address and port, a direct reply would
  // reach only one of the sockets bound there, perhaps the node's own. The broadcast address
  // reaches all of them.
  a.sin_addr.s_addr = htonl(shares_port && broadcast_ != 0 ? broadcast_ : to);
  for (const std::vector<uint8_t>& reply : artnet_poll_replies(reply_node())) {
    ::sendto(fd_, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
}

// Sends one full universe, so levels must point at 512 bytes. The result is true only if there is
// a target and every send succeeded; a failed target does not keep the others from getting the
// packet.
bool ktv_artnet_node::send_dmx(int port_address, const uint8_t* levels) {
  // Sequence 0 means "not sequenced": the count runs 1..255.
  uint8_t& sequence = sequences_[port_address];
  // Each port-address has its own count, so universes do not disturb each other's order: 254 is
  // followed by 255, then 1.
  sequence = static_cast<uint8_t>(sequence == 255 ? 1 : sequence + 1);
  const std::vector<uint8_t> packet = artnet_dmx_packet(port_address, sequence, levels, 512);
  {
    // Recorded before the packet is sent, because the broadcast may come back to receive() before
    // the loop below has ended.
    std::lock_guard lock(sent_lock_);
    sent_.push_back({port_address, sequence, digest_of(levels, 512)});
    if (sent_.size() > kSentKept) sent_.pop_front();
    sent_addresses_.insert(port_address);
  }
  bool ok = !targets_.empty();
  for (const t_artnet_target& target : targets_) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(target.port);
    a.sin_addr.s_addr = htonl(target.address);
    if (::sendto(fd_, packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
      ok = false;
    }
  }
  return ok;
}
