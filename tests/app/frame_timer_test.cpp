// The frame schedule on an injected clock: cadence, stalls, both flood brakes.

#include "app/ktv_timer.h"

#include "core/ktv_globals.h"
#include "widgets/ktv_frame_time_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct fake_engine {
  double now = 1000;
  bool gate = true;
  int rate = 30;
  bool prevent_flood = false;
  std::vector<double> stamps;  // g_frame_stamp_ms of each posted frame

  ktv_frame_scheduler scheduler() {
    return ktv_frame_scheduler({[this] { return now; }, [this] { return gate; }, [this] { return rate; },
                                [this] { return prevent_flood; }, [this] { stamps.push_back(g_frame_stamp_ms); }});
  }
};

class frame_timer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pending_frame_events = 0;
    g_rendering = false;
    g_idle_seen = false;
    g_frame_offset_ms = 0;
  }
  // Runs 1 ms ticks until the clock reaches until_ms; each posted frame is handled at once.
  static void run(fake_engine& e, ktv_frame_scheduler& s, double until_ms, bool handle = true) {
    while (e.now < until_ms) {
      e.now += 1;
      if (s.tick() && handle) --g_pending_frame_events;
    }
  }
  // Frames that take frame_ms each, drawn as soon as they are posted: the timer ticks every 1 ms
  // (ticks while a frame is drawn find it rendering) and the GUI ticks when a frame is done. Returns
  // the clock at the start of each frame.
  static std::vector<double> draw_frames(fake_engine& e, ktv_frame_scheduler& s, double frame_ms, double until_ms) {
    std::vector<double> starts;
    double next_tick = std::floor(e.now) + 1;
    size_t handled = e.stamps.size();
    const auto posted = [&] {
      if (e.stamps.size() == handled) return false;
      handled = e.stamps.size();
      --g_pending_frame_events;
      return true;
    };
    while (e.now < until_ms) {
      e.now = next_tick;
      next_tick += 1;
      s.tick();
      while (posted() && e.now < until_ms) {
        starts.push_back(e.now);
        g_rendering = true;
        e.now += frame_ms;
        for (; next_tick <= e.now; next_tick += 1) EXPECT_FALSE(s.tick());
        g_rendering = false;
        s.frame_finished();
      }
    }
    return starts;
  }
};

TEST_F(frame_timer, steady_cadence_stamps_one_period_apart) {
  fake_engine e;
  auto s = e.scheduler();
  run(e, s, 1000 + 34 * 20);
  ASSERT_GE(e.stamps.size(), 19u);
  // The first frame comes one period minus 10 ms after the slot started.
  EXPECT_NEAR(e.stamps[0], 1001 + 1000.0 / 30, 1e-9);
  for (size_t i = 1; i < e.stamps.size(); ++i) EXPECT_NEAR(e.stamps[i] - e.stamps[i - 1], 1000.0 / 30, 1e-9);
}

TEST_F(frame_timer, a_stall_drops_missed_frames_and_resumes_the_cadence) {
  fake_engine e;
  auto s = e.scheduler();
  run(e, s, 1100);
  const size_t before = e.stamps.size();
  e.now += 500;  // the clock jumps: nothing ticked for 500 ms
  ASSERT_TRUE(s.tick());
  --g_pending_frame_events;
  EXPECT_DOUBLE_EQ(e.stamps.back(), e.now) << "a late frame is stamped with the clock itself";
  EXPECT_NEAR(s.slot_ms(), e.now - 1000.0 / 30, 1e-9);
  ASSERT_TRUE(s.tick()) << "one more frame is due at once";
  --g_pending_frame_events;
  const size_t after_stall = e.stamps.size();
  EXPECT_EQ(after_stall, before + 2);
  run(e, s, e.now + 100);
  for (size_t i = after_stall; i < e.stamps.size(); ++i) {
    EXPECT_NEAR(e.stamps[i] - e.stamps[i - 1], 1000.0 / 30, 1e-9);
  }
}

TEST_F(frame_timer, an_overrun_frame_is_followed_at_once_and_frames_that_fit_keep_the_period) {
  struct t_case {
    int rate;
    double frame_ms;
    bool overruns;
  };
  for (const t_case c : {t_case{60, 17.4, true}, t_case{60, 17.0, true}, t_case{30, 40.3, true},
                         t_case{60, 12.0, false}, t_case{60, 16.5, false}, t_case{30, 20.0, false}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " fps, frames of " << c.frame_ms << " ms");
    SetUp();
    fake_engine e;
    e.rate = c.rate;
    auto s = e.scheduler();
    const std::vector<double> starts = draw_frames(e, s, c.frame_ms, 3000);
    const double period = 1000.0 / c.rate;
    ASSERT_GT(starts.size(), 20u);
    ASSERT_GE(e.stamps.size(), starts.size());
    for (size_t i = 2; i < starts.size(); ++i) {
      // A frame's time is never behind the clock at its start, nor more than 10 ms ahead.
      EXPECT_LE(starts[i], e.stamps[i] + 1e-9) << "frame " << i;
      EXPECT_LE(e.stamps[i] - starts[i], 10 + 1e-9) << "frame " << i;
      if (c.overruns) {
        // The next frame starts the moment the late one is done.
        EXPECT_NEAR(starts[i] - starts[i - 1], c.frame_ms, 1e-9) << "frame " << i;
      } else {
        EXPECT_NEAR(e.stamps[i] - e.stamps[i - 1], period, 1e-9) << "frame " << i;
      }
    }
    // Once the schedule has fallen behind, each late frame carries the clock itself.
    if (c.overruns) EXPECT_NEAR(e.stamps[starts.size() - 1], starts.back(), 1e-9);
  }
}

TEST_F(frame_timer, nothing_is_posted_while_a_frame_is_drawn) {
  fake_engine e;
  auto s = e.scheduler();
  g_rendering = true;
  run(e, s, 1300);
  EXPECT_TRUE(e.stamps.empty());
}

TEST_F(frame_timer, pending_frames_hold_back_100_ticks_then_give_up) {
  fake_engine e;
  auto s = e.scheduler();
  run(e, s, 1050);  // one handled frame sets the hold budget to 100
  g_pending_frame_events = 3;
  const size_t before = e.stamps.size();
  for (int i = 0; i < 100; ++i) {
    e.now += 1;
    s.tick();
  }
  EXPECT_EQ(e.stamps.size(), before) << "100 ticks are held back";
  EXPECT_EQ(g_pending_frame_events, 3);
  e.now += 1;
  EXPECT_TRUE(s.tick()) << "the 101st tick gives the pending frames up and posts";
  EXPECT_EQ(g_pending_frame_events, 1);
}

TEST_F(frame_timer, queue_flood_prevention_posts_only_after_an_idle_phase) {
  fake_engine e;
  e.prevent_flood = true;
  auto s = e.scheduler();
  run(e, s, 1200);
  EXPECT_TRUE(e.stamps.empty()) << "no idle phase, no frame";
  // A GUI thread that goes idle between ticks gets the regular cadence; each tick takes the flag.
  while (e.now < 1400) {
    e.now += 1;
    g_idle_seen = true;
    if (s.tick()) --g_pending_frame_events;
    EXPECT_FALSE(g_idle_seen);
  }
  EXPECT_EQ(e.stamps.size(), 6u);
}

TEST_F(frame_timer, closed_gate_posts_nothing_and_offset_shifts_the_slot) {
  fake_engine e;
  e.gate = false;
  auto s = e.scheduler();
  run(e, s, 1200);
  EXPECT_TRUE(e.stamps.empty());
  e.gate = true;
  run(e, s, 1100 + 200);
  const double slot = s.slot_ms();
  frame_schedule_add_offset(0.01);
  e.now += 1;
  s.tick();
  EXPECT_NEAR(s.slot_ms() - slot, 0.01, 1e-9);
}

TEST_F(frame_timer, a_closed_gate_empties_the_frame_time_history) {
  frame_time_history().append(1000, 60);
  frame_time_history().append(1033, 60);
  const int width = g_canvas_width.exchange(640);
  EXPECT_TRUE(frame_timer_gate());
  EXPECT_EQ(frame_time_history().size(), 2u);
  g_canvas_width = 0;
  EXPECT_FALSE(frame_timer_gate());
  EXPECT_EQ(frame_time_history().size(), 0u) << "frames held back do not count for the rate";
  g_canvas_width = width;
}

}  // namespace

// The operator's window's turn in a frame of 40 ms whose GUI step took 8 ms when it was last drawn,
// at 1000, in the frame before: the cases say when the frame starts, its stamp and when its output
// was presented.
TEST(gui_turn, drawn_when_the_period_has_room_for_it_or_the_next_frame_would_come_too_late) {
  struct t_case {
    const char* what;
    double start_ms, stamp_ms, presented_ms;
    bool due;
  };
  const t_case cases[] = {
      {"room left", 1040, 1040, 1052, true},
      {"room for exactly the last draw", 1020, 1020, 1052, true},
      {"less room than the last draw took", 1020, 1020, 1053, false},
      {"posted ahead: the period runs from the stamp", 1012, 1020, 1052, true},
      {"started late: the period runs from the start", 1025, 1020, 1057, true},
      {"no room, the next frame finds the last draw 100 ms old", 1020, 1020, 1060, true},
      {"no room, the next frame finds the last draw 95 ms old", 1020, 1020, 1055, false},
      {"a clock that started again", 10, 10, 50, true},
  };
  for (const t_case& c : cases) {
    double now = 1000, stamp = 1000;
    ktv_gui_turn turn({[&] { return now; }, [&] { return stamp; }});
    turn.frame_started(40);
    EXPECT_TRUE(turn.due()) << "the first frame draws it";
    turn.gui_started();
    now = 1008;
    turn.gui_finished();
    now = c.start_ms;
    stamp = c.stamp_ms;
    turn.frame_started(40);
    now = c.presented_ms;
    EXPECT_EQ(turn.due(), c.due) << c.what;
  }
}
