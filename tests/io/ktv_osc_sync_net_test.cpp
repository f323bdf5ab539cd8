// Instances in step: roles by address, the time signal in both directions, the master's silence
// and a new election, IO event distribution, the flip signal and the ping of the master. The sync
// traffic of the device under test goes to a loopback socket of the test, and the packets of other
// instances are queued with the sender addresses they would come from.
#include "io/io_test_support.h"
#include "io/ktv_io_services.h"
#include "io/ktv_osc.h"
#include "core/ktv_system.h"
#include "audio/ktv_audiomanager.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cmath>

namespace ktv::test {
namespace {

constexpr uint32_t ip(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
         static_cast<uint32_t>(d);
}
const uint32_t kOwn = ip(127, 0, 0, 10);
const char* const kKey = "/ktv/track/1/layer/2/clip/position";

struct t_signal {
  std::string id = "other-instance";
  float rate = 25;
  std::vector<std::string> keys{kKey};
  std::vector<double> positions{0.5}, speeds{1}, advances{0.01};
};

std::string time_signal(const t_signal& s) {
  char buffer[8192];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginBundle(1234) << osc::BeginMessage("/ktv/broadcast") << "time_signal" << osc::int64(1267)
    << s.id.c_str() << s.rate << osc::int64(99) << "" << osc::BeginArray;
  for (const auto& k : s.keys) p << k.c_str();
  p << osc::EndArray << osc::BeginArray;
  for (double v : s.positions) p << v;
  p << osc::EndArray << osc::BeginArray;
  for (double v : s.speeds) p << v;
  p << osc::EndArray << osc::BeginArray;
  for (double v : s.advances) p << v;
  p << osc::EndArray << osc::EndMessage << osc::EndBundle;
  return std::string(p.Data(), p.Size());
}

// The first message of a received packet (inside its bundle when it is one).
std::string first_address(const std::string& packet) {
  if (packet.empty()) return {};
  const osc::ReceivedPacket p(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
  if (!p.IsBundle()) return osc::ReceivedMessage(p).AddressPattern();
  return osc::ReceivedMessage(*osc::ReceivedBundle(p).ElementsBegin()).AddressPattern();
}

class osc_sync : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    config()->set_bool("/osc/", "receive", true);
    config()->set_int("/osc/receiving/", "port", 0);
    config()->set_bool("/osc/broadcast/", "timesync", true);
    config()->set_bool("/osc/broadcast/", "synchronize_clips", true);
    config()->set_string("/osc/broadcast/", "address", "127.0.0.1");
    config()->set_int("/performance/", "framerate", 30);
    device = std::make_unique<ktv_osc>();
    g_osc = device.get();
    // From now on the sync traffic goes to the test's socket, sent from the own address.
    config()->set_int("/osc/receiving/", "port", target.port);
    config()->set_int("/osc/receiving/", "address", static_cast<int32_t>(kOwn));
    osc_sync_links().clips = [](std::vector<t_osc_clip_sample>& clips) { clips.push_back({kKey, 0.25, 1, 0.01}); };
    osc_sync_links().nudge = [this](double ms) { nudges.push_back(ms); };
  }
  void TearDown() override {
    osc_sync_links() = {};
    g_osc = nullptr;
    device.reset();
    io_test::TearDown();
  }
  void from(uint32_t address, const std::string& packet) {
    device->queue_received_packet(packet.data(), packet.size(), {address, 7000});
    device->update();
  }
  // The sync packets sent so far, in order.
  std::vector<std::string> sent(int wait_ms = 300) {
    std::vector<std::string> packets;
    for (std::string p = target.receive(wait_ms); !p.empty(); p = target.receive(50)) packets.push_back(p);
    return packets;
  }
  // The engine's rate: the master's while one is followed.
  static int32_t framerate() { return engine_framerate(); }
  int32_t stored_framerate() { return config()->get_int("/performance/", "framerate", 30); }
  loopback_socket target;
  std::unique_ptr<ktv_osc> device;
  std::vector<double> nudges;
};

TEST_F(osc_sync, roles_follow_the_addresses) {
  log_capture log;
  struct row {
    uint32_t own, sender;
    int role;
    std::string notice;
  } rows[] = {
      {kOwn, ip(127, 0, 0, 11), -1, "OSC broadcast: found slave: 127.0.0.11"},
      {kOwn, ip(127, 0, 0, 9), 1, "OSC broadcast: found master: 127.0.0.9"},
      {kOwn, kOwn, 0, ""},
      {kOwn, ip(127, 0, 0, 8), 1, "OSC broadcast: found master: 127.0.0.8"},  // a lower one leads
      {kOwn, ip(127, 0, 0, 9), 1, ""},                                        // known, and not the lowest
      // Differences wrap in 32 bits, for the own address and the master's alike.
      {ip(0, 0, 0, 1), ip(255, 255, 255, 254), 1, "OSC broadcast: found master: 255.255.255.254"},
      {ip(128, 0, 0, 0), ip(127, 255, 255, 255), 1, "OSC broadcast: found master: 127.255.255.255"},
      {ip(127, 255, 255, 250), ip(128, 0, 0, 1), -1, "OSC broadcast: found slave: 128.0.0.1"},
  };
  for (const row& r : rows) {
    config()->set_int("/osc/receiving/", "address", static_cast<int32_t>(r.own));
    log.records.clear();
    EXPECT_EQ(device->classify_peer({r.sender, 7000}), r.role) << r.notice;
    if (r.notice.empty()) {
      EXPECT_EQ(log.notices().size(), 0u) << log.notices().front();
    } else {
      EXPECT_TRUE(log.contains(r.notice)) << r.notice;
    }
  }
  config()->set_int("/osc/receiving/", "address", static_cast<int32_t>(kOwn));
  // Only the master the test made is followed; its silence is the subject of a test of its own.
  EXPECT_TRUE(device->get_master_address().empty()) << "no signal heard yet";
}

TEST_F(osc_sync, the_time_signal_goes_out_while_leading_and_fills_the_clip_table_when_following) {
  log_capture log;
  // A time signal of text form has no sender to rank: it makes no master.
  device->parse_text_command("/ktv/broadcast time_signal 1 x 50");
  device->update();
  EXPECT_TRUE(device->get_master_address().empty());
  EXPECT_EQ(framerate(), 30);

  // Leading: one time signal per frame, with this instance's clips.
  const std::vector<std::string> own = sent();
  ASSERT_GE(own.size(), 1u);
  {
    const osc::ReceivedPacket p(own.back().data(), static_cast<osc::osc_bundle_element_size_t>(own.back().size()));
    ASSERT_TRUE(p.IsBundle());
    const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
    EXPECT_STREQ(m.AddressPattern(), "/ktv/broadcast");
    auto it = m.ArgumentsBegin();
    EXPECT_STREQ((it++)->AsString(), "time_signal");
    (it++)->AsInt64();
    EXPECT_EQ((it++)->AsString(), device->instance_id());
    EXPECT_FLOAT_EQ((it++)->AsFloat(), 30.0f);
    (it++)->AsInt64();
    EXPECT_STREQ((it++)->AsString(), "") << "a master follows nobody";
    ASSERT_TRUE((it++)->IsArrayBegin());
    EXPECT_STREQ((it++)->AsString(), kKey);
    ASSERT_TRUE((it++)->IsArrayEnd());
    ASSERT_TRUE((it++)->IsArrayBegin());
    EXPECT_DOUBLE_EQ((it++)->AsDouble(), 0.25);
  }
  // Its own signal, heard back, is ignored for its identifier.
  from(kOwn, own.back());
  EXPECT_TRUE(device->get_master_address().empty());

  // A lower address is followed: its rate taken, its clip positions queued, and the time signal
  // is no longer sent.
  from(ip(127, 0, 0, 9), time_signal({}));
  EXPECT_EQ(device->get_master_address(), "127.0.0.9");
  EXPECT_EQ(framerate(), 25);
  device->advance_clip_sync(kKey);  // the following clip's frame step
  EXPECT_NEAR(device->get_clip_sync_time(kKey), 0.5 + 0.01, 1e-12);
  sent();
  device->update();
  EXPECT_TRUE(sent(200).empty()) << "a slave sends no time signal";

  // Rates outside the engine's range are neither used nor stored; slaves are not followed.
  struct row {
    uint32_t sender;
    float rate;
  } rows[] = {{ip(127, 0, 0, 9), 0},
              {ip(127, 0, 0, 9), 1000},
              {ip(127, 0, 0, 9), std::nanf("")},
              {ip(127, 0, 0, 9), -5},
              {ip(127, 0, 0, 11), 50}};
  for (const row& r : rows) {
    t_signal s;
    s.rate = r.rate;
    from(r.sender, time_signal(s));
    EXPECT_EQ(framerate(), 25) << r.rate;
  }
  EXPECT_TRUE(log.contains("is out of range, not taken"));

  // Arrays of unequal length clear the table; the rate of that signal is still taken.
  t_signal bad;
  bad.rate = 24;
  bad.keys = {kKey, "/ktv/track/1/layer/1/clip/position", "/ktv/track/2/layer/1/clip/position"};
  bad.positions = {0.1, 0.2};
  from(ip(127, 0, 0, 9), time_signal(bad));
  EXPECT_TRUE(log.contains("Malformed io sync packet"));
  EXPECT_EQ(device->get_clip_sync_time(kKey), -33);
  EXPECT_EQ(framerate(), 24);
  EXPECT_EQ(stored_framerate(), 30) << "the master's rate is followed, never stored";

  // Without "synchronize_clips" the table is not consulted.
  from(ip(127, 0, 0, 9), time_signal({}));
  config()->set_bool("/osc/broadcast/", "synchronize_clips", false);
  EXPECT_EQ(device->get_clip_sync_time(kKey), -33);
}

TEST_F(osc_sync, a_silent_master_is_forgotten_and_the_lowest_live_address_leads) {
  log_capture log;
  from(ip(127, 0, 0, 9), time_signal({}));
  ASSERT_EQ(device->get_master_address(), "127.0.0.9");
  sent();
  for (uint32_t frame = 1; frame < ktv_osc::kMasterSilentFrames; ++frame) device->update();
  EXPECT_EQ(device->get_master_address(), "127.0.0.9") << "shown for 100 frames";
  EXPECT_TRUE(sent(100).empty());
  device->update();
  device->update();
  EXPECT_TRUE(device->get_master_address().empty());
  EXPECT_TRUE(log.contains("OSC broadcast: master 127.0.0.9 is silent; electing a master again"));
  EXPECT_EQ(framerate(), 30) << "its own rate once the master is gone";
  const std::vector<std::string> own = sent();
  ASSERT_FALSE(own.empty()) << "leading again, it sends the time signal";
  EXPECT_EQ(first_address(own.back()), "/ktv/broadcast");
  // The old master speaks again, and is followed again.
  log.records.clear();
  from(ip(127, 0, 0, 9), time_signal({}));
  EXPECT_EQ(device->get_master_address(), "127.0.0.9");
  EXPECT_TRUE(log.contains("OSC broadcast: found master: 127.0.0.9"));
  // A slave's silence is nothing: the clip table keeps its last positions.
  EXPECT_NE(device->get_clip_sync_time(kKey), -33);
}

TEST_F(osc_sync, posted_io_events_are_distributed_while_distribution_is_on) {
  from(ip(127, 0, 0, 9), time_signal({}));  // following: no time signals in the way
  sent();
  test_device midi;
  midi.post_event(0, 7, value(0.5f));
  EXPECT_TRUE(sent(200).empty()) << "distribution is off";
  config()->set_bool("/osc/broadcast/", "distribute_io_events", true);
  midi.post_event(0, 7, value(0.5f, IO_VALUE_INCREMENT));
  const std::vector<std::string> packets = sent();
  ASSERT_EQ(packets.size(), 1u);
  const osc::ReceivedPacket p(packets[0].data(), static_cast<osc::osc_bundle_element_size_t>(packets[0].size()));
  const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
  EXPECT_STREQ(m.AddressPattern(), "/ktv/io/simulate");
  auto argument = m.ArgumentsBegin();
  EXPECT_STREQ((argument++)->AsString(), "Midi 0/7 0.500000 increment");
  EXPECT_EQ((argument++)->AsString(), device->instance_id()) << "the text names the instance it comes from";
  // Its own text heard back is not replayed.
  const size_t waiting = midi.queued_events(0, 7);
  from(ip(127, 0, 0, 9), packets[0]);
  EXPECT_EQ(midi.queued_events(0, 7), waiting);
  // Another instance's is replayed once and goes no further, whether this one distributes or not.
  const auto other = [](const char* text) {
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate << osc::BeginMessage("/ktv/io/simulate") << text << "another-instance"
      << osc::EndMessage << osc::EndBundle;
    return std::string(p.Data(), p.Size());
  };
  from(ip(127, 0, 0, 9), other("Midi 0/7 0.25 fix"));
  EXPECT_EQ(midi.queued_events(0, 7), waiting + 1);
  EXPECT_TRUE(sent(200).empty()) << "no echo";
  // A text without an instance is a controller's request: taken like an event of this instance,
  // and distributed.
  from(ip(127, 0, 0, 9), [] {
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate << osc::BeginMessage("/ktv/io/simulate") << "Midi 0/7 0.75 fix" << osc::EndMessage
      << osc::EndBundle;
    return std::string(p.Data(), p.Size());
  }());
  EXPECT_EQ(midi.queued_events(0, 7), waiting + 2);
  EXPECT_EQ(sent().size(), 1u);
  config()->set_bool("/osc/broadcast/", "timesync", false);
  midi.post_event(0, 7, value(1));
  EXPECT_TRUE(sent(200).empty()) << "nothing is distributed without timesync";
  // A receiving instance with distribution off replays the text too.
  config()->set_bool("/osc/broadcast/", "distribute_io_events", false);
  from(ip(127, 0, 0, 9), other("Midi 0/7 0.5 fix"));
  EXPECT_EQ(midi.queued_events(0, 7), waiting + 4) << "the post without timesync, and the replay";
}

TEST_F(osc_sync, flip_signals_nudge_the_frame_schedule) {
  log_capture log;
  const auto flip = [](const char* kind, const char* id, int64_t difference_us, bool fifth = true) {
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage("/ktv/broadcast") << kind << id << osc::int64(difference_us) << osc::int64(0);
    if (fifth) p << 0.0;
    p << osc::EndMessage;
    return std::string(p.Data(), p.Size());
  };
  const auto handle = [&](const std::string& packet) {
    frame_clock_set(std::floor(ktv_audiomanager::get_clock_ms()));
    device->handle_flip_signal(packet.data(), packet.size());
  };
  // The offset the receiver finds is its audio clock less its frame clock (whole milliseconds) less
  // the signal's difference: the difference is made from the clocks just before the signal is
  // handled, so that the offset is the row's, whatever the clocks' fractions and however slow the
  // machine (microseconds pass between the two readings).
  struct row {
    double offset_ms;
    std::vector<double> nudges;
  } rows[] = {{0.0, {}}, {-1.1, {-0.01}}, {1.1, {0.01}}, {0.3, {}}};
  for (const row& r : rows) {
    nudges.clear();
    frame_clock_set(std::floor(ktv_audiomanager::get_clock_ms()));
    const double d = ktv_audiomanager::get_clock_ms() - static_cast<double>(frame_clock_millis());
    const std::string packet = flip("flip_signal", "other", std::llround((d - r.offset_ms) * 1000.0));
    device->handle_flip_signal(packet.data(), packet.size());
    EXPECT_EQ(nudges, r.nudges) << r.offset_ms;
  }
  nudges.clear();
  handle(flip("flip_signal", device->instance_id().c_str(), 600000));
  handle(flip("other_signal", "other", 600000));
  EXPECT_TRUE(nudges.empty());
  handle(flip("flip_signal", "other", 600000, false));
  handle(flip("flip_signal", "other", 600000, false));
  int reported = 0;
  for (const auto& e : log.errors()) reported += e.find("IO019: OSC severe error in flip_signal") != std::string::npos;
  EXPECT_EQ(reported, 1) << "reported once per run";
}

TEST_F(osc_sync, the_master_is_pinged_off_the_receiving_threads) {
  log_capture log;
  from(ip(127, 0, 0, 9), time_signal({}));
  // Packets keep coming; a ping is due at the first of them and runs on the device's own thread.
  ASSERT_TRUE(wait_until(
      [&] {
        from(ip(127, 0, 0, 9), time_signal({}));
        wxLog::FlushActive();
        return !device->ping_history().empty() || log.contains("the delay to the master cannot be measured");
      },
      std::chrono::seconds(20)));
  if (!device->ping_history().empty()) {
    EXPECT_GT(device->ping_one_way_latency_us(), 0);
  } else {
    std::printf("(no ICMP socket may be made here; the notice was checked)\n");
  }
}

}  // namespace
}  // namespace ktv::test
