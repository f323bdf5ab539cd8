// The event queues on a stepped frame clock, the dispatch by line type, listeners, re-sending and
// event texts.
#include "io/io_test_support.h"
#include "io/ktv_io_services.h"
#include "io/ktv_iobase.h"
#include "support/ktv_log_capture.h"

#include <optional>
#include <thread>

namespace ktv::test {
namespace {

// Posts events into the queues of a test device, steps frames by hand and checks what comes out at
// widgets, listeners and the log. Each key pair has its own bounded queue; post_event() only fills
// it, and frame() takes the oldest event from each queue and runs the mapped lines and listeners.
// A test therefore sees no effect until it has called frame() after posting. The later tests enter
// the same queues by other ways: re-sending stored events, and event texts, single or in
// comma-separated lists.
class queue : public io_test {};

std::vector<std::string> flood_notices(const log_capture& log) {
  std::vector<std::string> out;
  for (const std::string& n : log.notices()) {
    // rfind() with start 0 matches only at the beginning of the notice, so this is a prefix test.
    // The prefix is 32 characters long, and substr(32) leaves just the count; a changed wording
    // needs a changed number here.
    if (n.rfind("IO012: Event flooding - queued: ", 0) == 0) out.push_back(n.substr(32));
  }
  return out;
}

TEST_F(queue, a_flood_keeps_the_newest_and_drains_one_per_frame_oldest_first) {
  test_device device;
  value_widget fader("/ktv/test/fader");
  set_lines(device, R"(<iomapline keyA="0" keyB="7" receiver="/ktv/test/fader" type="1"/>)");
  log_capture log;
  for (int i = 0; i < 12; ++i) device.post_event(0, 7, value(i / 100.0f));
  // Twelve posts give eleven notices, because the first finds an empty queue. The count is what
  // was waiting before the new event went in: the second post reports 1, the eleventh 10. The
  // twelfth reports 10 again, since the queue had stopped growing.
  EXPECT_EQ(flood_notices(log), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "10"}));
  EXPECT_EQ(device.queued_events(0, 7), 10u);
  for (int f = 0; f < 10; ++f) {
    frame();
    ASSERT_EQ(fader.from_io.size(), static_cast<size_t>(f + 1));
    EXPECT_FLOAT_EQ(fader.from_io.back(), (f + 2) / 100.0f);  // the two oldest were dropped
  }
  // An eleventh frame finds the queue empty and delivers nothing, while the last value stays
  // readable.
  frame();
  EXPECT_EQ(fader.from_io.size(), 10u);
  EXPECT_FLOAT_EQ(device.get_last_value(0, 7), 0.11f);
}

TEST_F(queue, pairs_drain_in_key_order_within_one_frame_and_posts_from_threads_are_bounded) {
  test_device device;
  std::vector<std::pair<int32_t, int32_t>> order;
  struct recorder : ktv_iokey_listener {
    recorder(std::vector<std::pair<int32_t, int32_t>>& o, int32_t a, int32_t b) : o(o), a(a), b(b) {}
    // Runs inside frame() on the test's own thread, so the shared vector needs no lock. The four
    // entries expected at the end also show that posting alone notifies nobody.
    void note_event(float) override { o.emplace_back(a, b); }
    std::vector<std::pair<int32_t, int32_t>>& o;
    int32_t a, b;
  };
  const std::pair<int32_t, int32_t> keys[] = {{2, 1}, {0, 9}, {0, 3}, {1, 0}};
  std::vector<std::unique_ptr<recorder>> listeners;
  for (auto [a, b] : keys) {
    listeners.push_back(std::make_unique<recorder>(order, a, b));
    device.add_listener(listeners.back().get(), a, b);  // listeners hear events of unmapped pairs too
  }
  log_capture log;
  std::vector<std::thread> threads;
  for (auto [a, b] : keys) {
    // The pair is copied by init-captures because C++17 lambdas cannot capture structured bindings
    // by name, and a reference would go stale when the loop moves on.
    threads.emplace_back([&device, a = a, b = b] {
      for (int i = 0; i < 50; ++i) device.post_event(a, b, value(0.5f));
    });
  }
  // All posts must be finished before the queues are counted. Each pair got 50 posts and keeps 10,
  // so the bound holds per pair and not for the device as a whole.
  for (auto& t : threads) t.join();
  for (auto [a, b] : keys) EXPECT_EQ(device.queued_events(a, b), 10u);
  frame();
  EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {0, 9}, {1, 0}, {2, 1}}));
}

// What mapped events load (directly or through the fade they start) asks nobody about missing
// media; a value the operator sets does.
TEST_F(queue, events_and_their_fades_reach_widgets_with_nobody_to_ask) {
  test_device device;
  value_widget direct("/ktv/test/direct"), faded("/ktv/test/faded");
  set_lines(device, R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/direct" type="1"/>)"
                    R"(<iomapline keyA="0" keyB="2" receiver="/ktv/test/faded" time="100" type="3"/>)");
  device.post_event(0, 1, value(0.5f));
  device.post_event(0, 2, value(1.0f));
  frame();
  // Halfway into the 100 ms fade, so the update below has a value to set that comes from the fade
  // and not from the event itself.
  frame_clock_set(g_frame_clock.millis_exact + 50);
  faded.update();  // the widget pass of the frame moves the fade on
  direct.setValue(0.25f);
  EXPECT_EQ(direct.unattended, (std::vector<bool>{true, true, false}))
      << "the event (and its value), then the operator's";
  // The comparison below takes its length from the vector it checks and would pass on an empty
  // one, so the fade must have set something first.
  ASSERT_FALSE(faded.unattended.empty());
  EXPECT_EQ(faded.unattended, std::vector<bool>(faded.unattended.size(), true));
}

TEST_F(queue, line_types_animate_hold_and_pass) {
  test_device device;
  value_widget go("/ktv/test/go"), press("/ktv/test/press"), release("/ktv/test/release"), pass("/ktv/test/pass"),
      other("/ktv/test/other");
  set_lines(device, R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/go" delta="0.2" time="300" type="3"/>)"
                    R"(<iomapline keyA="0" keyB="5" receiver="/ktv/test/other" time="300" type="42"/>)"
                    R"(<iomapline keyA="0" keyB="2" receiver="/ktv/test/press" type="12"/>)"
                    R"(<iomapline keyA="0" keyB="2" receiver="/ktv/test/release" type="13"/>)"
                    R"(<iomapline keyA="0" keyB="3" receiver="/ktv/test/pass" type="2"/>)"
                    R"(<iomapline keyA="0" keyB="4" receiver="/ktv/nothing/here" type="1"/>)");
  device.post_event(0, 1, value(0.8f, IO_VALUE_DECREMENT));
  frame();
  // The sign comes from the event and the size from the line: a decrement on delta 0.2 gives -0.2.
  // The event's own value, 0.8, travels separately as second_value.
  EXPECT_DOUBLE_EQ(go.get_animation().param, -0.2);
  EXPECT_EQ(go.get_animation().type, 3);
  EXPECT_DOUBLE_EQ(go.get_animation().duration, 300);
  EXPECT_DOUBLE_EQ(go.get_animation().second_value, 0.8f);

  // Press and release edges: 0, 1, 1, 0, 1.
  for (float v : {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.5f}) {
    // Both lines hang on pair 0/2, so each event runs the press line and the release line. Type 12
    // acts on the second and fifth values, where 0 turns to 1; the repeated 1 does nothing. Type
    // 13 acts once, on the fourth; the opening 0 is no release because nothing was held. The
    // closing 0.5 sets neither widget.
    device.post_event(0, 2, value(v));
    frame();
  }
  EXPECT_EQ(press.set_values, (std::vector<float>{0, 0}));
  EXPECT_EQ(release.set_values, (std::vector<float>{0}));

  device.post_event(0, 3, value(0.25f));
  device.post_event(0, 4, value(1));  // an unknown receiver does nothing
  frame();
  EXPECT_EQ(pass.get_animation().type, 2);
  EXPECT_FLOAT_EQ(device.get_last_value(0, 4), 1);

  device.post_event(0, 5, value(0.5f));
  frame();
  EXPECT_EQ(other.get_animation().type, 42) << "a type without a name reaches the animation as it was stored";
}

// A held widget that dies takes its held state with it: a new widget made at the same address
// starts released, so its first press acts.
TEST_F(queue, a_held_widget_that_dies_leaves_no_held_state_behind) {
  test_device device;
  set_lines(device, R"(<iomapline keyA="0" keyB="2" receiver="/ktv/test/press" type="12"/>)");
  // An optional keeps its value inside itself, so a second emplace() builds the new widget at the
  // old address. Held state is keyed by that address, which is how a leftover entry would be taken
  // for the new widget's.
  std::optional<value_widget> slot;
  slot.emplace("/ktv/test/press");
  const value_widget* first = &*slot;
  device.post_event(0, 2, value(1));
  frame();
  ASSERT_EQ(slot->set_values, (std::vector<float>{0})) << "the press acts";
  ASSERT_TRUE(g_io_held_widgets.contains(first));

  slot.reset();  // dies while held
  EXPECT_FALSE(g_io_held_widgets.contains(first));
  EXPECT_EQ(g_io_held_widgets.size(), 0u);
  slot.emplace("/ktv/test/press");
  ASSERT_EQ(&*slot, first) << "the new widget lives where the old one did";
  // No 0 was sent in between, so a held entry left from the first widget would make this 1 look
  // like a repeat and swallow it.
  device.post_event(0, 2, value(1));
  frame();
  EXPECT_EQ(slot->set_values, (std::vector<float>{0})) << "the new widget's first press acts";
}

TEST_F(queue, resend_posts_the_last_event_once_per_passing_line) {
  test_device device;
  value_widget a("/ktv/test/a"), b("/ktv/test/b");
  set_lines(device, R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/a" type="1"/>)"
                    R"(<iomapline keyA="0" keyB="1" receiver="/ktv/test/b" type="11"/>)"
                    R"(<iomapline keyA="0" keyB="2" receiver="/ktv/test/a" type="3"/>)");
  device.post_event(0, 1, value(0.75f));
  frame();
  device.resend_last_values();
  // The frame had emptied this queue, so both events come from the re-send: one for the type 1
  // line and one for the type 11 line. Pair 0/2 never had an event, and its line is of type 3.
  EXPECT_EQ(device.queued_events(0, 1), 2u);
  EXPECT_EQ(device.queued_events(0, 2), 0u);
}

TEST_F(queue, event_texts_post_or_report_their_fault) {
  test_device device;
  struct row {
    std::string text;
    std::string error;  // empty: posted
    int32_t a, b;
    float v;
    int32_t kind;
  };
  // The receiver word matches in any case but only as a whole. A missing value counts as 0, a
  // missing or unknown kind as IO_VALUE_SET, and further words are ignored. The value must be a
  // number to its last character, so "0,5" and "0.5x" are refused. Rows with an error leave the
  // remaining fields zero, and they are not read.
  const row rows[] = {
      {"midi 0/7 0.5 Increment", "", 0, 7, 0.5f, IO_VALUE_INCREMENT},
      {"MIDI 1/2", "", 1, 2, 0, IO_VALUE_SET},
      {"Midi 3/4 1 decrement extra", "", 3, 4, 1, IO_VALUE_DECREMENT},
      {"midi\t5/6  0.25\r\n", "", 5, 6, 0.25f, IO_VALUE_SET},
      {"midi 7/8 1 sideways", "", 7, 8, 1, IO_VALUE_SET},
      {"midi", "simulate event: not enough arguments"},
      {"", "simulate event: not enough arguments"},
      {"midi 0/7 x", "simulate event: cannot read value"},
      {"midi 0/7 0,5", "simulate event: cannot read value"},
      {"midi 0/7 0.5x", "simulate event: cannot read value"},
      {"mid 0/7", "simulate event: cannot read receiver mid"},
      {"midis 0/7", "simulate event: cannot read receiver midis"},
      {"midi seven", "simulate event: cannot read event, copy/paste from I/O panel"},
  };
  for (const row& r : rows) {
    log_capture log;
    iobase_simulate_event(r.text);
    if (r.error.empty()) {
      EXPECT_TRUE(log.errors().empty()) << r.text;
      ASSERT_EQ(device.queued_events(r.a, r.b), 1u) << r.text;
      frame();
      const t_widget_io_value& e = device.mapping_table().at(r.a).at(r.b).last_event;
      EXPECT_FLOAT_EQ(e.value, r.v) << r.text;
      EXPECT_FLOAT_EQ(e.raw_value, r.v) << r.text;
      EXPECT_EQ(e.kind, r.kind) << r.text;
      EXPECT_EQ(e.source, 3) << r.text;
    } else {
      EXPECT_TRUE(log.contains(r.error)) << r.text;
    }
  }
}

TEST_F(queue, event_lists_split_at_commas_but_keep_the_comma_key) {
  struct row {
    std::string text;
    std::vector<std::string> parts;
  };
  // A comma standing alone as the second word is the key, so "keyboard , 1" stays whole. Without
  // the space, "keyboard," splits and leaves an empty part. Blanks around a part are trimmed, and
  // an empty text still gives one empty part.
  const row rows[] = {
      {"midi 0/1 1, midi 0/2 0", {"midi 0/1 1", "midi 0/2 0"}},
      {"midi 0/1,,midi 0/2", {"midi 0/1", "", "midi 0/2"}},
      {"keyboard , 1, keyboard A 0", {"keyboard , 1", "keyboard A 0"}},
      {"keyboard ,", {"keyboard ,"}},
      {"keyboard,", {"keyboard", ""}},
      {"keyboard A 1 , keyboard B", {"keyboard A 1", "keyboard B"}},
      {"", {""}},
  };
  for (const row& r : rows) EXPECT_EQ(iobase_split_event_list(r.text), r.parts) << r.text;

  test_device device;
  log_capture log;
  // The blank middle part is reported as an event without arguments and does not stop the one
  // after it from being posted.
  iobase_simulate_event_list("midi 0/1 1, ,midi 0/2 0.5");
  EXPECT_EQ(device.queued_events(0, 1), 1u);
  EXPECT_EQ(device.queued_events(0, 2), 1u);
  EXPECT_EQ(log.errors(), std::vector<std::string>{"simulate event: not enough arguments"});
}

}  // namespace
}  // namespace ktv::test
