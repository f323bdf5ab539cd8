// The DMX device: change detection over all four universes, 16-bit pairs, levels kept during
// start-up, sending with its range texts, key texts, the layout of queued output blocks, and three
// source threads feeding three universes at once.
#include "protocols/dmx_test_support.h"
#include "support/ktv_log_capture.h"

#include <atomic>
#include <thread>

namespace ktv::test {
namespace {

class iodmx : public dmx_test {};

TEST_F(iodmx, only_changed_channels_post_and_a_steady_stream_posts_nothing) {
  ktv_iodmx device;
  value_widget fader("/ktv/test/fader");
  set_lines(device, R"(<iomapline keyA="2" keyB="17" receiver="/ktv/test/fader" type="1"/>)");
  std::vector<uint8_t> levels(512, 0);
  levels[16] = 51;
  feed(device, 2, levels);
  EXPECT_EQ(device.queued_events(2, 17), 1u);
  EXPECT_EQ(device.queued_events(2, 1), 0u);
  feed(device, 2, levels);  // the same levels again: nothing new
  EXPECT_EQ(device.queued_events(2, 17), 1u);
  frame();
  ASSERT_EQ(fader.from_io.size(), 1u);
  EXPECT_FLOAT_EQ(fader.from_io[0], 0.2f);
  // A packet of 24 channels leaves 25..512 at 0, and index 4 does not exist.
  feed(device, 0, std::vector<uint8_t>(24, 9));
  EXPECT_EQ(device.input_levels(0)[23], 9);
  EXPECT_EQ(device.input_levels(0)[24], 0);
  EXPECT_EQ(device.queued_events(0, 24), 1u);
  EXPECT_EQ(device.queued_events(0, 25), 0u);
  feed(device, 4, levels);
  feed(device, -1, levels);
}

TEST_F(iodmx, a_double_precision_line_makes_one_sixteen_bit_event_of_the_pair) {
  ktv_iodmx device;
  value_widget fine("/ktv/test/fine");
  set_lines(device, R"(<iomapline keyA="0" keyB="5" receiver="/ktv/test/fine" type="11"/>)"
                    R"(<iomapline keyA="1" keyB="512" receiver="/ktv/test/fine" type="11"/>)");
  std::vector<uint8_t> levels(512, 0);
  levels[4] = 1;
  levels[5] = 2;
  feed(device, 0, levels);
  EXPECT_EQ(device.queued_events(0, 5), 1u);
  EXPECT_EQ(device.queued_events(0, 6), 0u);  // the low byte posts nothing of its own
  frame();
  ASSERT_EQ(fine.from_io.size(), 1u);
  EXPECT_FLOAT_EQ(fine.from_io[0], 257.0f / 65025.0f);
  // A change of the low byte alone posts the pair again.
  levels[5] = 3;
  feed(device, 0, levels);
  EXPECT_EQ(device.queued_events(0, 5), 1u);
  EXPECT_EQ(device.queued_events(0, 6), 0u);
  // Channel 512 has no low byte to read past the universe.
  std::vector<uint8_t> last(512, 0);
  last[511] = 255;
  feed(device, 1, last);
  frame();
  EXPECT_FLOAT_EQ(device.get_last_value(1, 512), 255.0f * 255.0f / 65025.0f);
}

TEST_F(iodmx, levels_received_during_start_up_are_kept_and_post_with_the_first_packet_after_it) {
  ktv_iodmx device;
  g_starting_up = true;
  feed(device, 1, {10, 0, 30});
  EXPECT_EQ(device.input_levels(1)[0], 10);
  EXPECT_EQ(device.queued_events(1, 1), 0u);
  g_starting_up = false;
  feed(device, 3, {});  // another universe: the comparison covers all four
  EXPECT_EQ(device.queued_events(1, 1), 1u);
  EXPECT_EQ(device.queued_events(1, 2), 0u);
  EXPECT_EQ(device.queued_events(1, 3), 1u);
}

TEST_F(iodmx, send_stores_floored_levels_and_names_the_index_that_is_out_of_range) {
  ktv_iodmx device;
  struct row {
    int32_t u, c;
    float v;
    bool ok;
    const char* error;
  };
  const row rows[] = {
      {0, 0, 1.0f, true, nullptr},
      {0, 1, 0.999f, true, nullptr},
      {1, 0, 0.5f, true, nullptr},
      {0, 512, 0.5f, false, "Send DMX: second index out of range [ 1..512 ]"},
      {4, 0, 0.5f, false, "Send DMX: first index out of range [ 1..4 ]"},
      {4, 600, 0.5f, false, "Send DMX: first index out of range [ 1..4 ]"},
      {-1, 0, 0.5f, false, "Send DMX: first index out of range [ 1..4 ]"},
      {0, 2, 1.5f, false, "Send DMX: value out of range [ 0..1 ]"},
      {0, 2, std::nanf(""), false, "Send DMX: value out of range [ 0..1 ]"},
  };
  for (const row& r : rows) {
    log_capture log;
    EXPECT_EQ(device.send(r.u, r.c, r.v), r.ok) << r.u << "/" << r.c;
    if (r.error) {
      EXPECT_EQ(log.errors(), std::vector<std::string>{r.error});
    } else {
      EXPECT_TRUE(log.errors().empty());
    }
  }
  EXPECT_EQ(device.output_levels(0)[0], 255);
  EXPECT_EQ(device.output_levels(0)[1], 254);
  EXPECT_EQ(device.output_levels(1)[0], 127);
  EXPECT_EQ(device.output_levels(0)[2], 0);
  EXPECT_TRUE(device.send_raw(2, 511, 0x1FF));  // the low eight bits
  EXPECT_EQ(device.output_levels(2)[511], 0xFF);
  // The DMX expression function of routes sends to the first universe.
  g_iodmx = &device;
  EXPECT_TRUE(io_send_dmx(3, 0.2));
  g_iodmx = nullptr;
  EXPECT_EQ(device.output_levels(0)[3], 51);
}

TEST_F(iodmx, key_texts_count_universes_from_one) {
  ktv_iodmx device;
  EXPECT_EQ(device.key_to_text(0, 17), "1/17");
  EXPECT_EQ(device.key_to_text(3, 512), "4/512");
  EXPECT_EQ(device.key_to_text(IO_NO_KEY, 3), "-/-");
  const struct {
    const char* text;
    int32_t a, b;
  } rows[] = {{"2/17", 1, 17},
              {"1/1", 0, 1},
              {"0/17", IO_NO_KEY, IO_NO_KEY},
              {"x/17", IO_NO_KEY, IO_NO_KEY},
              {"2/", IO_NO_KEY, IO_NO_KEY},
              {"17", IO_NO_KEY, IO_NO_KEY},
              {"2/1x", IO_NO_KEY, IO_NO_KEY},
              {"99999999999/1", IO_NO_KEY, IO_NO_KEY},
              {"5/900", 4, 900}};
  for (const auto& r : rows) {
    int32_t a = 0, b = 0;
    device.text_to_key(r.text, a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(r.a, r.b)) << r.text;
  }
  std::string la, lb;
  std::pair<int, int> ra, rb;
  EXPECT_TRUE(device.get_key_dialog_setup(la, lb, ra, rb));
  EXPECT_EQ(la, "Universe Index");
  EXPECT_EQ(lb, "First DMX Channel");
  EXPECT_EQ(ra, std::make_pair(1, 4));
  EXPECT_EQ(rb, std::make_pair(1, 512));
  // The event text of a simulation reaches the device's key pair.
  iobase_simulate_event("dmx 1/17 0.5");
  EXPECT_EQ(device.queued_events(0, 17), 1u);
  EXPECT_EQ(io_value_kind_name({0, 0, IO_VALUE_DECREMENT, 4}), "decrement");
  EXPECT_EQ(io_value_kind_name({0, 0, 9, 4}), "none");
}

TEST_F(iodmx, queued_blocks_spill_into_the_next_universes_and_later_blocks_win) {
  std::deque<t_dmx_output_block> blocks;
  blocks.push_back({3, 100, std::vector<uint8_t>(600, 7)});
  blocks.push_back({4, 0, {1, 2}});                     // overwrites the spill's first bytes
  blocks.push_back({255, 511, {8, 9}});                 // universe 255 spills into 256
  blocks.push_back({kDmxMaxPortAddress, 511, {5, 6}});  // nothing past the last universe
  const std::map<int, t_dmx_levels> out = dmx_layout_blocks(blocks);
  std::vector<int> universes;
  for (const auto& [u, levels] : out) universes.push_back(u);
  EXPECT_EQ(universes, (std::vector<int>{3, 4, 255, 256, kDmxMaxPortAddress}));
  EXPECT_EQ(out.at(3)[99], 0);
  EXPECT_EQ(out.at(3)[100], 7);
  EXPECT_EQ(out.at(3)[511], 7);
  EXPECT_EQ(out.at(4)[0], 1);
  EXPECT_EQ(out.at(4)[1], 2);
  EXPECT_EQ(out.at(4)[187], 7);
  EXPECT_EQ(out.at(4)[188], 0);
  EXPECT_EQ(out.at(255)[511], 8);
  EXPECT_EQ(out.at(256)[0], 9);
  EXPECT_EQ(out.at(kDmxMaxPortAddress)[511], 5);

  ktv_iodmx device;
  const std::vector<uint8_t> bytes(600, 1);
  EXPECT_TRUE(device.queue_output(3, 100, 600, bytes.data()));
  EXPECT_TRUE(device.queue_output(0, 511, 1, bytes.data()));
  EXPECT_FALSE(device.queue_output(0, 512, 1, bytes.data()));
  EXPECT_FALSE(device.queue_output(-1, 0, 1, bytes.data()));
  EXPECT_FALSE(device.queue_output(kDmxMaxPortAddress + 1, 0, 1, bytes.data()));
  EXPECT_FALSE(device.queue_output(kDmxMaxPortAddress, 0, 513, bytes.data()));
  EXPECT_FALSE(device.queue_output(0, 0, -5, bytes.data()));
  EXPECT_EQ(device.queued_output_blocks(), 2u);
  // Without an Art-Net node the frame drains the queue and drops it.
  frame();
  EXPECT_EQ(device.queued_output_blocks(), 0u);
}

// Levels are a state: however many packets arrive between two frames, each channel that changed
// makes one event, with its newest level, and nothing counts as a flood.
TEST_F(iodmx, a_flood_of_moving_universes_makes_one_event_a_channel_a_frame) {
  ktv_iodmx device;
  value_widget first("/ktv/test/first"), last("/ktv/test/last");
  set_lines(device, R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/first" type="1"/>)"
                    R"(<iomapline keyA="1" keyB="512" receiver="/ktv/test/last" type="1"/>)");
  log_capture log;
  std::vector<uint8_t> levels(512, 0);
  for (int frame_number = 1; frame_number <= 3; ++frame_number) {
    for (int packet = 0; packet < 100; ++packet) {
      for (size_t c = 0; c < levels.size(); ++c) levels[c] = static_cast<uint8_t>(packet + c + frame_number);
      for (int u = 0; u < 2; ++u) device.dmx_input(u, levels.data(), levels.size());
    }
    device.post_input_changes();
    EXPECT_EQ(device.queued_events(0, 1), 1u);
    EXPECT_EQ(device.queued_events(1, 200), 1u);
    frame();
    EXPECT_FLOAT_EQ(first.from_io.back() * 255.0f, static_cast<float>((99 + frame_number) & 0xFF));
    EXPECT_FLOAT_EQ(last.from_io.back() * 255.0f, static_cast<float>((99 + 511 + frame_number) & 0xFF));
  }
  EXPECT_EQ(first.from_io.size(), 3u);
  EXPECT_EQ(last.from_io.size(), 3u);
  EXPECT_FALSE(log.contains("IO012")) << testing::PrintToString(log.notices());
}

// Three sources on three threads, each feeding its own universe while the frames take the newest
// levels: every universe ends at its newest level, and what its widget saw only ever rose (no level
// twice, none out of order). Under ThreadSanitizer the test also shows any access to the levels
// outside the input lock.
TEST_F(iodmx, three_sources_at_once_end_at_their_newest_levels_in_order) {
  ktv_iodmx device;
  std::vector<std::unique_ptr<value_widget>> faders;
  std::string lines;
  for (int u = 0; u < 3; ++u) {
    faders.push_back(std::make_unique<value_widget>("/ktv/test/u" + std::to_string(u)));
    lines += "<iomapline keyA=\"" + std::to_string(u) + "\" keyB=\"1\" receiver=\"/ktv/test/u" + std::to_string(u) +
             "\" type=\"1\"/>";
  }
  set_lines(device, lines);
  constexpr int kLevels = 255;
  std::atomic<int> running{3};
  std::vector<std::thread> sources;
  for (int u = 0; u < 3; ++u) {
    sources.emplace_back([&device, &running, u] {
      std::vector<uint8_t> levels(512, 0);
      for (int v = 1; v <= kLevels; ++v) {
        levels[0] = static_cast<uint8_t>(v);
        device.dmx_input(u, levels.data(), levels.size());
      }
      --running;
    });
  }
  while (running > 0) frame();
  for (auto& t : sources) t.join();
  frame();
  for (int u = 0; u < 3; ++u) {
    const std::vector<float>& seen = faders[static_cast<size_t>(u)]->from_io;
    ASSERT_FALSE(seen.empty()) << u;
    EXPECT_FLOAT_EQ(seen.back(), 1.0f) << u;
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]) << "universe " << u << " event " << i;
  }
}

// Levels sent with no output open to carry them are kept, and said once a universe.
TEST_F(iodmx, a_send_that_no_open_output_carries_is_reported_once_a_universe) {
  ktv_iodmx device;
  log_capture log;
  EXPECT_TRUE(device.send(0, 4, 1.0f));
  EXPECT_TRUE(device.send(0, 5, 1.0f));
  EXPECT_TRUE(device.send(2, 0, 0.5f));
  const auto told = [&](const std::string& universe) {
    size_t n = 0;
    for (const std::string& text : log.notices()) {
      n += text.rfind("IO028: DMX universe " + universe + " is sent, but no open DMX output carries it", 0) == 0;
    }
    return n;
  };
  EXPECT_EQ(told("1"), 1u) << testing::PrintToString(log.notices());
  EXPECT_EQ(told("3"), 1u);
  EXPECT_EQ(device.output_levels(0)[4], 255);
  EXPECT_EQ(device.output_levels(2)[0], 127);
}

}  // namespace
}  // namespace ktv::test
