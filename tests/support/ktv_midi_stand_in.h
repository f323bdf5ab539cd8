#pragma once
// A MIDI backend of the tests' own (this machine has no MIDI ports): devices as listed, events
// queued per stream by the test, the bytes written kept; a port can be made to vanish.
#include "io/ktv_iomidi.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ktv::test {

struct fake_midi : ktv_midi_backend {
  struct shared {
    std::vector<t_device> devices;
    bool init_ok = true;
    std::vector<std::string> opened;  // "in name" / "out name"
    std::map<int, std::deque<t_event>> pending;
    std::vector<uint32_t> written;
    int write_result = 0;
    std::atomic<bool> failing{false};  // the port vanished: every poll fails
    std::atomic<int> failed_polls{0};
    std::mutex lock;
  };
  explicit fake_midi(shared& s) : s(s) {}
  bool initialize() override { return s.init_ok; }
  void terminate() override {}
  int count_devices() override { return static_cast<int>(s.devices.size()); }
  std::optional<t_device> device_info(int i) override {
    if (s.devices[i].name.empty()) return std::nullopt;
    return s.devices[i];
  }
  int open_input(int i, int) override {
    s.opened.push_back("in " + s.devices[i].name);
    return i;
  }
  int open_output(int i) override {
    s.opened.push_back("out " + s.devices[i].name);
    return i;
  }
  void filter_realtime(int) override {}
  int poll(int stream) override {
    if (s.failing) {
      ++s.failed_polls;
      return -1;
    }
    std::lock_guard lock(s.lock);
    return s.pending[stream].empty() ? 0 : 1;
  }
  int read(int stream, t_event& e) override {
    std::lock_guard lock(s.lock);
    if (s.pending[stream].empty()) return 0;
    e = s.pending[stream].front();
    s.pending[stream].pop_front();
    return 1;
  }
  int write_short(int, uint32_t m) override {
    s.written.push_back(m);
    return s.write_result;
  }
  void close(int) override {}
  shared& s;
};

}  // namespace ktv::test
