#pragma once
// Sockets and ports of the benchmarks on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket of the type (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 on an ephemeral port, which
// `port` receives.
inline int bench_loopback_socket(int type, int& port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
  return fd;
}

// A UDP socket bound to 127.0.0.1 on an ephemeral port, which `port` receives.
inline int bench_loopback_udp_socket(int& port) { return bench_loopback_socket(SOCK_DGRAM, port); }

// A UDP port on 127.0.0.1 that nothing holds now (bound for a moment, then released).
inline int bench_free_udp_port() {
  int port = 0;
  ::close(bench_loopback_udp_socket(port));
  return port;
}

// A TCP port on 127.0.0.1 that nothing holds now (bound for a moment, then released).
inline int bench_free_tcp_port() {
  int port = 0;
  ::close(bench_loopback_socket(SOCK_STREAM, port));
  return port;
}
