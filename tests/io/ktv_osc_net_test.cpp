// The OSC device on loopback: the real receive thread, the per-frame drain and dispatch, replies,
// bad packets and floods, state packets, the track state blob and the text form.
#include "io/io_test_support.h"
#include "io/ktv_osc.h"
#include "core/ktv_globals.h"
#include "support/ktv_midi_stand_in.h"
#include "core/ktv_osc_reply.h"
#include "core/ktv_thread_keeper.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_stalled_name_server.h"
#include "support/ktv_test_env.h"
#include "support/ktv_observer_scope.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <lzf.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace ktv::test {
namespace {

// A widget that keeps every command it is sent.
struct osc_widget : value_widget {
  using value_widget::value_widget;
  bool handle_command(const osc::ReceivedMessage& m, const std::string& id) override {
    std::string text = m.AddressPattern();
    for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
      text += " ";
      text += it->TypeTag();
      if (it->IsFloat()) text += std::to_string(it->AsFloatUnchecked());
      if (it->IsString()) text += it->AsStringUnchecked();
    }
    seen.push_back(text);
    if (order) order->push_back(text);
    commands_unattended.push_back(ktv_unattended_load_scope::active());
    return value_widget::handle_command(m, id);
  }
  std::vector<std::string> seen;
  std::vector<std::string>* order = nullptr;  // when set, what every widget of a test saw, in turn
  std::vector<bool> commands_unattended;      // whether a load then would ask nobody about missing media
};

class osc_device : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    config()->set_bool("/osc/", "receive", true);
    config()->set_int("/osc/receiving/", "port", 0);
    config()->set_bool("/osc/", "sendingreply", true);
    config()->set_bool("/osc/sendingreply/", "sendlivesign", false);
    config()->set_string("/osc/sendingreply/", "address", "127.0.0.1");
    config()->set_int("/osc/sendingreply/", "port", replies.port);
    config()->set_string("/osc/sending/", "address", "127.0.0.1");
    config()->set_int("/osc/sending/", "port", updates.port);
    config()->set_string("/osc/broadcast/", "address", "127.0.0.1");
    device = std::make_unique<ktv_osc>();
    g_osc = device.get();
    ASSERT_NE(device->listening_port(), 0);
  }
  void TearDown() override {
    g_osc = nullptr;
    device.reset();
    io_test::TearDown();
  }
  // Sends the datagrams, waits until the receive thread has queued them all, then runs one frame.
  void deliver(const std::vector<std::string>& packets) {
    const size_t before = device->queued_packets();
    for (const std::string& p : packets) sender.send_to(device->listening_port(), p.data(), p.size());
    ASSERT_TRUE(
        wait_until([&] { return device->queued_packets() >= before + packets.size(); }, std::chrono::seconds(10)));
    // A frame handles OSC for a share of its period only: as many frames as the packets need (a slow
    // build may not handle them all in one).
    for (int frame = 0; frame < 10000 && device->queued_packets() > 0; ++frame) device->update();
  }
  template <class... Args>
  static std::string message(const char* address, Args... args) {
    char buffer[16384];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage(address);
    (p << ... << args);
    p << osc::EndMessage;
    return std::string(p.Data(), p.Size());
  }
  loopback_socket sender, replies, updates;
  std::unique_ptr<ktv_osc> device;
};

TEST_F(osc_device, messages_reach_widgets_special_addresses_and_replies) {
  osc_widget fader("/ktv/test/fader");
  test_device io;
  log_capture log;
  struct row {
    std::string packet;
    float value;
  };
  const row rows[] = {
      {message("/ktv/test/fader", 0.25f), 0.25f},           {message("/ktv/test/fader", osc::int32(1)), 1},
      {message("/ktv/test/fader", osc::int64(0)), 0},       {message("/ktv/test/fader", 0.5), 0.5f},
      {message("/ktv/test/fader", "MSGID3", 0.75f), 0.75f},
  };
  for (const row& r : rows) {
    deliver({r.packet});
    EXPECT_FLOAT_EQ(fader.getValue(), r.value);
  }
  // "info" with an id string: a reply bundle with the id, the address, the time and the value.
  frame_clock_set(5000000000.0);  // past 32 bits of milliseconds
  deliver({message("/ktv/test/fader", "MSGID12", "info")});
  const std::string reply = replies.receive();
  ASSERT_FALSE(reply.empty());
  const osc::ReceivedPacket packet(reply.data(), reply.size());
  ASSERT_TRUE(packet.IsBundle());
  EXPECT_EQ(osc::ReceivedBundle(packet).TimeTag(), 5000000000ULL) << "the frame clock's time tag";
  const osc::ReceivedMessage answer(*osc::ReceivedBundle(packet).ElementsBegin());
  EXPECT_STREQ(answer.AddressPattern(), "/ktv/reply");
  auto arg = answer.ArgumentsBegin();
  EXPECT_STREQ((arg++)->AsString(), "MSGID12");
  EXPECT_STREQ((arg++)->AsString(), "/ktv/test/fader");
  EXPECT_EQ((arg++)->AsInt64(), 5000000000LL);
  EXPECT_FLOAT_EQ((arg++)->AsFloat(), 0.75f);

  // Special rows; a "MSGID" without digits is an ordinary argument.
  deliver({message("/ktv/log", "hello log"), message("/ktv/nope", 1.0f), message("/ktv/test/fader", "MSGID"),
           message("/ktv/io/simulate", "/ktv/test/fader 0.125"), message("/ktv/io/simulate", "midi 0/7 1"),
           message("/ktv/test/fader", "MSGID4")});
  EXPECT_TRUE(log.contains("hello log"));
  EXPECT_TRUE(log.contains("could not resolve /ktv/nope"));
  EXPECT_TRUE(log.contains("could not handle unknown command to /ktv/test/fader"));
  EXPECT_TRUE(log.contains("IO018: OSC message received with idstring but no command"));
  EXPECT_FLOAT_EQ(fader.getValue(), 0.125f);  // the text form is dispatched in the same frame
  EXPECT_EQ(io.queued_events(0, 7), 1u);

  // File loading over OSC is off by default, and refused for missing files once on.
  deliver({message("/ktv/master/load_showfile", "/nonexistent/show.ktv")});
  EXPECT_TRUE(log.contains("IO025: /ktv/master/load_showfile refused: file loading over OSC is off"));
  config()->set_bool("/osc/master/", "allow_file_loading", true);
  deliver({message("/ktv/master/LOAD_SHOWFILE", "/nonexistent/show.ktv")});
  EXPECT_TRUE(log.contains("refused: no such file"));

  // With no receiving path enabled nothing is dispatched.
  config()->set_bool("/osc/", "receive", false);
  deliver({message("/ktv/test/fader", 0.9f)});
  EXPECT_FLOAT_EQ(fader.getValue(), 0.125f);
}

TEST_F(osc_device, bad_packets_are_dropped_with_a_notice_and_the_next_good_one_is_answered) {
  osc_widget fader("/ktv/test/fader");
  const std::string good = message("/ktv/test/fader", "info");
  std::string nested;
  {
    char buffer[4096];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    for (int i = 0; i < 20; ++i) p << osc::BeginBundleImmediate;
    p << osc::BeginMessage("/ktv/test/fader") << 0.5f << osc::EndMessage;
    for (int i = 0; i < 20; ++i) p << osc::EndBundle;
    nested.assign(p.Data(), p.Size());
  }
  std::string past_end = message("/ktv/test/fader", osc::Blob("abcd", 4));
  past_end[past_end.size() - 8] = 0x7f;  // blob size far past the end
  const std::vector<std::string> bad = {
      std::string("/ktv"),                                                                // not a multiple of four
      std::string("/ktv/test/fader\0", 16) + ",f\0\0",                                    // float tag without its bytes
      std::string("/ktv/test/fader\0", 16) + ",q\0\0abcd",                                // unknown tag
      std::string("#bundle\0", 8) + std::string(8, '\0') + std::string("\0\0\x10\0", 4),  // element past the end
      past_end,
      nested,
      message("/ktv/midi", true, false, osc::Nil, osc::Infinitum),
      std::string(4, '\0'),
      // An address whose padding is not zero: the parser reads it on into the type tags, which it
      // then finds in the arguments (",bb" with a blob far past the end). Found by the fuzzer.
      std::string("/!\0\xf9,h\0\0,bb\0\0\xfb\x18\0\xff\0\0\0", 20),
  };
  log_capture log;
  const uint64_t dropped = device->dropped_packets;
  for (const std::string& p : bad) {
    const uint64_t was = device->dropped_packets;
    deliver({p, good});
    EXPECT_EQ(device->dropped_packets - was, 1u) << &p - bad.data();
    ASSERT_FALSE(replies.receive().empty()) << "no answer after a bad packet of " << p.size() << " bytes";
  }
  EXPECT_EQ(device->dropped_packets - dropped, bad.size());
  EXPECT_TRUE(log.contains("IO024: OSC packet from 127.0.0.1:" + std::to_string(sender.port) + " dropped"));
  EXPECT_FLOAT_EQ(fader.getValue(), 0);

  // Seeded random mutations of good packets: nothing crashes and a good packet is still answered.
  std::mt19937 random(20261226);
  const std::vector<std::string> seeds = {good, message("/ktv/test/fader", "MSGID7", 0.5f, osc::int64(3), "x"), nested};
  std::vector<std::string> batch;
  for (int i = 0; i < 600; ++i) {
    std::string p = seeds[random() % seeds.size()];
    for (int k = 1 + random() % 4; k > 0; --k) p[random() % p.size()] = static_cast<char>(random());
    if (random() % 4 == 0) p.resize(random() % p.size() + 1);
    batch.push_back(p);
  }
  // In slices that fit one sender's queue.
  for (size_t at = 0; at < batch.size(); at += 300) {
    deliver(std::vector<std::string>(batch.begin() + static_cast<std::ptrdiff_t>(at),
                                     batch.begin() + static_cast<std::ptrdiff_t>(std::min(at + 300, batch.size()))));
    while (device->queued_packets() > 0) device->update();
  }
  while (!replies.receive(50).empty()) {
  }
  deliver({good});
  EXPECT_FALSE(replies.receive().empty());

  // A datagram as large as the program's own packets is received whole.
  const std::string big = message("/ktv/test/fader", osc::Blob(std::string(8000, 'b').data(), 8000));
  const uint64_t dropped_before = device->dropped_packets, dispatched_before = device->dispatched_messages;
  deliver({big});
  EXPECT_EQ(device->dropped_packets.load(), dropped_before);
  EXPECT_EQ(device->dispatched_messages.load(), dispatched_before + 1);
}

// A flood of one sender: its queue keeps its newest packets (the oldest are dropped, counted in the
// notice that ends the burst), another sender's packet waits behind none of them, and a frame
// dispatches at least one packet and never more than are waiting.
TEST_F(osc_device, a_flood_keeps_its_newest_packets_and_never_holds_another_sender_up) {
  osc_widget fader("/ktv/test/fader"), other("/ktv/test/other");
  const t_osc_endpoint flood{0x7f000001u, 9}, quiet{0x7f000001u, 10};
  const size_t total = ktv_osc::kMaxSourcePackets + 1000;
  log_capture log;
  for (size_t i = 0; i < total; ++i) {
    const std::string p = message("/ktv/test/fader", static_cast<float>(i) / static_cast<float>(total));
    device->queue_received_packet(p.data(), p.size(), flood);
  }
  EXPECT_EQ(device->queued_packets(), ktv_osc::kMaxSourcePackets);
  EXPECT_EQ(device->dropped_packets.load(), 1000u);
  const std::string asked = message("/ktv/test/other", 0.25f);
  device->queue_received_packet(asked.data(), asked.size(), quiet);
  std::vector<std::string> order;
  fader.order = other.order = &order;
  // A frame dispatches at least one packet. The other sender's packet goes in the first round, behind
  // at most the flood's share of it, however many frames that round takes (a frame handles OSC for a
  // share of its period only, so a slow machine takes a round in several).
  device->update();
  EXPECT_GE(device->dispatched_messages.load(), 1u);
  for (int frame = 0; other.seen.empty() && frame < 1000; ++frame) device->update();
  EXPECT_EQ(other.seen, std::vector<std::string>{"/ktv/test/other f0.250000"});
  const auto at = std::find(order.begin(), order.end(), "/ktv/test/other f0.250000");
  EXPECT_LE(at - order.begin(), static_cast<std::ptrdiff_t>(ktv_osc::kRoundPackets / 2));
  const size_t dispatched = device->dispatched_messages.load();
  EXPECT_EQ(device->queued_packets(), ktv_osc::kMaxSourcePackets + 1 - dispatched);
  // The oldest kept is the first one not dropped; the last is the newest sent.
  ASSERT_FALSE(fader.seen.empty());
  EXPECT_EQ(fader.seen.front(), "/ktv/test/fader f" + std::to_string(1000.0f / static_cast<float>(total)));
  while (device->queued_packets() > 0) device->update();
  EXPECT_EQ(fader.seen.back(),
            "/ktv/test/fader f" + std::to_string(static_cast<float>(total - 1) / static_cast<float>(total)));
  // One notice when the burst began, one with its count once it is over.
  std::vector<std::string> notices;
  const auto read = [&] {
    notices.clear();
    for (const std::string& n : log.notices()) {
      if (n.find("IO024: OSC packet from 127.0.0.1:9 dropped: it sends faster than the show takes them") == 0) {
        notices.push_back(n);
      }
    }
  };
  EXPECT_TRUE(wait_until(
      [&] {
        device->update();
        read();
        return notices.size() == 2;
      },
      std::chrono::seconds(10)));
  ASSERT_EQ(notices.size(), 2u) << testing::PrintToString(log.notices());
  EXPECT_NE(notices[1].find("(and 999 more like it about 127.0.0.1:9)"), std::string::npos) << notices[1];
}

// Packets of several senders that came within their share are dispatched in the order they came,
// whatever the senders' addresses and ports (a controller's "go to start" sent before its "play"
// from another socket stays before it).
TEST_F(osc_device, packets_of_several_senders_keep_the_order_they_came_in) {
  osc_widget fader("/ktv/test/fader");
  const t_osc_endpoint senders[] = {
      {0x7f000001u, 30}, {0x7f000001u, 20}, {0x7f000001u, 30}, {0x0a000001u, 10}, {0x7f000001u, 20}};
  for (int i = 0; i < 5; ++i) {
    const std::string p = message("/ktv/test/fader", static_cast<float>(i));
    device->queue_received_packet(p.data(), p.size(), senders[i]);
  }
  // However many frames they take (a frame handles OSC for a share of its period).
  for (int frame = 0; frame < 1000 && device->queued_packets() > 0; ++frame) device->update();
  EXPECT_EQ(fader.seen, (std::vector<std::string>{"/ktv/test/fader f0.000000", "/ktv/test/fader f1.000000",
                                                  "/ktv/test/fader f2.000000", "/ktv/test/fader f3.000000",
                                                  "/ktv/test/fader f4.000000"}));
}

// Hundreds of senders flooding, each far past its bound, and all of them together past the bound of
// the whole queue: a controller that sends now waits behind about one packet of each, never behind
// their backlogs, and its packet is never the one that gives room. Every flooder still gets its
// newest value through.
TEST_F(osc_device, hundreds_of_flooding_senders_never_hold_a_controller_up) {
  // The order in which the two widgets took their commands.
  struct order_widget : value_widget {
    order_widget(const std::string& name, std::vector<std::string>& order) : value_widget(name), order_(order) {}
    bool handle_command(const osc::ReceivedMessage& m, const std::string& id) override {
      order_.push_back(std::string(m.AddressPattern()) + " " + std::to_string(m.ArgumentsBegin()->AsFloat()));
      return value_widget::handle_command(m, id);
    }
    std::vector<std::string>& order_;
  };
  std::vector<std::string> order;
  order_widget fader("/ktv/test/fader", order), other("/ktv/test/other", order);
  constexpr uint32_t kFlooders = 300;
  constexpr int kEach = 600;
  const auto flood = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      for (uint32_t f = 0; f < kFlooders; ++f) {
        const std::string p = message("/ktv/test/fader", static_cast<float>(i), std::string(40, 'x').c_str());
        device->queue_received_packet(p.data(), p.size(), {0x0a000000u + f, 9000});
      }
    }
  };
  flood(0, kEach);
  const std::string asked = message("/ktv/test/other", 0.25f);
  device->queue_received_packet(asked.data(), asked.size(), {0x7f000001u, 10});
  // More flooding after the controller's packet: the room it needs comes from the flooders.
  flood(kEach, kEach + 50);
  const std::string controller = "/ktv/test/other " + std::to_string(0.25f);
  for (int frame = 0; std::find(order.begin(), order.end(), controller) == order.end() && frame < 100000; ++frame) {
    device->update();
  }
  const auto at = std::find(order.begin(), order.end(), controller);
  ASSERT_NE(at, order.end()) << "the controller's packet was lost";
  EXPECT_LE(at - order.begin(), static_cast<std::ptrdiff_t>(kFlooders))
      << "the controller waited behind the flooders' backlogs";
  while (device->queued_packets() > 0) device->update();
  EXPECT_EQ(order.back(), "/ktv/test/fader " + std::to_string(static_cast<float>(kEach + 49)));
}

// A frame gives the dispatch at most its share of the frame period: messages that take long wait
// for the next frames, one at least is handled in every frame, and none is lost.
TEST_F(osc_device, a_frame_dispatches_for_at_most_its_share_of_the_period) {
  // A widget whose every command takes 1 ms.
  struct slow_widget : value_widget {
    using value_widget::value_widget;
    bool handle_command(const osc::ReceivedMessage& m, const std::string& id) override {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
      while (std::chrono::steady_clock::now() < until) {
      }
      ++handled;
      return value_widget::handle_command(m, id);
    }
    int handled = 0;
  } slow("/ktv/test/slow");
  config()->set_int("/performance/", "framerate", 30);  // a period of 33.3 ms
  const struct {
    int percent;  // of the period; -1: the default
    int at_most;  // messages of 1 ms each within that share
  } cases[] = {{-1, 4}, {10, 4}, {1, 1}, {0, 1}};
  for (const auto& c : cases) {
    if (c.percent >= 0) config()->set_int("/osc/receiving/", "dispatch_budget_percent", c.percent);
    slow.handled = 0;
    for (int i = 0; i < 20; ++i) {
      const std::string p = message("/ktv/test/slow", static_cast<float>(i));
      device->queue_received_packet(p.data(), p.size(), {0x7f000001u, 9});
    }
    device->update();
    EXPECT_GE(slow.handled, 1) << c.percent;
    EXPECT_LE(slow.handled, c.at_most) << c.percent;
    for (int frame = 0; device->queued_packets() > 0 && frame < 100; ++frame) device->update();
    EXPECT_EQ(slow.handled, 20) << c.percent;
  }
}

// Packets of one source larger than its bound in bytes go on to keep only what fits; a packet
// larger than the bound alone is dropped.
TEST_F(osc_device, a_source_is_bounded_in_bytes_and_a_packet_past_the_bound_is_dropped) {
  const t_osc_endpoint source{0x7f000001u, 9};
  const std::string p = message("/ktv/test/fader", 0.5f, std::string(8000, 'x').c_str());
  for (int i = 0; i < 200; ++i) device->queue_received_packet(p.data(), p.size(), source);
  EXPECT_EQ(device->queued_packets(), ktv_osc::kMaxSourceBytes / p.size());
  const std::vector<char> huge(ktv_osc::kMaxSourceBytes + 4, 0);
  EXPECT_EQ(device->queue_received_packet(huge.data(), huge.size(), {0x7f000001u, 11}), 1u);
}

TEST_F(osc_device, state_packets_spread_changes_and_count_values_only_once_sent) {
  std::map<std::string, float> state;
  for (int i = 0; i < 200; ++i) state["/ktv/track/" + std::to_string(i) + "/opacity"] = 0.5f;
  std::vector<char> buffer(8192);
  int sends = 0;
  bool send_works = true;
  const ktv_osc::t_packet_sender send = [&](const char*, size_t) {
    ++sends;
    return send_works;
  };
  // A send that fails records nothing: the same values go out again with the next packet.
  send_works = false;
  {
    osc::OutboundPacketStream s(buffer.data(), buffer.size());
    EXPECT_GT(device->build_state_packet(state, s, send), 0);
    EXPECT_TRUE(device->last_sent_values().empty());
  }
  send_works = true;
  int total = 0, packets = 0;
  for (;;) {
    osc::OutboundPacketStream s(buffer.data(), buffer.size());
    const int n = device->build_state_packet(state, s, send);
    if (n == 0) break;
    EXPECT_LT(s.Size(), ktv_osc::kStatePacketLimit + 64);
    total += n;
    ++packets;
  }
  EXPECT_EQ(total, 200);
  EXPECT_GT(packets, 2);
  EXPECT_EQ(sends, packets + 1) << "a packet without messages is not sent";
  state.begin()->second = 0.5f + 1e-8f;  // below single-precision epsilon: not sent again
  {
    osc::OutboundPacketStream s(buffer.data(), buffer.size());
    EXPECT_EQ(device->build_state_packet(state, s, send), 0);
  }
  // A packet that does not fit sends nothing and records nothing as sent.
  state.begin()->second = 0.9f;
  std::vector<char> tiny(24);
  osc::OutboundPacketStream s(tiny.data(), tiny.size());
  EXPECT_THROW(device->build_state_packet(state, s, send), osc::Exception);
  EXPECT_FLOAT_EQ(device->last_sent_values().at(state.begin()->first), 0.5f);
  // A key the filter refuses counts as sent at once and is never sent.
  device->set_filter_out("-,/ktv/refused");
  const std::map<std::string, float> refused{{"/ktv/refused", 0.25f}};
  {
    osc::OutboundPacketStream r(buffer.data(), buffer.size());
    EXPECT_EQ(device->build_state_packet(refused, r, send), 0);
  }
  EXPECT_FLOAT_EQ(device->last_sent_values().at("/ktv/refused"), 0.25f);
  device->set_filter_out("");

  struct row {
    std::string filter, key;
    bool passes;
  };
  const row rows[] = {
      {"", "/ktv/track/1/opacity", true},
      {"+,/ktv/track/1\n-,opacity", "/ktv/track/1/opacity", false},
      {"+,/ktv/track/1\n-,opacity", "/ktv/track/1/speed", true},
      {"+,/ktv/track/1\n-,opacity", "/ktv/track/2/speed", false},
      {"-,*opacity*", "/ktv/track/2/opacity", false},
      {"x,opacity\n+,\n,speed", "/ktv/track/2/opacity", true},
  };
  for (const row& r : rows) {
    device->set_filter_out(r.filter);
    EXPECT_EQ(device->passes_filter(r.key), r.passes) << r.filter << " / " << r.key;
  }
}

TEST_F(osc_device, the_track_state_blob_goes_out_on_request_and_a_received_one_loads_the_track) {
  const t_osc_track_state saved = osc_track_state();
  std::vector<std::string> loaded;
  osc_track_state().write = [](TiXmlElement& track) {
    TiXmlElement layer("Layer");
    layer.SetAttribute("name", "first \xc3\xa9");
    track.InsertEndChild(layer);
  };
  osc_track_state().load = [&](const TiXmlElement& track) {
    const TiXmlElement* layer = track.FirstChildElement("Layer");
    loaded.push_back(layer && layer->Attribute("name") ? layer->Attribute("name") : "-");
  };
  // A filter that refuses the address keeps the request for later.
  device->set_filter_out("-,/ktv/trackmanager");
  device->request_update();
  device->send_updates();
  EXPECT_TRUE(updates.receive(300).empty());
  device->set_filter_out("");
  device->send_updates();
  const std::string sent = updates.receive();
  ASSERT_FALSE(sent.empty());
  const osc::ReceivedPacket packet(sent.data(), static_cast<osc::osc_bundle_element_size_t>(sent.size()));
  ASSERT_TRUE(packet.IsBundle());
  const osc::ReceivedMessage blob_message(*osc::ReceivedBundle(packet).ElementsBegin());
  EXPECT_STREQ(blob_message.AddressPattern(), "/ktv/trackmanager");
  ASSERT_TRUE(blob_message.ArgumentsBegin()->IsBlob());
  const void* data = nullptr;
  osc::osc_bundle_element_size_t size = 0;
  blob_message.ArgumentsBegin()->AsBlob(data, size);
  device->send_updates();
  EXPECT_TRUE(updates.receive(300).empty()) << "one blob per request";

  // Received (a blob to any widget's address that the widget does not take): the sent blob loads the
  // active track; blobs that do not unpack, do not parse or hold no track load nothing.
  const auto packed = [](const std::string& text) {
    std::string out(text.size() * 2 + 16, '\0');
    out.resize(
        lzf_compress(text.data(), static_cast<unsigned>(text.size()), out.data(), static_cast<unsigned>(out.size())));
    return out;
  };
  osc_widget fader("/ktv/test/fader");
  log_capture log;
  const std::string bad[] = {
      std::string("\xff\xff\xff\x01", 4),
      packed("not a document"),
      packed("<Other><Track/></Other>"),
      packed("<LumerantaPatch_V2_0><Layer/></LumerantaPatch_V2_0>"),
      packed("<LumerantaPatch_V2_0><Track name=\"" + std::string(40000, 'x') + "\"/></LumerantaPatch_V2_0>"),
  };
  for (const std::string& b : bad)
    deliver({message("/ktv/test/fader", osc::Blob(b.data(), static_cast<osc::osc_bundle_element_size_t>(b.size())))});
  EXPECT_TRUE(loaded.empty());
  EXPECT_FALSE(log.contains("could not handle unknown command")) << "a blob is no unknown command";
  deliver({message("/ktv/test/fader", osc::Blob(data, size))});
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], "first \xc3\xa9");
  osc_track_state() = saved;
}

// The ping answer goes to the host named, by name or in dotted form, with one argument only.
TEST_F(osc_device, universe_pings_go_to_the_host_named) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(7051);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    GTEST_SKIP() << "port 7051 is taken";
  }
  deliver({message("/ktv/universe", "localhost"), message("/ktv/universe", "127.0.0.1", "x"),
           message("/ktv/universe", "127.0.0.1")});
  pollfd p{fd, POLLIN, 0};
  for (int ping = 0; ping < 2; ++ping) {
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << ping;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    const osc::ReceivedPacket packet(buffer, static_cast<osc::osc_bundle_element_size_t>(n));
    ASSERT_TRUE(packet.IsBundle());
    const osc::ReceivedBundle bundle(packet);
    EXPECT_EQ(bundle.TimeTag(), 1u);
    EXPECT_STREQ(osc::ReceivedMessage(*bundle.ElementsBegin()).AddressPattern(), "/ktv/universe/ping");
  }
  EXPECT_EQ(::poll(&p, 1, 200), 0) << "the message with two arguments is not answered";
  ::close(fd);
}

// One guard for every command that loads a file, at "/ktv/master/..." and at a widget's address
// alike: file loading over OSC on, and a network sender named in "allowed_senders". A text form of
// the command ("/ktv/io/simulate") names no sender and is refused.
TEST_F(osc_device, file_loading_commands_pass_one_guard_at_every_address) {
  osc_widget editor("/ktv/test/editor");
  log_capture log;
  const std::string load = message("/ktv/test/editor", "load_keystonefile", "/tmp/map.ktvkeystone2");
  const std::string load_with_id = message("/ktv/test/editor", "MSGID7", "LOAD_KEYSTONEFILE", "/tmp/m.ktvkeystone2");
  const std::string simulated = message("/ktv/io/simulate", "/ktv/test/editor load_keystonefile /tmp/map.ktvkeystone2");
  struct row {
    bool allowed;
    const char* senders;
    std::vector<std::string> packets;
    size_t reached;  // commands the widget got
    const char* refusal;
  };
  const row rows[] = {
      {false,
       "127.0.0.1",
       {load, load_with_id},
       0,
       "IO025: /ktv/test/editor load_keystonefile refused: file loading over OSC is off"},
      {true, "10.1.2.3, 10.1.2.4", {load}, 0, "refused: sender not allowed"},
      {true, "127.0.0.1", {simulated}, 0, "refused: not from a network sender"},
      {true, " 10.1.2.3 ,127.0.0.1", {load, load_with_id}, 2, nullptr},
  };
  for (const row& r : rows) {
    config()->set_bool("/osc/master/", "allow_file_loading", r.allowed);
    config()->set_string("/osc/master/", "allowed_senders", r.senders);
    editor.seen.clear();
    deliver(r.packets);
    EXPECT_EQ(editor.seen.size(), r.reached) << r.senders;
    if (r.refusal) EXPECT_TRUE(log.contains(r.refusal)) << r.refusal;
  }
  // Other commands to the same address never meet the guard.
  config()->set_bool("/osc/master/", "allow_file_loading", false);
  editor.seen.clear();
  deliver({message("/ktv/test/editor", 0.5f)});
  EXPECT_EQ(editor.seen.size(), 1u);
}

// Replies leave from worker threads (the compression thread's progress) while the GUI thread sends
// to the same named host and finally takes the device down: the name cache and the reply sink are
// shared by both. Both begin at once, so their first lookups of the name meet.
// Replies and the live sign to a port nobody listens on: the refusal is no error, it is said once,
// and every datagram still leaves (the refusal of one comes back at the next send).
TEST_F(osc_device, a_reply_port_nobody_listens_on_is_told_once_and_is_no_error) {
  int closed_port = 0;
  {
    loopback_socket gone;
    closed_port = gone.port;
  }
  config()->set_int("/osc/sendingreply/", "port", closed_port);
  const std::string reply = message("/ktv/reply", "livesign");
  const std::string told = "OSC: nobody listens at 127.0.0.1:" + std::to_string(closed_port) + " now";
  log_capture log;
  int sent = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        sent += device->send_reply(reply.data(), reply.size()) ? 1 : 0;
        return log.contains(told);
      },
      std::chrono::seconds(10)));
  for (int i = 0; i < 5; ++i) sent += device->send_reply(reply.data(), reply.size()) ? 1 : 0;
  size_t notices = 0;
  for (const std::string& n : log.notices()) notices += n.find(told) == 0;
  EXPECT_EQ(notices, 1u) << testing::PrintToString(log.notices());
  EXPECT_TRUE(log.errors().empty()) << testing::PrintToString(log.errors());
  EXPECT_GE(sent, 6);
}

TEST_F(osc_device, replies_from_another_thread_meet_sends_and_the_end_of_the_device) {
  config()->set_string("/osc/sendingreply/", "address", "localhost");
  std::atomic<bool> go{false}, stop{false};
  std::atomic<int> sent{0};
  std::thread worker([&] {
    while (!go) std::this_thread::yield();
    while (!stop) {
      auto reply = std::make_unique<t_osc_reply>();
      reply->stream << osc::BeginBundleImmediate << osc::BeginMessage("/ktv/reply") << "compressionstatus";
      osc_reply_send(std::move(reply));
      ++sent;
    }
  });
  go = true;
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(device->send_to("localhost", updates.port, "#bundle", 8));
  ASSERT_TRUE(wait_until([&] { return sent.load() > 50; }, std::chrono::seconds(10)));
  EXPECT_FALSE(replies.receive().empty());
  device.reset();
  g_osc = nullptr;
  const int after = sent.load();
  ASSERT_TRUE(wait_until([&] { return sent.load() > after + 50; }, std::chrono::seconds(10)))
      << "replies without a device are dropped";
  stop = true;
  worker.join();
}

TEST_F(osc_device, midi_time_code_words_reach_the_midi_device) {
  // A device without ports: what reaches it is the time code text and the rate.
  fake_midi::shared ports;
  ports.init_ok = false;

  std::vector<std::string> codes;
  t_midi_links links;
  links.timecode = [&](const std::string& t) { codes.push_back(t); };
  g_starting_up = false;
  ktv_iomidi midi(std::make_unique<fake_midi>(ports), links);
  ktv::test::observer_scope observe_midi(g_iomidi, midi);
  // 01:02:03:04 at 25 fps: word i holds the data bytes of pieces 2i+1 (top byte) and 2i (byte 1).
  const auto word = [](int odd, int even) { return osc::int32(static_cast<int32_t>(odd << 24 | even << 8)); };
  deliver({message("/ktv/midi", word(0x10, 0x04), word(0x30, 0x23), word(0x50, 0x42), word(0x72, 0x61))});
  // The same words in arguments of other types: each one's first big-endian word counts.
  const auto high = [](osc::int32 w) { return static_cast<uint64_t>(static_cast<uint32_t>(w)) << 32; };
  double as_double = 0;
  const uint64_t bits = high(word(0x30, 0x23));
  std::memcpy(&as_double, &bits, sizeof bits);
  deliver({message("/ktv/midi", osc::int64(high(word(0x10, 0x04))), as_double, osc::TimeTag(high(word(0x50, 0x42))),
                   word(0x72, 0x61))});
  g_starting_up = true;
  EXPECT_EQ(codes, (std::vector<std::string>{"01:02:03:04", "01:02:03:04"}));
  EXPECT_EQ(midi.rate_code(), 1);
}

TEST_F(osc_device, the_text_form_makes_floats_and_strings) {
  osc_widget x("/ktv/x"), set_widget("/ktv/offset");
  device->parse_text_command("  /ktv/x\t1e2  red \r\n");
  config()->set_bool("/osc/rs232/", "translate_int", true);
  device->parse_text_command("/ktv/x 65535 inf");
  device->parse_text_command("/ktv/offset 3");
  for (int frame = 0; frame < 1000 && device->queued_packets() > 0; ++frame) device->update();
  EXPECT_EQ(x.seen, (std::vector<std::string>{"/ktv/x f100.000000 sred", "/ktv/x f1.000000 sinf"}));
  EXPECT_EQ(set_widget.seen, (std::vector<std::string>{"/ktv/offset f3.000000"}));  // the address holds "set"
  EXPECT_EQ(x.commands_unattended, (std::vector<bool>{true, true})) << "a controller's load asks nobody here";
}

}  // namespace
}  // namespace ktv::test

namespace ktv::test {
namespace {

// Name look-ups may ask a name server: only where nothing but loopback can be reached, so the
// namespace is entered before any socket is made.
class osc_lookup : public io_test {
 protected:
  void SetUp() override {
    if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
    io_test::SetUp();
    updates = std::make_unique<loopback_socket>();
    device = std::make_unique<ktv_osc>();
  }
  void TearDown() override {
    if (!device) return;
    device.reset();
    io_test::TearDown();
  }
  std::unique_ptr<loopback_socket> updates;
  std::unique_ptr<ktv_osc> device;
};

TEST_F(osc_lookup, host_names_are_looked_up_off_the_calling_thread_and_an_unknown_one_sends_nothing) {
  char buffer[64];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage("/cue/go") << 1.0f << osc::EndMessage;
  const std::string packet(p.Data(), p.Size());
  const uint16_t port = updates->port;
  log_capture log;
  // A name not looked up before goes out from the resolver; once known it goes out at once.
  device->send_to_host("no-such-host.invalid", port, packet.data(), packet.size());
  device->send_to_host("localhost", port, packet.data(), packet.size());
  EXPECT_EQ(updates->receive(), packet);
  device->send_to_host("localhost", port, packet.data(), packet.size());
  EXPECT_EQ(updates->receive(), packet);
  EXPECT_TRUE(updates->receive(300).empty()) << "nothing from the name that does not resolve";
  // Records of other threads reach the target on this one.
  EXPECT_TRUE(wait_until(
      [&] {
        wxLog::FlushActive();
        return log.contains("IO027: OSC: the host name \"no-such-host.invalid\" does not resolve");
      },
      std::chrono::seconds(10)));
  EXPECT_FALSE(device->send_to("no-such-host.invalid", port, packet.data(), packet.size()));
}

// A target whose name does not resolve at its first use (its entry is not in the hosts file yet)
// is reached once the name resolves: by the targets' sends and by the cues' alike. The hosts file
// is one of the test's own, bound over /etc/hosts in a mount namespace of the test's thread, which
// the resolver thread it starts shares.
TEST_F(osc_lookup, a_name_that_did_not_resolve_is_looked_up_again) {
  const std::string hosts = fresh_folder("osc-hosts") + "/hosts";
  write_file(hosts, "127.0.0.1 localhost\n");
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of our own can be made here";
  }
  char buffer[64];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage("/cue/go") << 1.0f << osc::EndMessage;
  const std::string packet(p.Data(), p.Size());
  const uint16_t port = updates->port;
  EXPECT_FALSE(device->send_to("ktv-stage-peer", port, packet.data(), packet.size()));
  device->send_to_host("ktv-stage-cue", port, packet.data(), packet.size());
  EXPECT_TRUE(updates->receive(300).empty());
  // The peers come up: their names resolve from now on. (Written in place: the bound file stays.)
  {
    std::ofstream file(hosts, std::ios::app);
    file << "127.0.0.1 ktv-stage-peer ktv-stage-cue\n";
  }
  for (const char* name : {"ktv-stage-peer", "ktv-stage-cue"}) {
    EXPECT_TRUE(wait_until(
        [&] {
          if (std::string(name) == "ktv-stage-peer") {
            device->send_to(name, port, packet.data(), packet.size());
          } else {
            device->send_to_host(name, port, packet.data(), packet.size());
          }
          return updates->receive(100) == packet;
        },
        std::chrono::seconds(60)))
        << name;
  }
  ::umount("/etc/hosts");
}

// A device ends without waiting for a name server: a resolver thread that is idle is joined at the
// device's end, one held in a look-up goes to the thread keeper, which joins it once the look-up
// returns.
TEST_F(osc_lookup, the_resolver_thread_is_joined_by_its_device_or_kept_while_it_waits_for_an_answer) {
  stalled_name_server name_server;
  if (!name_server.unavailable().empty()) GTEST_SKIP() << name_server.unavailable();
  char buffer[64];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage("/cue/go") << 1.0f << osc::EndMessage;
  const std::string packet(p.Data(), p.Size());
  const size_t kept_before = ktv::kept_thread_count();

  // "localhost" comes from the hosts file, on the resolver thread; idle again, it ends with the device.
  device->send_to_host("localhost", updates->port, packet.data(), packet.size());
  EXPECT_EQ(updates->receive(), packet);
  device.reset();
  EXPECT_EQ(ktv::kept_thread_count(), kept_before) << "an idle resolver thread is joined by its device";

  device = std::make_unique<ktv_osc>();
  device->send_to_host("ktv-slow.example", updates->port, packet.data(), packet.size());
  ASSERT_TRUE(name_server.wait_for_query(60000)) << "the name is never asked for";
  device.reset();
  EXPECT_EQ(ktv::kept_thread_count(), kept_before + 1) << "the thread in its look-up is handed to the keeper";
  name_server.answer_no_such_name();
  EXPECT_TRUE(wait_until([&] { return ktv::kept_thread_count() == kept_before; }, std::chrono::seconds(60)))
      << "the keeper joins the thread once its look-up has returned";
  device = std::make_unique<ktv_osc>();  // the fixture's end takes it down
}

}  // namespace
}  // namespace ktv::test
