#pragma once
// MIDI as an IO device. The ports named in "/io/midi/devices/" "active_midi_devices" (an output port
// as its name + " (output)") are opened through the MIDI backend (PortMidi); a thread of the device's
// own reads every input port: channel messages become events of the key pair (channel, note or
// controller), MIDI clock ticks go to the audio analyser's tempo, quarter frames and full time-code
// messages become time-code texts for the playlist, and every quarter frame nudges the canvas's
// external clock by a quarter of the frame period (exactly: the fraction of a millisecond is
// carried), so the show follows the time-code source at every rate. send writes control changes to
// every output port, always as valid MIDI bytes.
//
// Threads: the receive thread posts events (the queue is locked) and calls the links, which must
// take calls from it; everything else runs on the GUI thread.
#include "io/ktv_iobase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The MIDI library as the device uses it. Streams are opaque numbers of the backend.
class ktv_midi_backend {
 public:
  struct t_device {
    std::string name;
    bool input = false;
    bool output = false;
  };
  struct t_event {
    uint32_t message = 0;    // status lowest, then data 1, data 2 (four bytes of a system exclusive)
    uint32_t timestamp = 0;  // milliseconds of the backend's clock
  };
  virtual ~ktv_midi_backend() = default;
  virtual bool initialize() = 0;
  virtual void terminate() = 0;
  virtual int count_devices() = 0;
  // Empty when the device gives no information.
  virtual std::optional<t_device> device_info(int index) = 0;
  // A stream, or a negative number when the port cannot be opened.
  virtual int open_input(int index, int buffer_size) = 0;
  virtual int open_output(int index) = 0;
  // Keeps only the messages the device handles (no real-time messages but the clock).
  virtual void filter_realtime(int stream) = 0;
  // 1 when an event waits, 0 when none, negative on an error.
  virtual int poll(int stream) = 0;
  // 1 with the event, negative on an error (an overflow, a port that vanished).
  virtual int read(int stream, t_event& event) = 0;
  // 0 on success, else the library's error code.
  virtual int write_short(int stream, uint32_t message) = 0;
  virtual void close(int stream) = 0;
};
// The PortMidi backend.
std::unique_ptr<ktv_midi_backend> midi_backend_portmidi();

// Where the device hands on what is not a widget event (installed by the program; any may be empty).
struct t_midi_links {
  std::function<void(int ms)> set_sync_clock;                // the canvas's external clock, set
  std::function<void(int ms)> advance_sync_clock;            // and advanced by a quarter frame
  std::function<void(const std::string&)> timecode;          // "hh:mm:ss:ff" to the playlist
  std::function<void(const std::string&)> located_timecode;  // a full time-code message
  std::function<void(uint32_t timestamp_ms)> clock_tick;     // a MIDI clock tick to the tempo
};

// What one channel message posts (or none for 0xF0..0xF8 handled elsewhere).
struct t_midi_post {
  int32_t keyA = 0, keyB = 0;
  t_widget_io_value value;
};
t_midi_post midi_channel_post(uint32_t message, bool translate_note_on_off);

// The bytes of a control change of the value (0..1) to controller keyB on channel keyA, each in its
// MIDI range: status 0xB0 | channel (4 bits), controller (7 bits), value 0..127.
uint32_t midi_control_change(int32_t keyA, int32_t keyB, float value);

// Collects eight quarter frames; a complete set (every piece 0..7 once) gives the time code bytes
// frames, seconds, minutes, hours with the rate in bits 5 and 6.
class ktv_midi_quarter_frames {
 public:
  std::optional<std::array<uint8_t, 4>> add(uint8_t data);
  void clear() { count_ = 0; }

 private:
  uint8_t data_[8]{};
  int count_ = 0;
};

// A quarter frame's share of the frame period in whole milliseconds, the fraction carried to the
// next: the nudges of one second of time code add up to 1000 ms at every rate.
class ktv_midi_clock_nudge {
 public:
  int next(int rate_code);

 private:
  int64_t carried_ = 0;  // in 1/120000 ms
};

// The frame period (ms) of a rate code: 0 = 24, 1 = 25, 2 = 29.97, other = 30 frames per second.
double midi_frame_period_ms(int rate_code);
// The time of a time code in whole milliseconds: frames at the frame period of the rate code.
int midi_timecode_ms(int hours, int minutes, int seconds, int frames, int rate_code);
// The time-code bytes of "/ktv/midi"'s four words (two quarter-frame data bytes each).
std::array<uint8_t, 4> midi_timecode_from_words(const uint32_t words[4]);

class ktv_iomidi : public ktv_iobase {
 public:
  ktv_iomidi(std::unique_ptr<ktv_midi_backend> backend, t_midi_links links);
  ~ktv_iomidi() override;

  std::string get_default_preset_name() override { return "Midimap_Standard"; }
  bool send(int32_t keyA, int32_t keyB, float value) override;
  std::string get_display_name() override { return "Midi"; }
  std::string key_to_text(int32_t keyA, int32_t keyB) override;
  void text_to_key(const std::string& text, int32_t& keyA, int32_t& keyB) override;

  // GUI thread: time code from "/ktv/midi" (no clock nudge).
  void set_timecode_from_quarter_frames(const uint32_t words[4]);
  // Ends the receive thread (before the parts its links reach go away); the ports stay open.
  void stop_receiving();
  int rate_code() const { return rate_code_.load(); }
  size_t input_count() const { return inputs_.size(); }
  size_t output_count() const { return outputs_.size(); }
  // Every MIDI port's name in device order, outputs with " (output)" appended (the names
  // "active_midi_devices" holds); empty without the backend.
  std::vector<std::string> list_devices();

  // The receive thread's handling of one event of a stream (tests feed it directly).
  void handle_event(int stream, const ktv_midi_backend::t_event& event);

 private:
  void run();
  void collect_sysex(int stream, const ktv_midi_backend::t_event& first);
  int apply_timecode(std::array<uint8_t, 4> code);

  std::unique_ptr<ktv_midi_backend> backend_;
  t_midi_links links_;
  bool initialized_ = false;
  bool translate_note_on_off_ = false;
  bool sync_to_mtc_ = true;
  bool send_to_playlist_ = true;
  std::vector<int> inputs_, outputs_;
  std::vector<bool> input_failed_;  // a read error of the port was reported (once until it reads again)
  std::atomic<uint8_t> rate_code_{223};
  ktv_midi_quarter_frames quarter_frames_;
  ktv_midi_clock_nudge nudge_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The MIDI device; null while it does not exist.
ktv_iomidi* iomidi_device();
// The MIDI device's port names (empty without the device).
std::vector<std::string> iomidi_list_devices();
