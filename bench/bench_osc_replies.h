#pragma once
// What the benchmarks that drive the real program over OSC share: times between moments, the median
// of samples, and a listener for the program's replies on a loopback port of its own.

#include "bench_loopback.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

inline double bench_ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The middle sample (the upper one of an even count); -1 when there are none.
inline double bench_median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Receives datagrams of up to buffer_size bytes on its thread; each "/ktv/reply" message in a bundle
// goes to on_reply with the moment it arrived. A malformed packet is passed over. Declare it after
// what on_reply touches, so that it stops first.
class bench_reply_listener {
 public:
  using handler = std::function<void(const osc::ReceivedMessage&, std::chrono::steady_clock::time_point)>;
  bench_reply_listener(size_t buffer_size, handler on_reply)
      : buffer_size_(buffer_size), on_reply_(std::move(on_reply)) {
    fd_ = bench_loopback_udp_socket(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~bench_reply_listener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bench_reply_listener(const bench_reply_listener&) = delete;
  bench_reply_listener& operator=(const bench_reply_listener&) = delete;
  int port() const { return port_; }

 private:
  void run() {
    std::vector<char> buffer(buffer_size_);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) continue;
      const auto at = std::chrono::steady_clock::now();
      try {
        const osc::ReceivedPacket packet(buffer.data(), static_cast<osc::osc_bundle_element_size_t>(n));
        if (!packet.IsBundle()) continue;
        const osc::ReceivedMessage m(*osc::ReceivedBundle(packet).ElementsBegin());
        if (std::strcmp(m.AddressPattern(), "/ktv/reply") != 0) continue;
        on_reply_(m, at);
      } catch (const osc::Exception&) {
      }
    }
  }

  size_t buffer_size_;
  handler on_reply_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
