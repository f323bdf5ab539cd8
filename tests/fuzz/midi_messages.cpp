// MIDI input as a port delivers it: the input is a stream of events (four bytes of message, lowest
// byte first), read by the MIDI device as its receive thread does, with system exclusive messages
// collected from the events that follow; and the four words of a "/ktv/midi" message.

#include "fuzz_support.h"
#include "io/ktv_iomidi.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_midi_stand_in.h"

#include <cstring>
#include <deque>

namespace {

ktv::test::fake_midi::shared* g_ports = nullptr;  // no ports: the target feeds the events itself
ktv_iomidi* g_midi = nullptr;                     // kept until the process ends

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  static ktv::fuzz::fixture_instance<ktv::test::config_test> config;
  g_ports = new ktv::test::fake_midi::shared;
  g_ports->init_ok = false;
  t_midi_links links;
  links.advance_sync_clock = [](int) {};
  links.timecode = [](const std::string&) {};
  links.located_timecode = [](const std::string&) {};
  links.clock_tick = [](uint32_t) {};
  g_midi = new ktv_iomidi(std::make_unique<ktv::test::fake_midi>(*g_ports), std::move(links));
  g_iomidi = g_midi;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 16 && data[0] == 0xFF) {
    uint32_t words[4];
    std::memcpy(words, data, sizeof words);
    g_midi->set_timecode_from_quarter_frames(words);
    return 0;
  }
  std::deque<ktv_midi_backend::t_event>& events = g_ports->pending[0];
  events.clear();
  for (size_t at = 0; at + 4 <= size; at += 4) {
    uint32_t message = 0;
    std::memcpy(&message, data + at, 4);
    events.push_back({message, static_cast<uint32_t>(at)});
  }
  while (!events.empty()) {
    const ktv_midi_backend::t_event event = events.front();
    events.pop_front();
    g_midi->handle_event(0, event);
  }
  // The device's queues are bounded ("/io/base/" "maxqueue"): nothing needs draining here.
  (void)midi_control_change(static_cast<int32_t>(size), size ? data[0] : 0, size > 1 ? data[1] / 100.0f : 0.0f);
  return 0;
}
