// MIDI time code reaches the main canvas's external clock through the wiring the program makes when
// the canvas starts: the canvas's own MIDI device on the PortMidi backend, a port chosen in
// "active_midi_devices", the device's receive thread. A full time-code message sets the clock, each
// quarter frame advances it.
//
// This machine has no MIDI ports, so PortMidi's calls are stood in for here: defined in this test
// program, they take the library's place for every call the engine makes. Without a port added by a
// test they offer none, as PortMidi does on a machine without MIDI.

#include "core/ktv_configuration.h"
#include "io/ktv_iomidi.h"
#include "support/ktv_main_canvas_fixture.h"
#include "support/ktv_program_runner.h"

#include <portmidi.h>

#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace {

// The stand-in's one input port and the events queued for it.
struct stand_in_port {
  std::mutex lock;
  bool offered = false;
  bool open = false;
  std::deque<PmEvent> pending;
  const PmDeviceInfo info{1, "ALSA", "KTV Time Code", 1, 0, 0};

  // One message of up to four bytes per event, first byte lowest, as PortMidi packs them.
  void queue(std::initializer_list<std::initializer_list<uint8_t>> events) {
    std::lock_guard guard(lock);
    for (const auto& bytes : events) {
      uint32_t message = 0;
      int shift = 0;
      for (uint8_t b : bytes) {
        message |= static_cast<uint32_t>(b) << shift;
        shift += 8;
      }
      pending.push_back(PmEvent{static_cast<PmMessage>(message), 0});
    }
  }
};

stand_in_port& port() {
  static stand_in_port p;
  return p;
}

}  // namespace

PmError Pm_Initialize(void) { return pmNoError; }
PmError Pm_Terminate(void) { return pmNoError; }
int Pm_CountDevices(void) { return port().offered ? 1 : 0; }
const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id) { return port().offered && id == 0 ? &port().info : nullptr; }
PmError Pm_OpenInput(PortMidiStream** stream, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*) {
  if (!port().offered || id != 0) return pmInvalidDeviceId;
  port().open = true;
  *stream = &port();
  return pmNoError;
}
PmError Pm_OpenOutput(PortMidiStream**, PmDeviceID, void*, int32_t, PmTimeProcPtr, void*, int32_t) {
  return pmInvalidDeviceId;
}
PmError Pm_SetFilter(PortMidiStream*, int32_t) { return pmNoError; }
PmError Pm_Poll(PortMidiStream*) {
  std::lock_guard guard(port().lock);
  return port().pending.empty() ? pmNoData : pmGotData;
}
int Pm_Read(PortMidiStream*, PmEvent* buffer, int32_t length) {
  std::lock_guard guard(port().lock);
  int n = 0;
  for (; n < length && !port().pending.empty(); ++n) {
    buffer[n] = port().pending.front();
    port().pending.pop_front();
  }
  return n;
}
PmError Pm_WriteShort(PortMidiStream*, PmTimestamp, int32_t) { return pmNoError; }
PmError Pm_Close(PortMidiStream*) {
  port().open = false;
  return pmNoError;
}

namespace {

using namespace std::chrono_literals;

class midi_time_code : public ktv::test::main_canvas_test {
 protected:
  void SetUp() override {
    main_canvas_test::SetUp();
    port().offered = true;
    // Held for the whole test, so that the canvas's MIDI device reads this setting.
    config_.emplace();
    (*config_)->set_string_array("/io/midi/devices/", "active_midi_devices", {"KTV Time Code"});
    open_canvas("midi time code");
  }
  void TearDown() override {
    close_canvas();
    config_.reset();
    port().offered = false;
    std::lock_guard guard(port().lock);
    port().pending.clear();
  }
  bool clock_reaches(double ms) {
    return ktv::test::wait_until([&] { return canvas_->get_sync_clock_ms() == ms; }, 30s);
  }
  std::optional<ktv_singleton_ref<ktv_configuration>> config_;
};

TEST_F(midi_time_code, a_full_message_sets_the_canvas_clock_and_quarter_frames_advance_it) {
  ASSERT_NE(iomidi_device(), nullptr);
  ASSERT_EQ(iomidi_device()->input_count(), 1u) << "the chosen port is open";
  ASSERT_TRUE(port().open);

  // A set of eight quarter frames of 00:00:00:00 at 25 frames per second gives the rate.
  port().queue(
      {{0xF1, 0x00}, {0xF1, 0x10}, {0xF1, 0x20}, {0xF1, 0x30}, {0xF1, 0x40}, {0xF1, 0x50}, {0xF1, 0x60}, {0xF1, 0x72}});
  ASSERT_TRUE(ktv::test::wait_until([&] { return iomidi_device()->rate_code() == 1; }, 30s));

  // The full message F0 7F 7F 01 01 hh mm ss ff F7 of 01:02:03:04 at 25 frames per second.
  port().queue({{0xF0, 0x7F, 0x7F, 0x01}, {0x01, 0x21, 0x02, 0x03}, {0x04, 0xF7}});
  ASSERT_TRUE(clock_reaches(3600000 + 2 * 60000 + 3 * 1000 + 4 * 40)) << canvas_->get_sync_clock_ms();

  // Four quarter frames are one frame: 40 ms at 25 frames per second.
  port().queue({{0xF1, 0x05}, {0xF1, 0x10}, {0xF1, 0x23}, {0xF1, 0x30}});
  EXPECT_TRUE(clock_reaches(3723160 + 40)) << canvas_->get_sync_clock_ms();
}

}  // namespace
