/*
 * Sends one echo request and waits for the matching reply until a fixed deadline. Both socket
 * kinds share the request and the final checks; a raw socket needs its IP header stripped and the
 * identifier compared first.
 */
#include "platform/icmp_ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The Internet checksum: big-endian 16-bit words are added, carries are folded back in, and the
// result is inverted. For the words 0800, 0000, 1234 and 0001 (hex) the sum is 1A35 and the result
// E5CA.
uint16_t checksum(const unsigned char* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Shared by all threads, so that pings running at once carry different numbers; it wraps from
// 65535 to 0.
std::atomic<uint16_t> g_sequence{1};

}  // namespace

icmp_ping_result icmp_ping(uint32_t address, int timeout_ms, uint32_t& round_trip_us, std::string& error) {
  bool raw = false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    // Saved now, because the second socket call may overwrite errno.
    const std::string datagram_error = std::strerror(errno);
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
      error = "no ICMP socket (datagram: " + datagram_error + "; raw: " + std::strerror(errno) + ")";
      return icmp_ping_result::no_socket;
    }
    raw = true;
  }
  const uint16_t sequence = g_sequence++;
  const uint16_t identifier = static_cast<uint16_t>(::getpid());
  unsigned char request[8] = {8,
                              0,
                              0,
                              0,
                              static_cast<unsigned char>(identifier >> 8),
                              static_cast<unsigned char>(identifier),
                              static_cast<unsigned char>(sequence >> 8),
                              static_cast<unsigned char>(sequence)};
  // The checksum field has to be zero while the sum is taken; the result is then stored high byte
  // first.
  const uint16_t sum = checksum(request, sizeof request);
  request[2] = static_cast<unsigned char>(sum >> 8);
  request[3] = static_cast<unsigned char>(sum);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(address);
  const auto start = std::chrono::steady_clock::now();
  if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) < 0) {
    error = std::strerror(errno);
    ::close(fd);
    return icmp_ping_result::send_failed;
  }
  const auto end = start + std::chrono::milliseconds(timeout_ms);
  unsigned char reply[1500];
  for (;;) {
    // The time left is worked out anew on each turn, so unrelated packets cannot extend the wait.
    // Less than a full millisecond counts as none.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0 || from.sin_addr.s_addr != target.sin_addr.s_addr) continue;
    const unsigned char* icmp = reply;
    size_t size = static_cast<size_t>(n);
    if (raw) {
      // A raw socket hands over the IP header too, and every ICMP message that arrives.
      const size_t header = static_cast<size_t>(reply[0] & 0x0F) * 4;
      // The low four bits of the first byte give the header length in 32-bit words: 0x45 means 5 *
      // 4 = 20 bytes, so at least 28 are needed.
      if (size < header + 8) continue;
      icmp += header;
      size -= header;
      // Checked for raw sockets only: on a datagram socket the kernel puts in its own identifier
      // and delivers only the replies to it.
      if (icmp[4] != request[4] || icmp[5] != request[5]) continue;
    }
    // Type 0 is an echo reply; this also drops our own request, which a raw socket sees when the
    // target is this machine.
    if (size < 8 || icmp[0] != 0 || icmp[6] != request[6] || icmp[7] != request[7]) continue;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    round_trip_us = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    ::close(fd);
    return icmp_ping_result::ok;
  }
  ::close(fd);
  error = "no answer";
  return icmp_ping_result::timeout;
}
