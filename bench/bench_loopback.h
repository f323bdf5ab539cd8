#pragma once
// UDP sockets and ports of the benchmarks on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A UDP socket bound to 127.0.0.1 on an ephemeral port, which `port` receives.
inline int bench_loopback_udp_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
  return fd;
}

// A UDP port on 127.0.0.1 that nothing holds now (bound for a moment, then released).
inline int bench_free_udp_port() {
  int port = 0;
  ::close(bench_loopback_udp_socket(port));
  return port;
}
