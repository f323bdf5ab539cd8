// The per-frame work of a widget: its value animation against the frame clock and its conditions.

#include "widgets/ktv_eventlistener.h"
#include "widgets/ktv_widget.h"

#include "core/ktv_frame_clock.h"
#include "support/ktv_log_capture.h"
#include "widget_test_support.h"

#include <cmath>
#include <functional>
#include <memory>
#include <set>

namespace {

using ktv::test::counting_widget;

class frame_work : public ktv::test::widget_test {
 protected:
  // The frame clock is shared by the whole process, so it goes back to 0 here. Otherwise the next
  // test would start at the last time this one set.
  void TearDown() override {
    frame_clock_set(0);
    widget_test::TearDown();
  }
  // One frame at the given clock: the registry's pass.
  static void frame(double millis) {
    // The clock is set before the pass because animations and millis conditions are evaluated
    // against it during the update.
    frame_clock_set(millis);
    g_widgetregistry->update_widgets();
  }
};

// Each case uses a fresh widget and an animation started at clock 5000, so the listed times are
// offsets from that start. For the linear ramp at 250 ms the value is 0.2 + (0.8 - 0.2) * 0.25 =
// 0.35.
TEST_F(frame_work, animations_move_the_value_until_their_end) {
  const struct {
    const char* what;
    int type;
    // Which field matters depends on the type. Types 1, 2 and 11 end on second (type 2 on 1 -
    // second, here 0.3), type 3 ends on param, and types 6 and 7 use param as the change over one
    // duration. At 200 ms both of those reach 0.9 + 0.5 * 0.2 = 1, where type 6 stays at 1 and
    // type 7 wraps to 0.
    double start, second, duration, param;
    std::vector<std::pair<double, double>> at;  // ms after the start -> value
  } cases[] = {
      {"linear ramp", 3, 0.2, 0, 1000, 0.8, {{250, 0.35}, {1000, 0.8}, {2000, 0.8}}},
      {"hold then jump", 1, 0.2, 0.7, 500, 0, {{100, 0.2}, {499, 0.2}, {500, 0.7}}},
      {"hold then inverted jump", 2, 0.2, 0.7, 500, 0, {{100, 0.2}, {500, 0.3}}},
      {"ramp by a rate", 6, 0.9, 0, 1000, 0.5, {{100, 0.95}, {200, 1}, {600, 1}, {1000, 1}}},
      {"saw", 7, 0.9, 0, 1000, 0.5, {{100, 0.95}, {200, 0}, {300, 0.05}, {1000, 0.4}}},
      {"zero while running", 11, 0.2, 0.6, 500, 0, {{100, 0}, {500, 0.6}}},
      {"no duration", 3, 0.2, 0, 0, 0.9, {{0, 0.9}}},
  };
  for (const auto& c : cases) {
    counting_widget w;
    w.setValue(static_cast<float>(c.start));
    w.get_animation().start(5000, c.start, c.second, c.duration, c.param, animation_type_of_number(c.type));
    EXPECT_TRUE(g_widgetregistry->is_update_widget(&w)) << "the animation puts the widget into the update set";
    for (const auto& [ms, expected] : c.at) {
      frame(5000 + ms);
      EXPECT_NEAR(w.value, expected, 1e-6) << c.what << " at " << ms;
    }
    // The last time listed in each case is at or past its duration, so the animation must have
    // gone back to type 0 by now.
    EXPECT_EQ(w.get_animation().type, 0) << c.what << " ends idle";
  }
}

// The phase carries over from one start to the next while the duration stays the same. Each run
// moves by 0.5, so the third one starts at the top and comes down from 1 to 0.5 although the
// parameter is still positive.
TEST_F(frame_work, ping_pong_goes_on_across_the_starts_of_a_series) {
  counting_widget w;
  t_widget_animation& a = w.get_animation();
  const double expected[3][2] = {{0, 0.5}, {0.5, 1}, {1, 0.5}};  // value at the start and at the end
  for (int run = 0; run < 3; ++run) {
    const double t0 = 1000.0 * (run + 1);
    // The previous run ended 500 ms before this start, so the series has to survive an idle gap as
    // well as the new start.
    a.start(t0, w.value, 0, 500, 0.5, ANIMATION_PING_PONG);
    frame(t0);
    EXPECT_NEAR(w.value, expected[run][0], 1e-6) << "start " << run + 1;
    frame(t0 + 250);
    EXPECT_NEAR(w.value, (expected[run][0] + expected[run][1]) / 2, 1e-6);
    frame(t0 + 500);
    EXPECT_NEAR(w.value, expected[run][1], 1e-6);
  }
  EXPECT_EQ(a.repeat_count, 3);
  a.start(9000, w.value, 0, 400, 0.5, ANIMATION_PING_PONG);
  EXPECT_EQ(a.repeat_count, 1) << "another duration begins a new series";
}

TEST_F(frame_work, random_animations_change_every_frame_and_end_on_the_second_value) {
  counting_widget w;
  w.get_animation().start(0, 0, 0.3, 1000, 0, ANIMATION_RANDOM);
  std::set<double> seen;
  for (int f = 1; f < 20; ++f) {
    frame(f * 10);
    EXPECT_GE(w.value, 0);
    EXPECT_LE(w.value, 1);
    seen.insert(w.value);
  }
  // Random values may repeat, so the test asks for more than 10 different ones in 19 frames, not
  // for 19.
  EXPECT_GT(seen.size(), 10u);
  // This is exactly start plus duration, where the value must be the second value, 0.3, and no
  // longer a random one.
  frame(1000);
  EXPECT_FLOAT_EQ(w.getValue(), 0.3f);
}

TEST_F(frame_work, stop_ends_with_the_end_value_and_freeze_where_it_stands) {
  counting_widget w;
  t_widget_animation& a = w.get_animation();
  a.start(0, 0, 0, 1000, 1, ANIMATION_RAMP);
  frame(400);
  a.freeze();
  // Had the ramp gone on, this frame would give 0.5. The expected 0.4 is the value of the frame
  // before the freeze.
  frame(500);
  EXPECT_NEAR(w.value, 0.4, 1e-6);
  a.start(500, 0.4, 0, 1000, 1, ANIMATION_RAMP);
  // No frame runs between start and stop. A ramp still running would stand at 0.46 at clock 600,
  // so reading 1 shows that stop went straight to the end value.
  a.stop();
  frame(600);
  EXPECT_FLOAT_EQ(w.getValue(), 1);
}

// ---- conditions ----

TEST_F(frame_work, a_time_condition_fires_once_with_the_remove_flag_and_every_frame_without) {
  counting_widget source, once, always;
  frame_clock_set(4000);
  // The source owns the condition, while the widget passed in receives the event with the given
  // index. The two texts differ in their spaces, which must not matter.
  source.add_condition("millis > 5000", ktv_wptr<ktv_widget>(&once), 1016, true);
  source.add_condition("millis>5000", ktv_wptr<ktv_widget>(&always), 7, false);
  EXPECT_TRUE(g_widgetregistry->is_update_widget(&source));
  // The comparison is strict, so at exactly 5000 nothing fires yet.
  frame(5000);
  EXPECT_TRUE(once.events.empty());
  frame(5033);
  frame(5066);
  frame(5100);
  ASSERT_EQ(once.events.size(), 1u);
  EXPECT_EQ(once.events[0].index, 1016);
  EXPECT_EQ(once.events[0].kind, t_widget_event_kind::CONDITION_FIRED);
  EXPECT_EQ(always.events.size(), 3u);
  // The condition with the remove flag went after its first firing; the one left is the repeating
  // one.
  EXPECT_EQ(source.conditions->size(), 1u);
}

TEST_F(frame_work, value_conditions_compare_within_the_epsilon) {
  const struct {
    const char* text;
    float value;
    bool fires;
  } cases[] = {
      {"value==0.5", 0.5f, true},
      {"value==0.5", 0.5000001f, false},
      {"value<=0.5", 0.5f, true},
      {"value<=0.5", 0.4f, true},
      {"value<0.5", 0.5f, false},
      {"value>=0.5", 0.5f, true},
      {"value > 0.25*2 - 0.1", 0.45f, true},
      {"millis>=1000", 0, true},
      {"millis 1000", 0, false},
  };
  // The clock stands exactly on the limit of the "millis>=1000" case, so that case tests the equal
  // side of the comparison.
  frame_clock_set(1000);
  for (const auto& c : cases) {
    counting_widget source, listener;
    source.setValue(c.value);
    source.add_condition(c.text, ktv_wptr<ktv_widget>(&listener), 1, false);
    source.update();
    EXPECT_EQ(!listener.events.empty(), c.fires) << c.text << " with " << c.value;
  }
}

// The remove flag takes effect only when a condition fires. This one never does, so it stays in
// the list and is reported again at each update.
TEST_F(frame_work, an_unparsable_side_is_reported_every_frame_and_never_fires) {
  counting_widget source, listener;
  source.add_condition("foo > 1", ktv_wptr<ktv_widget>(&listener), 1, true);
  ktv::test::log_capture log;
  source.update();
  source.update();
  int notices = 0;
  for (const auto& text : log.notices())
    notices += text.find("error in ktv_widget::evaluate_conditional_callback") == 0;
  EXPECT_EQ(notices, 2);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(source.conditions->size(), 1u);
}

TEST_F(frame_work, the_scan_restarts_after_a_removal_and_stops_when_a_listener_clears_the_list) {
  counting_widget source, listener;
  frame_clock_set(100);
  // The second fires and goes; the scan starts over and reaches the third in the same frame.
  source.add_condition("millis < 0", ktv_wptr<ktv_widget>(&listener), 1, false);
  // At clock 100 the first condition is false and stays, while this one and the next are true and
  // are removed, leaving one in the list.
  source.add_condition("millis > 0", ktv_wptr<ktv_widget>(&listener), 2, true);
  source.add_condition("millis > 50", ktv_wptr<ktv_widget>(&listener), 3, true);
  source.update();
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_EQ(listener.events[1].index, 3);
  EXPECT_EQ(source.conditions->size(), 1u);

  // A listener that empties the source's list from inside the scan that is calling it. Condition
  // 10 is true as well, but it is gone by then, so only one event arrives.
  struct clearing : counting_widget {
    ktv_widget* source = nullptr;
    void on_child_event(const t_widget_event& e) override {
      counting_widget::on_child_event(e);
      source->clear_conditions();
    }
  } clearer;
  // Must be set before the update, because the event handler calls through this pointer.
  clearer.source = &source;
  source.add_condition("value >= 0", ktv_wptr<ktv_widget>(&clearer), 9, false);
  source.add_condition("value >= 0", ktv_wptr<ktv_widget>(&clearer), 10, false);
  EXPECT_NO_THROW(source.update());
  EXPECT_EQ(clearer.events.size(), 1u);
  EXPECT_FALSE(source.has_conditions());
  EXPECT_TRUE(g_widgetregistry->is_update_widget(&source)) << "stays in the update set";
  source.add_condition("value >= 0", ktv_wptr<ktv_widget>(&listener), 11, true);
  source.update();
  EXPECT_EQ(listener.events.back().index, 11) << "conditions start again after clearing";
}

// The condition is true but nobody is left to receive the event. The remove flag must still apply,
// or such conditions would stay in the list and be evaluated on every update.
TEST_F(frame_work, a_condition_whose_listener_is_gone_is_still_removed) {
  counting_widget source;
  auto listener = std::make_unique<counting_widget>();
  source.add_condition("value >= 0", ktv_wptr<ktv_widget>(listener.get()), 1, true);
  listener.reset();
  source.update();
  EXPECT_FALSE(source.has_conditions());
}

}  // namespace

namespace {

using ktv::test::counting_widget;

class frame_formulas : public ktv::test::widget_test {
 protected:
  void TearDown() override {
    frame_clock_set(0);
    widget_test::TearDown();
  }
};

// The motion of every type, frame by frame at 30 frames per second (a clock with fractions of a
// millisecond), against the formulas of each type written out here.
TEST_F(frame_formulas, every_type_follows_its_formula_on_a_stepped_clock) {
  // Based on floor, so the result lies in [0, 1) for negative input too.
  const auto frac = [](double x) { return x - std::floor(x); };
  const auto clamp01 = [](double x) { return std::min(1.0, std::max(0.0, x)); };
  // A triangle wave: it rises where the whole part is even and falls where it is odd. For 1.7 the
  // whole part is 1, so the result is 1 - 0.7 = 0.3.
  const auto tri = [&](double x) {
    const long long n = static_cast<long long>(std::trunc(x));
    return n % 2 == 0 ? frac(x) : 1 - frac(x);
  };
  const struct {
    int type;
    double a, b, d, p;
    // May return values outside 0 to 1; the comparison in the loop clamps them, and end as well.
    std::function<double(double s)> running;  // the value while it runs, s = elapsed / duration
    double end;
  } cases[] = {
      {1, 0.2, 0.7, 400, 0, [](double) { return 0.2; }, 0.7},
      {2, 0.2, 0.7, 400, 0, [](double) { return 0.2; }, 0.3},
      {3, 0.1, 0, 500, 0.9, [](double s) { return 0.1 + 0.8 * s; }, 0.9},
      {3, 0.8, 0, 500, 0.2, [](double s) { return 0.8 - 0.6 * s; }, 0.2},
      {6, 0.3, 0, 600, 1.5, [&](double s) { return clamp01(0.3 + 1.5 * s); }, 1},
      {6, 0.6, 0, 600, -0.4, [&](double s) { return clamp01(0.6 - 0.4 * s); }, 0.2},
      {7, 0.7, 0, 600, 0.8, [&](double s) { return frac(0.7 + 0.8 * s); }, frac(1.5)},
      {8, 0.2, 0, 600, 1.5, [&](double s) { return tri(1.5 * s + 0.2); }, tri(1.7)},
      {4, 0.4, 0, 300, 0.6, [](double) { return 0; }, 0.6},
      {11, 0.4, 0.9, 300, 0, [](double) { return 0; }, 0.9},
      {13, 0.4, 0, 300, 0.25, [](double) { return 0; }, 0.25},
  };
  // The half millisecond in the start time makes the whole-millisecond end test visible. With a
  // duration of 400 the end is due at 10400.5. Frame 12 falls on that time, but its clock
  // truncates to 10400, so the animation still runs and ends at frame 13.
  const double t0 = 10000.5, period = 1000.0 / 30;
  for (const auto& c : cases) {
    counting_widget w;
    w.get_animation().start(t0, c.a, c.b, c.d, c.p, animation_type_of_number(c.type));
    // Runs two periods past the duration, so that the late end is reached and the value is also
    // checked while idle.
    for (int f = 0; f * period <= c.d + 2 * period; ++f) {
      const double clock = t0 + f * period;
      frame_clock_set(clock);
      g_widgetregistry->update_widgets();
      // The end is tested on whole milliseconds of the clock.
      const bool ended = t0 + c.d <= std::trunc(clock);
      const double expected = ended ? c.end : c.running((clock - t0) / c.d);
      ASSERT_NEAR(w.value, static_cast<float>(clamp01(expected)), 1e-6)
          << "type " << c.type << " from " << c.a << " at frame " << f;
      if (ended) {
        EXPECT_EQ(w.get_animation().type, 0);
      }
    }
  }
}

TEST_F(frame_formulas, a_condition_splits_at_its_last_operator_and_keeps_64_bit_times) {
  // "value<0.5==1" is (value < 0.5) == 1: the left side takes all it can.
  for (const float v : {0.4f, 0.6f}) {
    // With 0.4 the left side is 1 and 1 == 1 fires; with 0.6 it is 0 and does not. A split at the
    // first operator would compare value with (0.5==1), that is 0, and fire for neither.
    counting_widget source, listener;
    source.setValue(v);
    source.add_condition("value<0.5==1", ktv_wptr<ktv_widget>(&listener), 1, false);
    source.update();
    EXPECT_EQ(listener.events.size(), v < 0.5f ? 1u : 0u) << v;
  }
  // A text without an operator never fires and is not reported.
  {
    counting_widget source, listener;
    ktv::test::log_capture log;
    source.add_condition("millis 1000", ktv_wptr<ktv_widget>(&listener), 1, false);
    source.update();
    EXPECT_TRUE(listener.events.empty());
    EXPECT_TRUE(log.notices().empty());
  }
  // Beyond 2^31 milliseconds (24.8 days of running) the delay still holds until its time.
  const int64_t due = (int64_t(1) << 31) + 5000;
  counting_widget source, listener;
  EXPECT_EQ(widget_condition_millis_after(due), "millis > 2147488648");
  frame_clock_set(static_cast<double>(due) - 1000);
  source.add_condition(widget_condition_millis_after(due), ktv_wptr<ktv_widget>(&listener), 1016, true);
  // At due itself the strict comparison is still false. The event comes at due + 33, and the count
  // stays 1 at due + 66 because the condition was removed when it fired.
  for (const double at : {due - 33.0, double(due), due + 33.0, due + 66.0}) {
    frame_clock_set(at);
    g_widgetregistry->update_widgets();
    EXPECT_EQ(listener.events.size(), at > due ? 1u : 0u) << "at " << at;
  }
  EXPECT_FALSE(source.has_conditions());
}

TEST_F(frame_formulas, the_preload_listener_reports_the_preload_widgets_set_while_it_lived) {
  counting_widget before(WIDGET_TYPE_SLIDER), a(WIDGET_TYPE_SLIDER), c(WIDGET_TYPE_SLIDER);
  auto b = std::make_unique<counting_widget>(WIDGET_TYPE_SLIDER);
  before.set_registry_name("/ktv/preload/9/speed");
  a.set_registry_name("/ktv/preload/1/layer/opacity");
  b->set_registry_name("/ktv/preload/2/speed");
  c.set_registry_name("/ktv/render/opacity");
  before.setValue(0.1f);  // before the listener: not collected
  // Constructing the listener is enough to have it told of value changes; no separate registration
  // call is made.
  auto listener = std::make_shared<ktv_eventlistener_preload>();
  a.setValue(0.5f);
  a.setValue(0.6f);  // once in the collection
  b->setValue(0.5f);
  c.setValue(0.5f);
  // Collecting does not look at names: c counts here although it is outside /ktv/preload/. The
  // address query then leaves out c for its name and b because it has been destroyed.
  EXPECT_EQ(listener->collected.size(), 3u);
  b.reset();
  EXPECT_EQ(listener->get_changed_preload_addresses(), std::vector<std::string>({"/ktv/preload/1/layer/opacity"}));
  // Dropping the last reference must also take the listener out of the global list.
  listener.reset();
  EXPECT_TRUE(g_eventlisteners().empty());
}

}  // namespace
