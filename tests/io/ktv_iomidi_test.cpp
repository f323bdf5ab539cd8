// The MIDI device over a backend of the test's own (this machine has no MIDI ports): port
// selection, messages to key pairs, time code from quarter frames, full messages and "/ktv/midi"
// words, the clock nudge at every rate, and what send writes.
#include "core/ktv_globals.h"
#include "io/io_test_support.h"
#include "io/ktv_iomidi.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_midi_stand_in.h"

#include <atomic>
#include <deque>
#include <thread>
#include <map>
#include <mutex>

namespace ktv::test {
namespace {

class midi : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    g_starting_up = false;  // time code reaches the playlist once the start-up is over
  }
  void TearDown() override {
    g_starting_up = true;
    io_test::TearDown();
  }
  // A device over the fake with the links recording what they get; no input port, so the test
  // feeds the events itself.
  // Observed as the engine's owner observes its device: g_iomidi points at it until it is deleted.
  struct observed_delete {
    void operator()(ktv_iomidi* device) const {
      delete device;
      if (g_iomidi == device) g_iomidi = nullptr;
    }
  };
  using observed_device = std::unique_ptr<ktv_iomidi, observed_delete>;
  observed_device make(std::vector<ktv_midi_backend::t_device> devices = {}) {
    backend.devices = std::move(devices);
    t_midi_links links;
    links.set_sync_clock = [this](int ms) { clock_set.push_back(ms); };
    links.advance_sync_clock = [this](int ms) { nudged += ms; };
    links.timecode = [this](const std::string& t) { timecodes.push_back(t); };
    links.located_timecode = [this](const std::string& t) { located.push_back(t); };
    links.clock_tick = [this](uint32_t ts) { ticks.push_back(ts); };
    observed_device device(new ktv_iomidi(std::make_unique<fake_midi>(backend), links));
    g_iomidi = device.get();
    return device;
  }
  static ktv_midi_backend::t_event ev(uint32_t status, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t ts = 0) {
    return {status | d1 << 8 | d2 << 16, ts};
  }
  // The eight quarter frames of a time code, beginning at a piece.
  static std::vector<uint8_t> quarter_frames(int h, int m, int s, int f, int rate, int first_piece = 0) {
    const int hours = h | rate << 5;
    const int nibbles[8] = {f & 15, f >> 4, s & 15, s >> 4, m & 15, m >> 4, hours & 15, hours >> 4};
    std::vector<uint8_t> out;
    for (int i = 0; i < 8; ++i) {
      const int piece = (first_piece + i) % 8;
      out.push_back(static_cast<uint8_t>(piece << 4 | nibbles[piece]));
    }
    return out;
  }
  fake_midi::shared backend;
  int nudged = 0;
  std::vector<int> clock_set;
  std::vector<std::string> timecodes, located;
  std::vector<uint32_t> ticks;
};

TEST_F(midi, selected_ports_open_and_an_output_name_opens_only_the_output) {
  config()->set_string_array("/io/midi/devices/", "active_midi_devices", {"Keys", "Faders (output)"});
  log_capture log;
  auto device = make({{"Keys", true, false},
                      {"Keys", false, true},
                      {"Faders", true, false},
                      {"Faders", false, true},
                      {"", true, false},
                      {"Other", true, false}});
  EXPECT_EQ(backend.opened, (std::vector<std::string>{"in Keys", "out Keys", "out Faders"}));
  EXPECT_TRUE(log.contains("ktv_iomidi::ktv_iomidi warning: device with no info"));
  EXPECT_TRUE(log.contains("ktv_iomidi::ktv_iomidi: not selected: Other"));
  EXPECT_EQ(device->input_count(), 1u);
  EXPECT_EQ(device->output_count(), 2u);
}

// The port names written as one attribute instead of the list the device reads: nothing opens, and
// the log says why.
TEST_F(midi, port_names_in_an_attribute_open_nothing_and_say_so) {
  config()->set_string("/io/midi/devices/", "active_midi_devices", "Keys");
  log_capture log;
  auto device = make({{"Keys", true, false}});
  EXPECT_TRUE(backend.opened.empty());
  EXPECT_TRUE(log.contains("IO030: \"/io/midi/devices/\" \"active_midi_devices\" is a text"))
      << testing::PrintToString(log.notices());
}

TEST_F(midi, messages_become_key_pairs_values_and_kinds) {
  struct row {
    bool translate;
    uint32_t status, d1, d2;
    int32_t keyA, keyB;
    float value, raw;
    int32_t kind;
  };
  const float k = 0.00787401f;
  const row rows[] = {
      {false, 0x92, 60, 100, 2, 60, 100 * k, 100, IO_VALUE_SET},  // note on
      {false, 0x82, 60, 64, 2, 60, 64 * k, 64, IO_VALUE_SET},     // note off: the same key pair
      {true, 0x92, 60, 100, 17, 60, 1, 0, IO_VALUE_SET},          // translated notes
      {true, 0x92, 60, 0, 17, 60, 1, 0, IO_VALUE_SET},            // velocity 0 is still "on"
      {true, 0x82, 60, 64, 17, 60, 0, 0, IO_VALUE_SET},
      {true, 0x90, 1, 1, 15, 1, 1, 0, IO_VALUE_SET},  // channel 0 translated: keyA 15
      {false, 0xB0, 96, 5, 0, 5, 0, 0, IO_VALUE_INCREMENT},
      {false, 0xB3, 97, 9, 3, 9, 0, 0, IO_VALUE_DECREMENT},
      {false, 0x90, 96, 1, 0, 1, 0, 0, IO_VALUE_INCREMENT},  // a note 96 counts too
      {false, 0xBF, 7, 127, 15, 7, 127 * k, 127, IO_VALUE_SET},
      {false, 0xF2, 3, 4, 2, 3, 4 * k, 4, IO_VALUE_SET},  // song position: low bits as channel
  };
  for (const row& r : rows) {
    const t_midi_post p = midi_channel_post(r.status | r.d1 << 8 | r.d2 << 16, r.translate);
    EXPECT_EQ(std::make_pair(p.keyA, p.keyB), std::make_pair(r.keyA, r.keyB)) << std::hex << r.status << " " << r.d1;
    EXPECT_FLOAT_EQ(p.value.value, r.value);
    EXPECT_FLOAT_EQ(p.value.raw_value, r.raw);
    EXPECT_EQ(p.value.kind, r.kind);
    EXPECT_EQ(p.value.source, 3);
  }
  // Through the device: posted to the pair's queue; clock ticks go to the tempo.
  auto device = make();
  device->handle_event(0, ev(0xB0, 7, 64));
  EXPECT_EQ(device->queued_events(0, 7), 1u);
  device->handle_event(0, ev(0xF8, 0, 0, 1234));
  EXPECT_EQ(ticks, std::vector<uint32_t>{1234});
}

TEST_F(midi, quarter_frames_give_time_code_from_any_piece) {
  auto device = make();
  const auto feed = [&](const std::vector<uint8_t>& data) {
    for (uint8_t d : data) device->handle_event(0, ev(0xF1, d));
  };
  feed(quarter_frames(1, 2, 3, 4, 1));
  EXPECT_EQ(timecodes, std::vector<std::string>{"01:02:03:04"});
  EXPECT_EQ(device->rate_code(), 1);
  feed(quarter_frames(23, 59, 58, 29, 3, 5));  // a set beginning at piece 5
  EXPECT_EQ(timecodes.back(), "23:59:58:29");
  EXPECT_EQ(device->rate_code(), 3);
  // A repeated piece spoils the set; the next eight decode afresh.
  std::vector<uint8_t> spoiled = quarter_frames(1, 0, 0, 0, 0);
  spoiled[3] = spoiled[2];
  timecodes.clear();
  feed(spoiled);
  EXPECT_TRUE(timecodes.empty());
  feed(quarter_frames(10, 20, 30, 12, 0));
  EXPECT_EQ(timecodes, std::vector<std::string>{"10:20:30:12"});

  // A read error (an overflow) drops the quarter frames collected so far.
  ktv_midi_quarter_frames collector;
  const std::vector<uint8_t> set = quarter_frames(5, 6, 7, 8, 2);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(collector.add(set[i]));
  collector.clear();
  for (uint8_t d : set) {
    if (auto code = collector.add(d)) EXPECT_EQ(*code, (std::array<uint8_t, 4>{8, 7, 6, 5 | 2 << 5}));
  }
}

TEST_F(midi, the_nudges_of_a_second_of_time_code_add_up_at_every_rate) {
  struct row {
    int rate, quarter_frames, ms;
  };
  // 29.97 runs 30 frames in 1001 ms.
  for (const row& r : {row{0, 96, 1000}, row{1, 100, 1000}, row{2, 120, 1001}, row{3, 120, 1000},
                       row{0, 96 * 3600, 3600000}, row{2, 120 * 1000, 1001000}}) {
    ktv_midi_clock_nudge nudge;
    int64_t sum = 0;
    for (int i = 0; i < r.quarter_frames; ++i) sum += nudge.next(r.rate);
    EXPECT_EQ(sum, r.ms) << "rate " << r.rate;
  }
  // Through the device at 25 fps: 10 ms a quarter frame; off when "timesynctomtc" is.
  auto device = make();
  for (uint8_t d : quarter_frames(0, 0, 0, 0, 1)) device->handle_event(0, ev(0xF1, d));
  for (uint8_t d : quarter_frames(0, 0, 0, 2, 1)) device->handle_event(0, ev(0xF1, d));
  // Until the first set is decoded the clock runs at 30 fps: 7 quarter frames, then 9 at 25 fps.
  EXPECT_EQ(nudged, (7 * 1000 + 9 * 1200) / 120);
  config()->set_bool("/io/midi/", "timesynctomtc", false);
  nudged = 0;
  auto quiet = make();
  for (uint8_t d : quarter_frames(0, 0, 0, 0, 1)) quiet->handle_event(0, ev(0xF1, d));
  EXPECT_EQ(nudged, 0);
}

TEST_F(midi, full_messages_and_osc_words_set_time_code) {
  auto device = make({{"In", true, false}});  // not selected: the test reads for the device
  // F0 7F 7F 01 | 01 hh mm ss | ff F7, four bytes an event, first byte lowest.
  backend.pending[0] = {{0x01u | 0x02u << 8 | 0x03u << 16 | 0x04u << 24, 0}, {0x05u | 0xF7u << 8, 0}};
  device->handle_event(0, {0xF0u | 0x7Fu << 8 | 0x7Fu << 16 | 0x01u << 24, 0});
  EXPECT_EQ(located, std::vector<std::string>{"02:03:04:05"});
  // The frame clock jumps to the message's time: 2 h 3 min 4 s and 5 frames of 24 fps (rate bits 0).
  EXPECT_EQ(clock_set, std::vector<int>{7384208});
  // The same message at 25 fps (rate bits 01 in the hours byte): frames of 40 ms.
  backend.pending[0] = {{0x01u | 0x22u << 8 | 0x03u << 16 | 0x04u << 24, 0}, {0x05u | 0xF7u << 8, 0}};
  device->handle_event(0, {0xF0u | 0x7Fu << 8 | 0x7Fu << 16 | 0x01u << 24, 0});
  EXPECT_EQ(clock_set.back(), 7384200);
  // Too short, or another system exclusive: nothing.
  backend.pending[0] = {{0x02u | 0xF7u << 8, 0}};
  device->handle_event(0, {0xF0u | 0x7Fu << 8 | 0x7Fu << 16 | 0x01u << 24, 0});
  EXPECT_EQ(located.size(), 2u);
  EXPECT_EQ(clock_set.size(), 2u);
  {  // with "timesynctomtc" off the message reaches the playlist but leaves the clock alone
    config()->set_bool("/io/midi/", "timesynctomtc", false);
    auto unsynced = make({{"In", true, false}});
    backend.pending[0] = {{0x01u | 0x02u << 8 | 0x03u << 16 | 0x04u << 24, 0}, {0x05u | 0xF7u << 8, 0}};
    unsynced->handle_event(0, {0xF0u | 0x7Fu << 8 | 0x7Fu << 16 | 0x01u << 24, 0});
    EXPECT_EQ(located.size(), 3u);
    EXPECT_EQ(clock_set.size(), 2u);
    config()->set_bool("/io/midi/", "timesynctomtc", true);
  }

  // "/ktv/midi": the data bytes of pieces 2i+1 and 2i in the top and second byte of word i.
  const std::vector<uint8_t> q = quarter_frames(11, 22, 33, 24, 2);
  uint32_t words[4];
  for (int i = 0; i < 4; ++i)
    words[i] = static_cast<uint32_t>(q[2 * i + 1]) << 24 | static_cast<uint32_t>(q[2 * i]) << 8;
  EXPECT_EQ(midi_timecode_from_words(words), (std::array<uint8_t, 4>{24, 33, 22, 11 | 2 << 5}));
  nudged = 0;
  device->set_timecode_from_quarter_frames(words);
  EXPECT_EQ(timecodes.back(), "11:22:33:24");
  EXPECT_EQ(device->rate_code(), 2);
  EXPECT_EQ(nudged, 0);
}

TEST_F(midi, send_writes_valid_control_changes_to_every_output) {
  struct row {
    int32_t a, b;
    float v;
    uint32_t bytes;
  };
  for (const row& r : {row{0, 7, 1.0f, 0x7F07B0}, row{0, 7, 0.5f, 0x3F07B0}, row{2, 1, 0.0f, 0x0001B2},
                       row{0, 7, 2.5f, 0x7F07B0}, row{0, 7, -1.0f, 0x0007B0}, row{17, 60, 1.0f, 0x7F3CB1},
                       row{0, 200, 1.0f, 0x7F48B0}, row{0, 7, std::nanf(""), 0x0007B0}}) {
    const uint32_t m = midi_control_change(r.a, r.b, r.v);
    EXPECT_EQ(m, r.bytes) << r.a << " " << r.b << " " << r.v;
    EXPECT_EQ(m & 0x808000u, 0u) << "no data byte with its high bit set";
  }
  {
    log_capture log;
    auto none = make();
    EXPECT_FALSE(none->send(0, 7, 1.0f));
    EXPECT_TRUE(log.contains("Send MIDI: No Midi Out Device"));
  }
  config()->set_string_array("/io/midi/devices/", "active_midi_devices", {"A (output)", "B (output)"});
  auto device = make({{"A", false, true}, {"B", false, true}});
  EXPECT_TRUE(device->send(1, 7, 1.0f));
  EXPECT_EQ(backend.written, (std::vector<uint32_t>{0x7F07B1, 0x7F07B1}));
  backend.write_result = -9999;
  log_capture log;
  EXPECT_FALSE(device->send(1, 7, 1.0f));
  EXPECT_TRUE(log.contains("Send MIDI: Portaudio Error Code -9999"));
  // io_send_midi and named sends reach it.
  backend.write_result = 0;
  backend.written.clear();
  EXPECT_TRUE(io_send_midi(3, 9, 0, 0.5));
  EXPECT_EQ(backend.written, (std::vector<uint32_t>{0x3F09B3, 0x3F09B3}));
}

TEST_F(midi, key_texts_read_back) {
  auto device = make();
  EXPECT_EQ(device->key_to_text(0, 7), "0/7");
  EXPECT_EQ(device->key_to_text(IO_NO_KEY, IO_NO_KEY), "--/--");
  struct row {
    const char* text;
    int32_t a, b;
  };
  for (const row& r :
       {row{"0/7", 0, 7}, row{"/3//12/", 3, 12}, row{"1/2/3", IO_NO_KEY, IO_NO_KEY}, row{"a/7", IO_NO_KEY, IO_NO_KEY},
        row{"7", IO_NO_KEY, IO_NO_KEY}, row{"1/99999999999", IO_NO_KEY, IO_NO_KEY}}) {
    int32_t a = 0, b = 0;
    device->text_to_key(r.text, a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(r.a, r.b)) << r.text;
  }
}

TEST_F(midi, the_receive_thread_reads_the_open_ports_and_reports_a_vanished_one_once) {
  config()->set_string_array("/io/midi/devices/", "active_midi_devices", {"In"});
  {
    std::lock_guard lock(backend.lock);
    backend.pending[0] = {ev(0xB1, 10, 127)};
  }
  auto device = make({{"In", true, false}});
  for (int i = 0; i < 2000 && device->queued_events(1, 10) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(device->queued_events(1, 10), 1u);

  // A port that vanished fails every poll: reported once, and the thread keeps reading.
  log_capture log;
  backend.failing = true;
  for (int i = 0; i < 2000 && backend.failed_polls < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(backend.failed_polls, 20);
  backend.failing = false;
  {
    std::lock_guard lock(backend.lock);
    backend.pending[0] = {ev(0xB1, 11, 1)};
  }
  for (int i = 0; i < 2000 && device->queued_events(1, 11) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  device->stop_receiving();
  EXPECT_EQ(device->queued_events(1, 11), 1u);
  wxLog::FlushActive();
  int reports = 0;
  for (const auto& r : log.records) reports += r.text.find("io warning: midi error ( overflow? )") != std::string::npos;
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace ktv::test
