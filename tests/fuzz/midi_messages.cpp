// MIDI input as a port delivers it: the input is a stream of events (four bytes of message, lowest
// byte first), read by the MIDI device as its receive thread does, with system exclusive messages
// collected from the events that follow; and the four words of a "/ktv/midi" message.

#include "fuzz_support.h"
#include "io/ktv_iomidi.h"
#include "support/ktv_config_fixture.h"

#include <cstring>
#include <deque>

namespace {

struct t_stream_backend : ktv_midi_backend {
  bool initialize() override { return false; }  // no ports: the target feeds the events itself
  void terminate() override {}
  int count_devices() override { return 0; }
  std::optional<t_device> device_info(int) override { return std::nullopt; }
  int open_input(int, int) override { return -1; }
  int open_output(int) override { return -1; }
  void filter_realtime(int) override {}
  int poll(int) override { return events.empty() ? 0 : 1; }
  int read(int, t_event& e) override {
    if (events.empty()) return 0;
    e = events.front();
    events.pop_front();
    return 1;
  }
  int write_short(int, uint32_t) override { return 0; }
  void close(int) override {}
  std::deque<t_event> events;
};

t_stream_backend* g_backend = nullptr;
ktv_iomidi* g_midi = nullptr;  // kept until the process ends

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  static ktv::fuzz::fixture_instance<ktv::test::config_test> config;
  auto backend = std::make_unique<t_stream_backend>();
  g_backend = backend.get();
  t_midi_links links;
  links.advance_sync_clock = [](int) {};
  links.timecode = [](const std::string&) {};
  links.located_timecode = [](const std::string&) {};
  links.clock_tick = [](uint32_t) {};
  g_midi = new ktv_iomidi(std::move(backend), std::move(links));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 16 && data[0] == 0xFF) {
    uint32_t words[4];
    std::memcpy(words, data, sizeof words);
    g_midi->set_timecode_from_quarter_frames(words);
    return 0;
  }
  g_backend->events.clear();
  for (size_t at = 0; at + 4 <= size; at += 4) {
    uint32_t message = 0;
    std::memcpy(&message, data + at, 4);
    g_backend->events.push_back({message, static_cast<uint32_t>(at)});
  }
  ktv_midi_backend::t_event event;
  while (g_backend->read(0, event) == 1) g_midi->handle_event(0, event);
  // The device's queues are bounded ("/io/base/" "maxqueue"): nothing needs draining here.
  (void)midi_control_change(static_cast<int32_t>(size), size ? data[0] : 0, size > 1 ? data[1] / 100.0f : 0.0f);
  return 0;
}
