// The MIDI device's backend on PortMidi (its own millisecond clock stamps the events).
#include "io/ktv_iomidi.h"

#include <portmidi.h>

namespace {

// Each opened port is known outside by its index in streams_, and later calls look the handle up
// by that index without a range check. Pass only numbers that open_input or open_output returned,
// never their -1.
class portmidi_backend : public ktv_midi_backend {
 public:
  bool initialize() override { return Pm_Initialize() == pmNoError; }
  void terminate() override { Pm_Terminate(); }
  int count_devices() override { return Pm_CountDevices(); }
  std::optional<t_device> device_info(int index) override {
    const PmDeviceInfo* info = Pm_GetDeviceInfo(index);
    // The name is tested as well because building a std::string from a null pointer is undefined.
    if (!info || !info->name) return std::nullopt;
    return t_device{info->name, info->input != 0, info->output != 0};
  }
  int open_input(int index, int buffer_size) override {
    PortMidiStream* stream = nullptr;
    if (Pm_OpenInput(&stream, index, nullptr, buffer_size, nullptr, nullptr) != pmNoError || !stream) {
      if (stream) Pm_Close(stream);
      return -1;
    }
    return keep(stream);
  }
  int open_output(int index) override {
    PortMidiStream* stream = nullptr;
    // The last argument is a latency of 0, with which PortMidi sends messages at once and ignores
    // their timestamps; that is why write_short can pass 0 as the time.
    if (Pm_OpenOutput(&stream, index, nullptr, 128, nullptr, nullptr, 0) != pmNoError || !stream) {
      if (stream) Pm_Close(stream);
      return -1;
    }
    return keep(stream);
  }
  void filter_realtime(int stream) override {
    // Tick, start, continue, stop, 0xFD, active sensing and reset; the clock stays.
    Pm_SetFilter(streams_[stream], PM_FILT_TICK | PM_FILT_PLAY | PM_FILT_UNDEFINED | PM_FILT_ACTIVE | PM_FILT_RESET);
  }
  int poll(int stream) override {
    const PmError result = Pm_Poll(streams_[stream]);
    return result == pmGotData ? 1 : result == pmNoData ? 0 : -1;
  }
  int read(int stream, t_event& event) override {
    PmEvent e{};
    // Takes at most one event, so a caller empties the port by repeating the call until it stops
    // returning 1.
    const int n = Pm_Read(streams_[stream], &e, 1);
    if (n < 0) return -1;
    if (n == 0) return 0;
    event.message = static_cast<uint32_t>(e.message);
    event.timestamp = static_cast<uint32_t>(e.timestamp);
    return 1;
  }
  int write_short(int stream, uint32_t message) override {
    return Pm_WriteShort(streams_[stream], 0, static_cast<int32_t>(message));
  }
  void close(int stream) override {
    if (streams_[stream]) Pm_Close(streams_[stream]);
    // The slot is cleared, not erased: the numbers of the other streams stay valid and closing the
    // same one again does nothing.
    streams_[stream] = nullptr;
  }

 private:
  int keep(PortMidiStream* stream) {
    streams_.push_back(stream);
    return static_cast<int>(streams_.size() - 1);
  }
  std::vector<PortMidiStream*> streams_;
};

}  // namespace

std::unique_ptr<ktv_midi_backend> midi_backend_portmidi() { return std::make_unique<portmidi_backend>(); }
