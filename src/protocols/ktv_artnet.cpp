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

void put_text(uint8_t* at, size_t room, const std::string& text) {
  std::memcpy(at, text.data(), std::min(text.size(), room - 1));  // the rest stays 0
}

}  // namespace

t_artnet_packet_kind artnet_parse(const uint8_t* data, size_t size, t_artnet_dmx& dmx, std::string& reason) {
  if (size < 10 || std::memcmp(data, kId, sizeof kId) != 0) {
    reason = "no Art-Net header";
    return t_artnet_packet_kind::not_artnet;
  }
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
  const size_t length = static_cast<size_t>(data[16] << 8 | data[17]);
  if (length < 1 || length > 512) {
    reason = "ArtDmx length " + std::to_string(length) + " outside 1..512";
    return t_artnet_packet_kind::not_artnet;
  }
  if (kDmxHeader + length > size) {
    reason = "ArtDmx length " + std::to_string(length) + " longer than its " + std::to_string(size - kDmxHeader) +
             " data bytes";
    return t_artnet_packet_kind::not_artnet;
  }
  dmx.sequence = data[12];
  dmx.port_address = (data[15] & 0x7F) << 8 | data[14];
  dmx.levels = data + kDmxHeader;
  dmx.count = length;
  return t_artnet_packet_kind::dmx;
}

std::vector<uint8_t> artnet_dmx_packet(int port_address, uint8_t sequence, const uint8_t* levels, size_t count) {
  count = std::clamp<size_t>(count, 2, 512);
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

std::unique_ptr<ktv_artnet_node> ktv_artnet_node::open(const t_artnet_settings& settings, t_sink sink, t_report report,
                                                       t_notice notice, t_failure& failure, std::string& error,
                                                       int& error_number) {
  failure = t_failure::interface;
  error_number = 0;
  in_addr wanted{};
  if (inet_pton(AF_INET, settings.interface_address.c_str(), &wanted) != 1) {
    error_number = EINVAL;
    error = "\"" + settings.interface_address + "\" is no IPv4 address";
    return nullptr;
  }
  std::unique_ptr<ktv_artnet_node> node(new ktv_artnet_node);
  node->settings_ = settings;
  node->sink_ = std::move(sink);
  node->report_ = std::move(report);
  node->notice_ = std::move(notice);
  node->unreceived_told_.assign(32768, false);
  node->address_ = ntohl(wanted.s_addr);
  bool found = false;
  uint32_t broadcast = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      const uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      node->local_addresses_.push_back(a);
      if (a != node->address_) continue;
      found = true;
      node->netmask_ = i->ifa_netmask ? ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr) : 0;
      if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
        broadcast = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
      }
    }
    freeifaddrs(list);
  }
  if (!found) {
    error_number = EADDRNOTAVAIL;
    error = "no network interface has the address " + settings.interface_address;
    return nullptr;
  }
  node->targets_ = settings.targets;
  if (node->targets_.empty() && broadcast != 0) node->targets_.push_back({broadcast, 6454});

  failure = t_failure::start;
  node->fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (node->fd_ < 0) {
    error_number = errno;
    error = std::strerror(error_number);
    return nullptr;
  }
  // No SO_REUSEADDR: a second node on the port (another program) must fail, not share the traffic.
  const int on = 1;
  ::setsockopt(node->fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_port = htons(settings.port);
  bind_to.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(node->fd_, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0) {
    error_number = errno;
    error = std::strerror(error_number);
    ::close(node->fd_);
    return nullptr;
  }
  sockaddr_in bound{};
  socklen_t bound_length = sizeof bound;
  ::getsockname(node->fd_, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  node->bound_port_ = ntohs(bound.sin_port);
  ktv_artnet_node* raw = node.get();
  if (!node->listener_.start(node->fd_, kReceiveBytes, std::chrono::milliseconds(kTickMs),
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

ktv_artnet_node::~ktv_artnet_node() { listener_.stop(); }

bool ktv_artnet_node::accepts_sender(uint32_t from) const {
  const bool local = std::find(local_addresses_.begin(), local_addresses_.end(), from) != local_addresses_.end();
  if (local && !settings_.receive_local) return false;
  // Only the configured interface's network (the host's own addresses count as on it).
  return local || (from & netmask_) == (address_ & netmask_);
}

void ktv_artnet_node::receive(const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from) {
  const uint32_t sender = ntohl(from.sin_addr.s_addr);
  if (!accepts_sender(sender)) return;
  // The node's own output, heard back from the broadcast address: its levels are no input (a cue
  // that sets a channel would otherwise fire that channel's mapping lines).
  const bool local = std::find(local_addresses_.begin(), local_addresses_.end(), sender) != local_addresses_.end();
  if (local && ntohs(from.sin_port) == bound_port_) return;
  t_artnet_dmx dmx;
  std::string reason;
  const t_artnet_packet_kind kind =
      truncated ? t_artnet_packet_kind::not_artnet : artnet_parse(data, size, dmx, reason);
  if (truncated) reason = "longer than " + std::to_string(kReceiveBytes) + " bytes";
  switch (kind) {
    case t_artnet_packet_kind::not_artnet: {
      ++dropped_packets;
      const std::string name = udp_sender_text(from);
      if (report_) report_(name, "Art-Net packet from " + name + " dropped: " + reason);
      return;
    }
    case t_artnet_packet_kind::poll:
      answer_poll(sender, ntohs(from.sin_port));
      return;
    case t_artnet_packet_kind::other:
      return;
    case t_artnet_packet_kind::dmx:
      break;
  }
  const int first = (settings_.subnet << 4) + settings_.first_universe;
  const int port = dmx.port_address - first;
  if (port < 0 || port >= std::min(settings_.universe_count, kMaxPorts)) {
    // Said once per universe: a console on a universe the node does not take is a set-up mistake
    // that nothing else would show.
    if (!unreceived_told_[static_cast<size_t>(dmx.port_address)]) {
      unreceived_told_[static_cast<size_t>(dmx.port_address)] = true;
      const int ports = std::clamp(settings_.universe_count, 0, kMaxPorts);
      if (notice_) {
        notice_("IO029: Art-Net universe (port-address) " + std::to_string(dmx.port_address) + " from " +
                udp_sender_text(from) + " is not received: this node takes " +
                (ports > 0 ? std::to_string(first) + ".." + std::to_string(first + ports - 1) : std::string("none")) +
                " (\"subnet\" " + std::to_string(settings_.subnet) + ", \"firstuniverse\" " +
                std::to_string(settings_.first_universe) + ", \"universe_count\" " +
                std::to_string(settings_.universe_count) + ", at most " + std::to_string(kMaxPorts) + ")");
      }
    }
    return;
  }
  ++received_dmx;
  if (sink_) sink_(port, dmx.levels, dmx.count);
}

int ktv_artnet_node::output_port_address(int port) const {
  if (port < 0 || port >= std::min(settings_.universe_count, kMaxPorts) || targets_.empty()) return -1;
  const int64_t address = (static_cast<int64_t>(settings_.subnet) << 4) + settings_.first_universe + port;
  return address >= 0 && address <= 0x7FFF ? static_cast<int>(address) : -1;
}

void ktv_artnet_node::answer_poll(uint32_t to, uint16_t to_port) {
  uint8_t reply[kPollReplySize] = {};
  std::memcpy(reply, kId, sizeof kId);
  reply[8] = kOpPollReply & 0xFF;
  reply[9] = kOpPollReply >> 8;
  for (int i = 0; i < 4; ++i) reply[10 + i] = static_cast<uint8_t>(address_ >> (24 - 8 * i));
  reply[14] = 6454 & 0xFF;
  reply[15] = 6454 >> 8;
  const int first = (settings_.subnet << 4) + settings_.first_universe;
  reply[18] = static_cast<uint8_t>((first >> 8) & 0x7F);
  reply[19] = static_cast<uint8_t>((first >> 4) & 0x0F);
  reply[23] = 0xD0;  // indicators normal, addresses set over the network
  put_text(reply + 26, 18, settings_.short_name);
  put_text(reply + 44, 64, settings_.long_name);
  put_text(reply + 108, 64, "#0001 [0000] Power On Tests successful");
  const int ports = std::clamp(settings_.universe_count, 0, 4);
  reply[173] = static_cast<uint8_t>(ports);
  for (int i = 0; i < ports; ++i) {
    reply[174 + i] = 0x80;  // outputs DMX
    reply[182 + i] = 0x80;  // data is being transmitted
    reply[190 + i] = static_cast<uint8_t>((first + i) & 0x0F);
  }
  reply[200] = 0;  // a plain node
  for (int i = 0; i < 4; ++i) reply[207 + i] = reply[10 + i];
  reply[211] = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(to_port);
  a.sin_addr.s_addr = htonl(to);
  ::sendto(fd_, reply, sizeof reply, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

bool ktv_artnet_node::send_dmx(int port_address, const uint8_t* levels) {
  // Sequence 0 means "not sequenced": the count runs 1..255.
  uint8_t& sequence = sequences_[port_address];
  sequence = static_cast<uint8_t>(sequence == 255 ? 1 : sequence + 1);
  const std::vector<uint8_t> packet = artnet_dmx_packet(port_address, sequence, levels, 512);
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
