#pragma once
// For tests that talk over the network: the test process in a network namespace of its own that
// holds only the loopback interface, OSC messages sent with liblo's oscsend to 127.0.0.1 and read
// with its oscdump, and a UDP socket of the test's own on 127.0.0.1.

#include "support/ktv_network_namespace.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ktv::test {

// Gives the test process (and the programs it starts from then on) a /dev/shm of its own, in a mount
// namespace of its own, so that shared-memory objects of fixed names never meet those of other
// tests running beside it. False when none can be made here.
bool private_shared_memory();

// oscsend 127.0.0.1 <port> <arguments> (fixed texts of the tests); a failed send fails the test.
void oscsend(int port, const std::string& arguments);

// oscdump listening on a loopback port while the object lives, its lines going to a file.
struct oscdump {
  oscdump(int port, const std::string& file);
  ~oscdump();
  oscdump(const oscdump&) = delete;
  oscdump& operator=(const oscdump&) = delete;
  std::string text() const;
  bool shows(const std::string& part) const { return text().find(part) != std::string::npos; }
  // The number that ends the latest "/ktv/reply" line with this id string (the value an "info" with
  // that id answered), or a negative number while there is none.
  double replied_value(const std::string& id) const;
  std::string file;
  pid_t pid = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on (bound for a moment, then released).
uint16_t free_tcp_port();

// A UDP socket on 127.0.0.1 with an ephemeral port.
struct loopback_socket {
  loopback_socket();
  ~loopback_socket();
  loopback_socket(const loopback_socket&) = delete;
  loopback_socket& operator=(const loopback_socket&) = delete;
  // One datagram to the port on 127.0.0.1.
  void send_to(uint16_t to, const char* data, size_t size) const;
  // The next datagram, empty when none comes within the wait.
  std::string receive(int wait_ms = 2000) const;

  int fd;
  uint16_t port = 0;
};

}  // namespace ktv::test
