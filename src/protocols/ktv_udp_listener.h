#pragma once
// The receiving side of a UDP protocol: one thread that waits in poll (never spins) for datagrams on
// a socket and hands each to a function, and calls a tick function at least every `tick` interval.
// A datagram longer than the buffer arrives marked as truncated (its real size is given). Stopping
// wakes the thread at once and joins it; the socket is closed with the listener.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class ktv_udp_listener {
 public:
  using t_datagram = std::function<void(const uint8_t* data, size_t size, bool truncated, const sockaddr_in& from)>;
  using t_tick = std::function<void()>;

  ktv_udp_listener() = default;
  ~ktv_udp_listener() { stop(); }
  ktv_udp_listener(const ktv_udp_listener&) = delete;
  ktv_udp_listener& operator=(const ktv_udp_listener&) = delete;

  // Takes the socket; false (socket closed) when the wake-up pipe cannot be made.
  bool start(int fd, size_t buffer_bytes, std::chrono::milliseconds tick, t_datagram on_datagram, t_tick on_tick = {});
  void stop();
  int fd() const { return fd_; }

 private:
  void loop(size_t buffer_bytes, std::chrono::milliseconds tick);

  int fd_ = -1;
  int wake_[2] = {-1, -1};
  t_datagram on_datagram_;
  t_tick on_tick_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// "a.b.c.d:port" of a sender.
std::string udp_sender_text(const sockaddr_in& from);
