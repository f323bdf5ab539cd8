/*
 * Runs one thread that polls the sockets together with the read end of a pipe, hands each datagram
 * to a callback and calls a tick function between waits. start stores the sockets and callbacks
 * before it creates the thread, which lets the loop read them without a lock; stop therefore joins
 * the thread before it touches the sockets.
 */
#include "protocols/ktv_udp_listener.h"

#include "core/ktv_crash.h"
#include "core/ktv_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

static constexpr ktv_logger logger{"UDP listener"};

bool ktv_udp_listener::start(std::vector<int> fds, size_t buffer_bytes, std::chrono::milliseconds tick,
                             t_datagram on_datagram, t_tick on_tick) {
  // Ends an earlier run first: assigning to a std::thread that is still joinable would terminate
  // the program.
  stop();
  fds_ = std::move(fds);
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_[0] = wake_[1] = -1;
    stop();
    return false;
  }
  on_datagram_ = std::move(on_datagram);
  on_tick_ = std::move(on_tick);
  // The stop() above set the flag; left set, it would end the new thread's loop at once.
  stop_ = false;
  thread_ = std::thread([this, buffer_bytes, tick] { loop(buffer_bytes, tick); });
  return true;
}

void ktv_udp_listener::stop() {
  stop_ = true;
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_[1], &byte, 1);
  }
  // Joined before the sockets close, or the loop could read from a descriptor number already
  // reused elsewhere.
  if (thread_.joinable()) thread_.join();
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
  fds_.clear();
  for (int* fd : {&wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void ktv_udp_listener::loop(size_t buffer_bytes, std::chrono::milliseconds tick) {
  install_se_translator();
  set_thread_name("udp_listener");
  std::vector<uint8_t> buffer(buffer_bytes);
  std::vector<pollfd> waits;
  auto next_tick = std::chrono::steady_clock::now() + tick;
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_tick) {
      next_tick = now + tick;
      if (on_tick_) on_tick_();
    }
    // With a tick of 100 ms and 30 ms gone the wait is 70; a remainder below 1 ms becomes 0 and is
    // raised to 1, so poll still sleeps.
    const int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now).count());
    waits.clear();
    for (int fd : fds_) waits.push_back({fd, POLLIN, 0});
    // The pipe stays last, where the bound of the read loop leaves it out.
    waits.push_back({wake_[0], POLLIN, 0});
    if (::poll(waits.data(), waits.size(), std::max(wait, 1)) <= 0) continue;
    // One datagram of each ready socket a pass, so a busy socket does not starve the others.
    for (size_t i = 0; i + 1 < waits.size() && !stop_; ++i) {
      if (!(waits[i].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      // MSG_TRUNC returns the datagram's full length, so 2000 from a 1500-byte buffer shows the
      // cut, and the callback gets 1500.
      const ssize_t got = ::recvfrom(waits[i].fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
      if (got < 0) continue;
      const bool truncated = static_cast<size_t>(got) > buffer.size();
      try {
        on_datagram_(buffer.data(), truncated ? buffer.size() : static_cast<size_t>(got), truncated, from);
      } catch (...) {
        // A fault in one datagram's handling ends only that datagram.
        logger.caught("handling a datagram");
      }
    }
  }
}

std::string udp_sender_text(const sockaddr_in& from) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
}
