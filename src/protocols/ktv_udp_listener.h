#pragma once
// The receiving side of a UDP protocol: one thread that waits in poll (never spins) for datagrams on
// one or more sockets (an Art-Net node's unicast and broadcast addresses) and hands each to a
// function, and calls a tick function at least every `tick` interval. A datagram longer than the
// buffer arrives marked as truncated (its real size is given). Stopping wakes the thread at once and
// joins it; the sockets are closed with the listener.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ktv_udp_listener {
 public:
  using t_datagram = std::function<void(const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from)>;
  using t_tick = std::function<void()>;

  ktv_udp_listener() = default;
  ~ktv_udp_listener() { stop(); }
  ktv_udp_listener(const ktv_udp_listener&) = delete;
  ktv_udp_listener& operator=(const ktv_udp_listener&) = delete;

  // Takes the sockets; false (sockets closed) when the wake-up pipe cannot be made.
  bool start(std::vector<int> fds, size_t buffer_bytes, std::chrono::milliseconds tick, t_datagram on_datagram,
             t_tick on_tick = {});
  bool start(int fd, size_t buffer_bytes, std::chrono::milliseconds tick, t_datagram on_datagram, t_tick on_tick = {}) {
    return start(std::vector<int>{fd}, buffer_bytes, tick, std::move(on_datagram), std::move(on_tick));
  }
  void stop();

 private:
  void loop(size_t buffer_bytes, std::chrono::milliseconds tick);

  std::vector<int> fds_;
  int wake_[2] = {-1, -1};
  t_datagram on_datagram_;
  t_tick on_tick_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// "a.b.c.d:port" of a sender.
std::string udp_sender_text(const sockaddr_in& from);
