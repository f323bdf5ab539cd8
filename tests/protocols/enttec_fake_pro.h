#pragma once
// The tests' fake ENTTEC DMX USB Pro on a pseudo-terminal: the program opens the slave path.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ktv::test {

using namespace std::chrono_literals;

// A fake Pro on the master side of a pseudo-terminal; the program opens the slave path. It answers
// the widget-parameters request (after ignoring the first `ignore_requests` of them) and the serial
// number request, and keeps every DMX frame it is sent.
struct fake_pro {
  explicit fake_pro(int ignore_requests = 0, bool answer = true) : ignore(ignore_requests), answer(answer) {
    int slave = -1;
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(::openpty(&master, &slave, name, &raw, nullptr), 0);
    path = name;
    ::close(slave);  // the program opens its own
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    thread = std::thread([this] { run(); });
  }
  ~fake_pro() {
    stop = true;
    thread.join();
    ::close(master);
  }
  void write_bytes(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(write_lock);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else
        std::this_thread::sleep_for(1ms);
    }
  }
  static std::vector<uint8_t> message(uint8_t label, std::vector<uint8_t> data) {
    std::vector<uint8_t> m = {0x7E, label, static_cast<uint8_t>(data.size() & 0xFF),
                              static_cast<uint8_t>(data.size() >> 8)};
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(0xE7);
    return m;
  }
  std::vector<std::vector<uint8_t>> frames_copy() {
    std::lock_guard lock(frames_lock);
    return frames;
  }
  void run() {
    std::vector<uint8_t> in;
    while (!stop) {
      if (paused) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t buffer[1024];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      in.insert(in.end(), buffer, buffer + n);
      // Whole messages from the front.
      while (true) {
        auto start = std::find(in.begin(), in.end(), 0x7E);
        in.erase(in.begin(), start);
        if (in.size() < 4) break;
        const size_t length = in[2] | in[3] << 8;
        if (in.size() < 5 + length) break;
        const uint8_t label = in[1];
        std::vector<uint8_t> data(in.begin() + 4, in.begin() + 4 + static_cast<std::ptrdiff_t>(length));
        const bool ended = in[4 + length] == 0xE7;
        in.erase(in.begin(), in.begin() + 5 + static_cast<std::ptrdiff_t>(length));
        if (!ended) continue;
        if (label == 3 && answer) {
          if (ignore > 0) {
            --ignore;
          } else {
            write_bytes(message(3, {0x2C, 0x01, 9, 1, 40}));  // firmware 1.44
          }
        } else if (label == 10 && answer) {
          write_bytes(message(10, {0x78, 0x56, 0x34, 0x12}));
        } else if (label == 6) {
          std::lock_guard lock(frames_lock);
          frames.push_back(data);
        }
      }
    }
  }

  int master = -1;
  std::string path;
  std::atomic<int> ignore;
  bool answer;
  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  std::mutex write_lock;
  std::mutex frames_lock;
  std::vector<std::vector<uint8_t>> frames;
  std::thread thread;
};

}  // namespace ktv::test
