// The TUIO and Wii devices (fed as the OSC dispatcher and a fake remote feed them), the event text
// that instances of a synchronised group exchange, and the addresses the OSC device answers itself.
#include "io/io_test_support.h"
#include "io/ktv_io_services.h"
#include "io/ktv_iotimer.h"
#include "io/ktv_iotuio.h"
#include "io/ktv_iowii.h"
#include "io/ktv_osc_internal.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_observer_scope.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <clocale>
#include <map>
#include <mutex>

namespace ktv::test {
namespace {

// Every queued event of the key pairs, drained through the device's dispatch: key pair -> values,
// oldest first.
std::map<std::pair<int32_t, int32_t>, std::vector<float>> drain_all(
    ktv_iobase& device, const std::vector<std::pair<int32_t, int32_t>>& keys) {
  std::map<std::pair<int32_t, int32_t>, std::vector<float>> values;
  for (;;) {
    std::vector<size_t> before;
    size_t waiting = 0;
    for (const auto& [a, b] : keys) waiting += before.emplace_back(device.queued_events(a, b));
    if (waiting == 0) return values;
    device.process();
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto [a, b] = keys[i];
      if (device.queued_events(a, b) < before[i]) values[keys[i]].push_back(device.get_last_value(a, b));
    }
  }
}

std::vector<float> drain(ktv_iobase& device, int32_t a, int32_t b) { return drain_all(device, {{a, b}})[{a, b}]; }

class tuio_device : public io_test {
 protected:
  template <class... Args>
  void send(const char* address, Args... args) {
    char buffer[1024];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage(address);
    (p << ... << args);
    p << osc::EndMessage;
    tuio->on_tuio_message(osc::ReceivedMessage(osc::ReceivedPacket(p.Data(), p.Size())));
  }
  void send_bare(const char* address) {
    char buffer[64];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage(address) << osc::EndMessage;
    tuio->on_tuio_message(osc::ReceivedMessage(osc::ReceivedPacket(p.Data(), p.Size())));
  }
  void SetUp() override {
    io_test::SetUp();
    tuio.make();
  }
  void TearDown() override {
    tuio.reset();
    io_test::TearDown();
  }
  ktv::test::observed_ptr<ktv_iotuio, ktv_iotuio, true> tuio{g_iotuio};
};

TEST_F(tuio_device, set_messages_post_to_the_tap_of_their_session) {
  log_capture log;
  send("/tuio/2Dcur", "alive", osc::int32(41), osc::int32(17));
  send("/tuio/2Dcur", "set", osc::int32(17), 0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
  for (int32_t b = 0; b < 5; ++b) {
    ASSERT_EQ(tuio->queued_events(1, b), 1u) << b;
    EXPECT_EQ(tuio->key_to_text(1, b), std::string("2Dcur_Tap01_") + "xyXYm"[b]);
  }
  EXPECT_EQ(tuio->queued_events(0, 0), 0u);

  struct row {
    std::function<void()> send;
    std::string logged;  // empty: nothing logged
    int posted;          // events of session 17 then waiting at (1, 0..4)
  };
  const row rows[] = {
      {[&] { send("/tuio/2Dcur", "set", osc::int32(99), 1.0f, 1.0f, 1.0f, 1.0f, 1.0f); },
       "TUIO IO: Session ID (temporary object ID) unknown", 0},
      {[&] { send("/tuio/2Dobj", "set", osc::int32(17), 1.0f, 1.0f, 1.0f, 1.0f, 1.0f); }, "", 0},
      {[&] { send("/tuio/2Dcur", "set", osc::int32(17), 1.0f, 2.0f, 3.0f); }, "TUIO IO: set command missing values", 3},
      {[&] { send("/tuio/2Dcur", "set", osc::int32(17), 1.0f, "x"); }, "TUIO IO: set command value is not a float", 1},
      {[&] { send("/tuio/2Dcur", "set"); }, "TUIO IO: set command has no index", 0},
      {[&] { send("/tuio/2Dcur", "set", "17"); }, "TUIO IO: set index is not a number", 0},
      {[&] { send_bare("/tuio/2Dcur"); }, "TUIO IO: no command found", 0},
      {[&] { send("/tuio/2Dcur", "fseq", osc::int32(3)); }, "", 0},
  };
  for (const row& r : rows) {
    drain_all(*tuio, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}});
    log.records.clear();
    r.send();
    int posted = 0;
    for (int32_t b = 0; b < 5; ++b) posted += static_cast<int>(tuio->queued_events(1, b));
    EXPECT_EQ(posted, r.posted) << r.logged;
    if (r.logged.empty()) {
      EXPECT_TRUE(log.records.empty()) << log.records.front().text;
    } else {
      EXPECT_TRUE(log.contains(r.logged)) << r.logged;
    }
  }
  // A later "alive" renumbers the taps; a touch beyond the named taps posts to no key.
  send("/tuio/2Dcur", "alive", osc::int32(17));
  EXPECT_EQ(tuio->alive().at(17), 0);
  EXPECT_EQ(tuio->alive().count(41), 0u);
  send("/tuio/2Dcur", "alive", osc::int32(1), osc::int32(2), osc::int32(3), osc::int32(4), osc::int32(5), osc::int32(6),
       "end", osc::int32(7));
  EXPECT_EQ(tuio->alive().size(), 6u) << "the list ends at the first argument that is no integer";
  send("/tuio/2Dcur", "set", osc::int32(6), 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(tuio->queued_events(IO_NO_KEY, IO_NO_KEY), 1u) << "the newest of its five values";
}

// A touch's position is a state: a tracker far faster than the frames leaves one event a key, the
// newest, and nothing counts as a flood.
TEST_F(tuio_device, a_fast_tracker_leaves_one_event_a_key_with_its_newest_value) {
  value_widget x("/ktv/test/x"), y("/ktv/test/y");
  set_lines(*tuio, R"(<iomapline keyA="0" keyB="0" receiver="/ktv/test/x" type="1"/>)"
                   R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/y" type="1"/>)");
  log_capture log;
  send("/tuio/2Dcur", "alive", osc::int32(5));
  for (int i = 1; i <= 200; ++i) {
    send("/tuio/2Dcur", "set", osc::int32(5), static_cast<float>(i) / 200.0f, 1.0f - static_cast<float>(i) / 200.0f,
         0.0f, 0.0f, 0.0f);
  }
  EXPECT_EQ(tuio->queued_events(0, 0), 1u);
  EXPECT_EQ(tuio->queued_events(0, 1), 1u);
  frame();
  EXPECT_EQ(x.from_io, std::vector<float>{1.0f});
  EXPECT_EQ(y.from_io, std::vector<float>{0.0f});
  EXPECT_FALSE(log.contains("IO012")) << testing::PrintToString(log.notices());
}

TEST_F(tuio_device, tap_names_follow_max_tap_count) {
  tuio.reset();
  config()->set_int("/io/tuio", "max_tap_count", 2);
  tuio.make();
  const std::vector<std::string> expected = {"2Dcur_Tap00_x", "2Dcur_Tap01_x", "2Dcur_Tap00_y", "2Dcur_Tap01_y",
                                             "2Dcur_Tap00_X", "2Dcur_Tap01_X", "2Dcur_Tap00_Y", "2Dcur_Tap01_Y",
                                             "2Dcur_Tap00_m", "2Dcur_Tap01_m"};
  EXPECT_EQ(tuio->get_mappable_names(), expected);
  int32_t a = 0, b = 0;
  tuio->text_to_key("2Dcur_Tap01_Y", a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, 3));
  tuio->text_to_key("2Dcur_Tap02_x", a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(IO_NO_KEY, IO_NO_KEY));
  // A setting far beyond reason makes a bounded table.
  tuio.reset();
  config()->set_int("/io/tuio", "max_tap_count", 1 << 30);
  tuio.make();
  EXPECT_EQ(tuio->get_mappable_names().size(), 5u * ktv_iotuio::kMaxTapNames);
}

// A remote whose state the test sets; connects after the given number of tries (never when < 0).
struct fake_remote : wii_remote_kit {
  explicit fake_remote(int tries_to_connect) : tries(tries_to_connect) {}
  bool connect() override {
    std::lock_guard lock(mutex);
    ++attempts;
    return tries >= 0 && attempts > tries;
  }
  void set_leds(uint8_t mask) override { leds = mask; }
  void set_report_mode() override { reporting = true; }
  bool refresh(t_wii_state& out) override {
    std::lock_guard lock(mutex);
    out = state;
    ++polls;
    return true;
  }
  void disconnect() override { disconnected = true; }
  std::mutex mutex;
  int tries;
  int attempts = 0;
  std::atomic<int> polls{0};
  std::atomic<int> leds{0};
  std::atomic<bool> reporting{false}, disconnected{false};
  t_wii_state state;
};

class wii_device : public io_test {};

TEST_F(wii_device, buttons_and_infrared_points_post_to_their_keys) {
  ktv_iowii wii(nullptr);
  ktv::test::observer_scope observe_wii(g_iowii, wii);
  EXPECT_EQ(wii.get_mappable_names().size(), 19u);
  EXPECT_EQ(wii.get_mappable_names()[11], "IR1X");
  EXPECT_EQ(wii.get_mappable_names()[12], "IR1Y");
  EXPECT_EQ(wii.key_to_text(9, 0), "A");
  EXPECT_EQ(wii.key_to_text(9, 1), "---");
  const auto state = [](uint16_t buttons) {
    t_wii_state s;
    s.buttons = buttons;
    return s;
  };
  const uint16_t A = 0x0800, B = 0x0400;
  struct row {
    const char* what;
    uint16_t buttons;
    std::vector<std::pair<int32_t, float>> posted;  // keyA (keyB 0) -> value, in key order
  } rows[] = {
      {"press A", A, {{9, 1}}},
      {"release A", 0, {{9, 0}}},
      {"hold B and A", static_cast<uint16_t>(A | B), {{8, 1}, {9, 1}}},
      {"release A while B stays held", B, {{8, 1}}},
      {"release both", 0, {{8, 0}}},
      {"press B and A again", static_cast<uint16_t>(A | B), {{8, 1}, {9, 1}}},
      {"release both at once", 0, {{9, 0}}},
      {"Home", 0x8000, {{11, 1}}},
  };
  for (const row& r : rows) {
    wii.handle_state(state(r.buttons));
    std::vector<std::pair<int32_t, int32_t>> keys;
    for (int32_t a = 1; a <= 11; ++a) keys.emplace_back(a, 0);
    std::vector<std::pair<int32_t, float>> posted;
    for (const auto& [key, values] : drain_all(wii, keys)) {
      for (float v : values) posted.emplace_back(key.first, v);
    }
    EXPECT_EQ(posted, r.posted) << r.what;
  }
  // Infrared points: raw camera pixels scaled to 0..1; points not seen post nothing.
  t_wii_state s = state(0x8000);
  s.ir[0] = {true, 512, 384};
  s.ir[2] = {true, 1023, 0};
  wii.handle_state(s);
  EXPECT_EQ(wii.queued_events(20, 1) + wii.queued_events(21, 1) + wii.queued_events(20, 3), 0u);
  auto ir = drain_all(wii, {{20, 0}, {21, 0}, {20, 2}, {21, 2}});
  EXPECT_EQ(ir[std::make_pair(20, 0)], std::vector<float>{0.5f});
  EXPECT_EQ(ir[std::make_pair(21, 0)], std::vector<float>{0.5f});
  EXPECT_EQ(ir[std::make_pair(20, 2)], std::vector<float>{1023.0f / 1024.0f});
  EXPECT_EQ(ir[std::make_pair(21, 2)], std::vector<float>{0.0f});
  wii.handle_state(s);  // nothing changed
  EXPECT_EQ(wii.queued_events(20, 0) + wii.queued_events(11, 0), 0u);
}

TEST_F(wii_device, opening_never_holds_the_caller_and_reports_a_missing_remote_once) {
  log_capture log;
  config()->set_bool("/io/wii", "open_wii", true);
  {
    auto kit = std::make_unique<fake_remote>(-1);
    fake_remote* remote = kit.get();
    ktv_iowii wii(std::move(kit));
    ktv::test::observer_scope observe_wii(g_iowii, wii);
    EXPECT_FALSE(wii.opening_done()) << "the tries go on on the device's own thread";
    EXPECT_TRUE(log.contains("Try to open Wii device"));
    ASSERT_TRUE(wait_until([&] { return wii.opening_done(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(wii.connected());
    EXPECT_EQ(remote->attempts, ktv_iowii::kConnectTries);
    EXPECT_EQ(wii.get_mappable_names().size(), 19u) << "the names are offered without a remote";
  }
  wxLog::FlushActive();  // notices of the device's thread
  int reported = 0;
  for (const auto& r : log.records) reported += r.text.find("IO010: Could not open Wii device") != std::string::npos;
  EXPECT_EQ(reported, 1);

  // A remote that answers at the second try is polled and its buttons posted.
  config()->set_int("/io/wii/", "polling_wait", 0);
  auto kit = std::make_unique<fake_remote>(1);
  fake_remote* remote = kit.get();
  {
    std::lock_guard lock(remote->mutex);
    remote->state.buttons = 0x0800;
  }
  ktv_iowii wii(std::move(kit));
  ktv::test::observer_scope observe_wii(g_iowii, wii);
  ASSERT_TRUE(wait_until([&] { return wii.queued_events(9, 0) > 0; }, std::chrono::seconds(30)));
  EXPECT_TRUE(wii.connected());
  EXPECT_EQ(remote->leds, 0x0F);
  EXPECT_TRUE(remote->reporting);
  ASSERT_TRUE(wait_until([&] { return wii.opening_done(); }, std::chrono::seconds(30)));
  wxLog::FlushActive();
  EXPECT_TRUE(log.contains("Opened WII device"));
}

TEST_F(io_test, event_texts_read_back_exactly_whatever_the_key_and_the_locale) {
  ktv_iotimer timer;
  ktv::test::observer_scope observe_timer(g_iotimer, timer);
  test_device midi;
  struct row {
    std::string key;
    float value;
    int32_t kind;
    std::string text;
  } rows[] = {
      {"0/7", 0.5f, 1, "Midi 0/7 0.500000 fix"},        {"system start", 1, 1, "Timer \"system start\" 1.000000 fix"},
      {",", 0.25f, 2, "Midi \",\" 0.250000 increment"}, {"a\"b c", 0, 3, "Midi \"a\"\"b c\" 0.000000 decrement"},
      {"0/7", -2, 0, "Midi 0/7 -2.000000 none"},
  };
  // A decimal-comma locale when this machine has one: the text keeps its decimal point.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  for (const row& r : rows) {
    const std::string device = r.key == "system start" ? "Timer" : "Midi";
    EXPECT_EQ(iobase_event_text(device, r.key, r.value, r.kind), r.text);
    const std::vector<std::string> tokens = iobase_event_tokens(r.text);
    ASSERT_EQ(tokens.size(), 4u) << r.text;
    EXPECT_EQ(tokens[1], r.key);
    EXPECT_EQ(iobase_split_event_list(r.text + ", " + r.text).size(), 2u) << r.text;
  }
  std::setlocale(LC_NUMERIC, before.c_str());
  if (!comma) std::printf("(no decimal-comma locale here; the text was checked in the C locale)\n");
  // Texts without quotes read as before, the comma key included; an unclosed quote is literal.
  EXPECT_EQ(iobase_event_tokens("keyboard , 1"), (std::vector<std::string>{"keyboard", ",", "1"}));
  EXPECT_EQ(iobase_split_event_list("keyboard , 1, midi 0/7 1").size(), 2u);
  EXPECT_EQ(iobase_event_tokens("keyboard \" 1"), (std::vector<std::string>{"keyboard", "\"", "1"}));
  EXPECT_EQ(iobase_event_tokens("Timer \"a b\"x 1"), (std::vector<std::string>{"Timer", "\"a", "b\"x", "1"}));

  // Replayed: the timer's "system start" with its blank reaches its key.
  int32_t a = 0, b = 0;
  timer.text_to_key("system start", a, b);
  ASSERT_NE(a, IO_NO_KEY);
  iobase_simulate_event_list(iobase_event_text("Timer", "system start", 1, 1) + "," +
                             iobase_event_text("Midi", "0/7", 0.5f, 1));
  EXPECT_EQ(timer.queued_events(a, b), 1u);
  EXPECT_EQ(midi.queued_events(0, 7), 1u);
}

// The first pattern that matches takes the address: some match anywhere in it, two only whole.
TEST(osc_special_addresses, the_first_matching_pattern_takes_the_address) {
  using k = t_osc_special_address;
  const std::pair<const char*, k> cases[] = {
      {"/tuio/2Dcur", k::tuio},
      {"/ktv/log", k::log},
      {"/x/ktv/log/tuio", k::tuio},
      {"/ktv/io/simulate/ktv/log", k::log},
      {"/ktv/io/simulate", k::simulate},
      {"/ktv/broadcast", k::broadcast},
      {"/ktv/broadcast/x", k::none},
      {"/ktv/midi", k::midi},
      {"/ktv/midi/", k::none},
      {"/ktv/master/load_showfile", k::master},
      {"/ktv/universe/ping", k::universe},
      {"/ktv/master/ktv/universe", k::master},
      {"/ktv/playlist/play", k::none},
      {"", k::none},
  };
  for (const auto& [address, kind] : cases) EXPECT_EQ(osc_special_address(address), kind) << address;
}

}  // namespace
}  // namespace ktv::test
