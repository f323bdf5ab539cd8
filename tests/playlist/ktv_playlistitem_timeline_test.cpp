// Timeline and Timeline Stop on a stepped frame clock: the run into a receiver at frame clock times
// past 32 bits, the four stop behaviours, the pause freeze, auto keyframes, the jump reset, the
// bounded durations and default curves, the Timeline Stop cases and the element round trip.

#include "playlist/items/ktv_playlistitem_timeline.h"
#include "playlist/items/ktv_playlistitem_timelinestop.h"
#include "core/ktv_frame_clock.h"
#include "playlist_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"
#include "controls/ktv_pivot.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <unistd.h>

namespace ktv::test {
namespace {

// A plain widget that the resolver names "/ktv/testfader" (and "/ktv/otherfader").
struct value_widget : ktv_widget {
  // The type is the one thing this widget defines; its value lives in the setValue and getValue of
  // ktv_widget, which the timelines write and the tests read.
  t_widget_type get_type() const override { return WIDGET_TYPE_BUTTON; }
};

// Millisecond counts where a signed and an unsigned 32-bit clock overflow, after about 25 and 50
// days of running.
constexpr int64_t k2e31 = int64_t{1} << 31, k2e32 = int64_t{1} << 32;

// Supplies two named widgets as receivers and a clock that moves when a test says so. Timelines
// read the time from the global frame clock, so results depend on the steps taken and not on the
// speed of the machine.
class timeline_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    fader_ = std::make_unique<value_widget>();
    other_ = std::make_unique<value_widget>();
    // The registry is given a ktv_wptr while the fixture's unique_ptr owns the widget. A timeline
    // finds the widget through this name, so the names must be set before a run starts.
    g_widgetregistry->set_widget_name(ktv_wptr<ktv_widget>(fader_.get()), "/ktv/testfader");
    g_widgetregistry->set_widget_name(ktv_wptr<ktv_widget>(other_.get()), "/ktv/otherfader");
    clock(1000);
  }
  void TearDown() override {
    // The widgets go before the base fixture is torn down, the reverse of the set-up order. The
    // clock returns to 0 because it is global and would carry a time past 32 bits into the next
    // test.
    fader_.reset();
    other_.reset();
    frame_clock_set(0);
    playlist_test::TearDown();
  }
  // now_ keeps the time as an integer so frame() can add to it exactly. The double holds whole
  // numbers exactly up to 2^53, far above the largest start used here, about 4.3e12.
  void clock(int64_t ms) {
    now_ = ms;
    frame_clock_set(static_cast<double>(ms));
  }
  // A timeline in the cell with one receiver on the test fader, its curve the line from a to b; both
  // test widgets start at 0 (a receiver whose widget holds another value skips its first frame).
  ktv_playlistitem_timeline* put_timeline(ktv_playlistcontainer& grid, int column, int row, int32_t duration_ms,
                                          double a = 0, double b = 1, const char* address = "/ktv/testfader") {
    // Call this before the runs start: it sets both widgets back to 0, which a timeline already
    // running would take for an outside change.
    fader_->setValue(0);
    other_->setValue(0);
    auto* t = dynamic_cast<ktv_playlistitem_timeline*>(grid.create_item({column, row}, PLAYLISTITEM_TIMELINE).raw());
    t->timeline_duration = duration_ms;
    // Replaces the whole list. It also keeps the first update from adding the default receiver,
    // which happens while the list is empty.
    t->timeline_receivers = {ktv_playlistitem_timeline::make_receiver(address)};
    // The curve's x is the fraction of the run from 0 to 1. With the linear type the value is a +
    // (b - a) * elapsed / duration, so 300 ms into a 1000 ms line from 0 to 1 gives 0.3.
    t->timeline_receivers[0].curve->set_curve({{0, a}, {1, b}}, SPLINE_LOOP_KEEP);
    t->timeline_receivers[0].curve->set_curvetype(SPLINE_LINEAR);
    return t;
  }
  // One frame ms later, with every given item's update.
  void frame(std::initializer_list<ktv_playlistitem_timeline*> items, int64_t ms) {
    // The clock moves first, so the items of one frame see the same time. A step of 0 ms is
    // allowed and runs the updates without advancing.
    clock(now_ + ms);
    for (ktv_playlistitem_timeline* t : items) t->update();
  }
  float fader() const { return fader_->getValue(); }

  std::unique_ptr<value_widget> fader_, other_;
  int64_t now_ = 0;
};

TEST_F(timeline_test, a_run_writes_its_curve_and_ends_also_past_32_bit_clock_times) {
  // The starts 300 ms below 2^31 and 2^32 make the clock cross the limit at the third 100 ms
  // frame, in the middle of the run. The last start lies far beyond both.
  for (const int64_t start : {int64_t{0}, int64_t{1000}, k2e31 - 300, k2e32 - 300, k2e32 * 1000}) {
    SCOPED_TRACE(start);
    ktv_playlistcontainer grid;
    ktv_playlistitem_timeline* t = put_timeline(grid, 0, 0, 1000);
    // The clock is set before action() because the run is measured from the clock time at which it
    // is started.
    clock(start);
    t->action();
    ASSERT_TRUE(t->is_running());
    // Starting below the curve's range lets the first frame pass the rising check.
    float last = -1;
    for (int i = 1; i <= 9; ++i) {
      frame({t}, 100);
      EXPECT_NEAR(fader(), i * 0.1f, 1e-4) << "frame " << i;
      EXPECT_GT(fader(), last);
      last = fader();
      EXPECT_NEAR(t->elapsed_ms, i * 100, 1) << "the position, truncated";
    }
    EXPECT_TRUE(t->is_running());
    // 900 + 150 = 1050 ms overshoots the 1000 ms duration. The run must still write the curve's
    // end value, not skip it because no frame fell exactly on the end.
    frame({t}, 150);
    EXPECT_FALSE(t->is_running()) << "the end is reached";
    EXPECT_FLOAT_EQ(fader(), 1.0f) << "the last frame writes the end value";
    // A value the curve would not give at its end, so a late write would show.
    fader_->setValue(0.25f);
    frame({t}, 100);
    EXPECT_FLOAT_EQ(fader(), 0.25f) << "an ended run writes nothing more";
  }
}

// Plays a line to 0.4, leaves the cue through post_action() and looks at the fader at once, after
// 300 ms and after 700 ms in total.
TEST_F(timeline_test, the_stop_behaviours_on_leaving_the_cue) {
  struct stop_case {
    int32_t behaviour;
    float at_exit;       // the fader right after the exit action
    bool running_after;  // the item still runs after the exit
    float after_300, after_700;
  };
  // A 1000 ms line 0 -> 1 left at 400 ms.
  const stop_case cases[] = {
      {TIMELINE_STOP_AT_LAST_VALUE, 0.4f, false, 0.4f, 0.4f},
      {TIMELINE_JUMP_TO_END, 1.0f, false, 1.0f, 1.0f},
      {TIMELINE_CONTINUE_TO_END, 0.4f, true, 0.7f, 1.0f},
      {TIMELINE_GO_FAST_TO_END, 0.4f, true, 0.7f, 1.0f},  // the rest at one curve per second: 600 ms
      {7, 0.4f, true, 0.7f, 1.0f},                        // an unknown behaviour does nothing
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    ktv_playlistcontainer grid;
    // The fast case gets a 10000 ms curve left at 4000 ms, also at 0.4. At its normal speed 300 ms
    // more would give 0.43; at one curve per second it gives 0.7, so the two speeds can be told
    // apart.
    ktv_playlistitem_timeline* t = put_timeline(grid, 0, 0, c.behaviour == TIMELINE_GO_FAST_TO_END ? 10000 : 1000);
    t->stop_behaviour = c.behaviour;
    t->action();
    frame({t}, c.behaviour == TIMELINE_GO_FAST_TO_END ? 4000 : 400);
    ASSERT_NEAR(fader(), 0.4f, 1e-4);
    t->post_action();
    EXPECT_NEAR(fader(), c.at_exit, 1e-4);
    EXPECT_EQ(t->is_running(), c.running_after);
    frame({t}, 300);
    EXPECT_NEAR(fader(), c.after_300, 1e-3);
    frame({t}, 400);
    // 700 ms after the exit the 600 ms that were left have passed in the cases that keep running,
    // so by now none of the items runs.
    EXPECT_NEAR(fader(), c.after_700, 1e-4);
    EXPECT_FALSE(t->is_running());
    if (c.behaviour == TIMELINE_JUMP_TO_END) EXPECT_EQ(t->elapsed_ms, t->timeline_duration) << "full progress";
  }
}

TEST_F(timeline_test, an_idle_timeline_never_writes_an_unsettled_value) {
  ktv_playlistcontainer grid;
  // The curve goes from 0.2 to 0.8 and the fader is set to 0.33, so a stray write of the start
  // value, the end value or 0 would show.
  ktv_playlistitem_timeline* t = put_timeline(grid, 0, 0, 1000, 0.2, 0.8);
  t->stop_behaviour = TIMELINE_STOP_AT_LAST_VALUE;
  t->update();  // idle frames unset the play position
  fader_->setValue(0.33f);
  t->post_action();
  EXPECT_FLOAT_EQ(fader(), 0.33f) << "nothing was played, so nothing is written";
  // Played and left before its first frame: still no value from outside the curve.
  t->action();
  // action() starts the run but no update has followed, so there is no play position whose value
  // the exit could hold.
  t->post_action();
  EXPECT_FLOAT_EQ(fader(), 0.33f);
}

// The configured count is held between 1 and SPLINE_MAX_LOADED_PIVOTS: 0 and -4 become 1, and
// 1000000 is cut to the maximum.
TEST_F(timeline_test, the_default_curve_has_a_bounded_pivot_count) {
  struct pivot_case {
    int configured;
    size_t pivots;
  };
  for (const pivot_case c : {pivot_case{2, 2}, pivot_case{5, 5}, pivot_case{1, 1}, pivot_case{0, 1}, pivot_case{-4, 1},
                             pivot_case{1000000, SPLINE_MAX_LOADED_PIVOTS}}) {
    SCOPED_TRACE(c.configured);
    // The setting is read when a curve is created, so it has to be written before create_curve().
    config()->set_int("/windows/misc/playlistgrid/plitemdefault", "timeline_default_pivots", c.configured);
    const std::shared_ptr<ktv_splinecontrol> curve = ktv_playlistitem_timeline::create_curve(0.6);
    ASSERT_EQ(curve->pivots.size(), c.pivots);
    // Positions before 0 and after 1 must give the flat value too. The finite check matters most
    // with a single pivot, where there is no second point to divide a distance by.
    for (double x : {-0.5, 0.0, 0.3, 1.0, 2.0}) {
      const double y = curve->evaluate(x).y;
      EXPECT_TRUE(std::isfinite(y));
      EXPECT_NEAR(y, 0.6, 1e-5) << x;
    }
    // With two or more pivots the last must lie exactly at 1, the end of the run. A single pivot
    // has no such end point.
    if (c.pivots > 1) EXPECT_DOUBLE_EQ(curve->pivots.back()->x, 1.0);
  }
  // A new item's first frame gives it the default receiver, flat at 0.5 when the address names nothing.
  config()->set_int("/windows/misc/playlistgrid/plitemdefault", "timeline_default_pivots", 2);
  ktv_playlistcontainer grid;
  auto* t = dynamic_cast<ktv_playlistitem_timeline*>(grid.create_item({0, 0}, PLAYLISTITEM_TIMELINE).raw());
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->timeline_receivers.empty());
  // Construction leaves the list empty and the first update fills it. No widget here is named
  // "/ktv/track/1", which is why the curve falls back to 0.5 instead of a widget's value.
  t->update();
  ASSERT_EQ(t->timeline_receivers.size(), 1u);
  EXPECT_EQ(t->timeline_receivers[0].address, "/ktv/track/1");
  EXPECT_NEAR(t->timeline_receivers[0].curve->evaluate(0.5).y, 0.5, 1e-6);
}

// Loading brings durations into 100 to 7200000 ms, which is two hours: 99 is raised to 100 and
// 2147483647 is cut to 7200000. This keeps the division by the duration away from zero.
TEST_F(timeline_test, stored_durations_are_brought_into_range_and_runs_stay_finite) {
  struct duration_case {
    const char* stored;
    int32_t loaded;
  };
  for (const duration_case c :
       {duration_case{"0", 100}, duration_case{"-50", 100}, duration_case{"99", 100}, duration_case{"100", 100},
        duration_case{"30000", 30000}, duration_case{"7200000", 7200000}, duration_case{"2147483647", 7200000}}) {
    SCOPED_TRACE(c.stored);
    ktv_playlistcontainer grid;
    ktv_playlistitem_timeline* t = put_timeline(grid, 0, 0, 1000);
    TiXmlElement e("PlaylistItemTimeline");
    e.SetAttribute("TimelineDuration", c.stored);
    // The receiver has an address but no TimelineSpline, so the run must also stay finite without
    // a stored curve.
    TiXmlElement receiver("TimelineReceiverElement");
    receiver.SetAttribute("TimelineReceiver", "/ktv/testfader");
    e.InsertEndChild(receiver);
    t->load_xml(&e, 1);
    EXPECT_EQ(t->timeline_duration, c.loaded);
    t->action();
    // Three frames of 60 ms make 180 ms. That passes the end of the shortest run, 100 ms, where
    // elapsed_ms must stop at the duration and not show 120.
    for (int i = 0; i < 3; ++i) {
      frame({t}, 60);
      EXPECT_TRUE(std::isfinite(fader()));
      EXPECT_GE(t->elapsed_ms, 0);
      EXPECT_LE(t->elapsed_ms, t->timeline_duration);
    }
  }
}

TEST_F(timeline_test, a_paused_playlist_freezes_the_run) {
  ktv_playlist playlist;
  // The item has to sit in the playlist's own grid, since the pause belongs to the playlist and
  // the run looks to it to freeze.
  ktv_playlistcontainer& grid = *playlist.active_grid();
  ktv_playlistitem_timeline* t = put_timeline(grid, 0, 0, 1000);
  t->action();
  frame({t}, 300);
  playlist.toggle_pause();
  ASSERT_TRUE(playlist.is_paused());
  // Each of these frames is longer than the 700 ms left, so a run that was not frozen would end on
  // the first.
  for (int i = 0; i < 5; ++i) frame({t}, 1000);
  EXPECT_NEAR(fader(), 0.3f, 1e-4) << "paused for five seconds";
  EXPECT_EQ(t->elapsed_ms, 300);
  EXPECT_TRUE(t->is_running());
  // The editor moves the play position while paused: the value follows.
  t->selected_curve()->set_play_position(0.6f);
  frame({t}, 40);
  EXPECT_NEAR(fader(), 0.6f, 1e-4);
  playlist.toggle_pause();
  // The 5040 ms spent paused do not count. The run goes on from 600 ms, and 100 ms more give 0.7.
  frame({t}, 100);
  EXPECT_NEAR(fader(), 0.7f, 1e-3) << "the run continues from where the play position stood";
}

// A receiver notices an outside change when its widget no longer holds what the timeline last
// wrote. It waits until the value stays the same for a frame, then records it or drops it.
TEST_F(timeline_test, auto_keyframe_records_a_steady_outside_change_and_key_sets_a_pivot) {
  ktv_playlistcontainer grid;
  ktv_playlistitem_timeline* t = put_timeline(grid, 0, 0, 1000);
  t->timeline_receivers[0].curve->set_curve({{0, 0}, {0.5, 0.5}, {1, 1}}, SPLINE_LOOP_KEEP);
  t->timeline_receivers[0].curve->set_curvetype(SPLINE_LINEAR);
  // Recording is set per receiver, not for the whole timeline.
  t->timeline_receivers[0].auto_keyframe = true;
  t->action();
  frame({t}, 200);
  fader_->setValue(0.9f);  // the operator moves the fader
  frame({t}, 50);
  EXPECT_FLOAT_EQ(fader(), 0.9f) << "not written while somebody else changes it";
  EXPECT_EQ(t->timeline_receivers[0].curve->pivots.size(), 3u);
  frame({t}, 50);  // steady now: the change becomes a pivot at the current position
  // The change was seen at 250 ms and steady at 300 ms, so the pivot gets x = 0.3 and y = 0.9. It
  // is second in the list because points are kept in order of x, before the one at 0.5.
  const auto points = t->timeline_receivers[0].curve->get_points();
  ASSERT_EQ(points.size(), 4u);
  EXPECT_NEAR(points[1].x, 0.3, 1e-4);
  EXPECT_NEAR(points[1].y, 0.9, 1e-4);
  // Without auto keyframe an outside change is dropped; a key request sets a pivot with the value.
  t->timeline_receivers[0].auto_keyframe = false;
  // The timeline writes again from its changed curve before the next outside change is tried.
  frame({t}, 100);
  fader_->setValue(0.1f);
  frame({t}, 50);
  frame({t}, 50);
  EXPECT_EQ(t->timeline_receivers[0].curve->pivots.size(), 4u);
  // The request is served by the next update, which also clears it, so one press gives one pivot.
  // That frame is at 600 ms, where no pivot lies yet, so the count grows from 4 to 5.
  t->timeline_receivers[0].key_requested = true;
  frame({t}, 100);
  EXPECT_EQ(t->timeline_receivers[0].curve->pivots.size(), 5u);
  EXPECT_FALSE(t->timeline_receivers[0].key_requested);
}

TEST_F(timeline_test, a_jump_sets_start_values_below_and_end_values_of_the_nearest_above) {
  playlistitem_register_class(PLAYLISTITEM_FADE, {});
  ktv_playlistcontainer grid;
  // The rows are 1, 3 and 6 around the target row 4. Their curves have different start and end
  // values, so the fader's value tells which timeline wrote it last.
  const int r = 4;
  ktv_playlistitem_timeline* far_above = put_timeline(grid, 0, r - 3, 1000, 0.11, 0.12);
  ktv_playlistitem_timeline* above = put_timeline(grid, 0, r - 1, 1000, 0.21, 0.22);
  // This one writes to the other fader, so its start value cannot hide what the two above do to
  // the first.
  ktv_playlistitem_timeline* below = put_timeline(grid, 0, r + 2, 1000, 0.31, 0.32, "/ktv/otherfader");
  for (auto* t : {far_above, above, below}) t->action();
  // The two upper timelines share a fader. If the far one also wrote its end value, 0.12 could
  // replace the 0.22 of the nearest.
  grid.reset_items_for_cue(r);
  EXPECT_FLOAT_EQ(other_->getValue(), 0.31f) << "the timeline below sets its start value";
  EXPECT_FLOAT_EQ(fader(), 0.22f) << "the nearest one above sets its end value; the one further up only stops";
  EXPECT_EQ(above->elapsed_ms, 1000);
  EXPECT_EQ(below->elapsed_ms, 0);
  for (auto* t : {far_above, above, below}) EXPECT_FALSE(t->is_running());
}

// A stop of n ms moves a run to n ms before its end and takes away its loop: 30000 - 5000 = 25000.
// It never moves a run backwards: for 60000 the result would be -30000, so the run stays at 2000
// and plays its remaining 28000 ms.
TEST_F(timeline_test, timeline_stop_ends_the_running_timelines_above_it_in_its_column) {
  struct stop_case {
    const char* what;
    int32_t stop_ms;
    bool loop;
    int64_t ends_after_ms;  // from the stop
    int32_t elapsed_next;   // the run position on the frame after the stop
  };
  // A 30000 ms line 0 -> 1 that has run 2000 ms.
  const stop_case cases[] = {
      {"stop 0 ends at once", 0, false, 0, 30000},
      {"stop 0 ends a loop too", 0, true, 0, 30000},
      {"stop 5000 jumps to 25000", 5000, false, 5000, 25000},
      {"stop 5000 on a loop", 5000, true, 5000, 25000},
      {"a stop longer than the run never replays it", 60000, false, 28000, 2000},
      {"a long stop on a loop runs it out", 60000, true, 28000, 2000},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    ktv_playlistcontainer grid;
    ktv_playlistitem_timeline* t = put_timeline(grid, 1, 1, 30000);
    t->timeline_loop = c.loop;
    // The stop will sit in row 3 of column 1, with the tested timeline in row 1. This one is below
    // it in the same column and the next is in another column; neither may be touched.
    ktv_playlistitem_timeline* below = put_timeline(grid, 1, 5, 30000, 0, 1, "/ktv/otherfader");
    ktv_playlistitem_timeline* other_column = put_timeline(grid, 2, 1, 30000, 0, 1, "/ktv/otherfader");
    auto* stop =
        dynamic_cast<ktv_playlistitem_timeline_stop*>(grid.create_item({1, 3}, PLAYLISTITEM_TIMELINE_STOP).raw());
    ASSERT_NE(stop, nullptr);
    stop->stop_duration_ms = c.stop_ms;
    for (auto* item : {t, below, other_column}) item->action();
    frame({t, below, other_column}, 2000);
    stop->action();
    // A frame of 0 ms lets the timeline take over its new position with no time added, so
    // elapsed_ms shows the jump itself. With a stop of 0 this frame already ends the run.
    frame({t}, 0);
    EXPECT_NEAR(t->elapsed_ms, c.elapsed_next, 1);
    float lowest = fader();
    // The run must still be going before each step and finished after the last, so it ends neither
    // a second early nor late. With a stop of 0 the loop is skipped.
    for (int64_t left = c.ends_after_ms; left > 0; left -= 1000) {
      EXPECT_TRUE(t->is_running());
      frame({t}, std::min<int64_t>(1000, left));
      lowest = std::min(lowest, fader());
    }
    EXPECT_FALSE(t->is_running());
    EXPECT_FLOAT_EQ(fader(), 1.0f) << "ends on its end value";
    // 2000 / 30000 is about 0.067, the value reached before the stop. Anything lower means that
    // part of the curve was played again.
    EXPECT_GE(lowest, 2000.0f / 30000 - 1e-4f) << "never sent back over the curve";
    EXPECT_TRUE(below->is_running()) << "below the stop";
    EXPECT_TRUE(other_column->is_running()) << "another column";
    EXPECT_FALSE(below->finish_without_loop);
  }
  // In row 0 a Timeline Stop has nothing above it.
  ktv_playlistcontainer grid;
  // The timeline lies in row 1, under the stop in row 0, so the search upwards finds no rows and
  // must leave this one alone.
  ktv_playlistitem_timeline* t = put_timeline(grid, 0, 1, 30000);
  t->action();
  grid.create_item({0, 0}, PLAYLISTITEM_TIMELINE_STOP)->action();
  EXPECT_FALSE(t->finish_without_loop);
}

// Scrubbing takes two steps: the new position is put into elapsed_ms, then scrub() applies it.
// What it does depends on whether the timeline is already running.
TEST_F(timeline_test, scrubbing_an_idle_timeline_plays_its_row_and_holds_the_playlist_there) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  ktv_playlistitem_timeline* t = put_timeline(grid, 0, 2, 1000);
  ktv_playlistitem_timeline* elsewhere = put_timeline(grid, 1, 0, 1000, 0, 1, "/ktv/otherfader");
  elsewhere->action();
  t->elapsed_ms = 400;  // where the scrubber was let go
  t->scrub();
  EXPECT_FALSE(elsewhere->is_running()) << "the grid's other timelines stop";
  EXPECT_TRUE(t->is_running()) << "its row was played";
  // Playing row 2 moves the current cue on to the row after it, which is 3.
  EXPECT_EQ(grid.get_current_cue(), 3);
  EXPECT_TRUE(playlist.is_paused());
  // The playlist is paused, so these 40 ms do not move the run. The update still writes the value
  // at the scrubbed position, 400 of 1000 ms.
  frame({t}, 40);
  EXPECT_NEAR(fader(), 0.4f, 1e-4) << "shows the scrubbed position";
  // A running one only moves: the playlist stays paused and the run goes on from there on resume.
  t->elapsed_ms = 700;
  t->scrub();
  EXPECT_TRUE(playlist.is_paused());
  frame({t}, 40);
  EXPECT_NEAR(fader(), 0.7f, 1e-4);
  playlist.toggle_pause();
  // After the resume the run counts on from 700 ms, and 100 ms later the line gives 0.8.
  frame({t}, 100);
  EXPECT_NEAR(fader(), 0.8f, 1e-3);
}

// Draws the editors without a real window, to show that opening them neither fails nor changes the
// item.
TEST_F(timeline_test, the_editors_draw_with_several_receivers_and_the_graph_editor_open) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  ktv_playlistitem_timeline* t = put_timeline(grid, 0, 0, 1000);
  t->timeline_receivers.push_back(ktv_playlistitem_timeline::make_receiver("/ktv/otherfader"));
  // An index into timeline_receivers, here the second. The receiver has to be added before it can
  // be selected.
  t->selected_receiver = 1;
  t->show_graph_editor = true;
  ktv_playlistitem* others[] = {grid.create_item({1, 0}, PLAYLISTITEM_TIMELINE_STOP).raw(),
                                grid.create_item({1, 1}, PLAYLISTITEM_FRAME_STEP).raw(),
                                grid.create_item({1, 2}, PLAYLISTITEM_RESET_COUNTER).raw()};
  grid.select_item(ktv_wptr<ktv_playlistitem>(t));
  // The drawing below needs a current ImGui context. It is destroyed at the end of the test so
  // that a later test can make its own.
  create_headless_imgui(800, 600);
  t->action();
  // Several frames, because ImGui settles the layout of some windows from sizes measured in the
  // frame before.
  for (int i = 0; i < 3; ++i) {
    frame({t}, 40);
    headless_window_frame(ImVec2(600, 500), [&] {
      t->draw_editor();
      for (ktv_playlistitem* item : others) item->draw_editor();
      return true;
    });
  }
  EXPECT_TRUE(t->show_graph_editor);
  EXPECT_EQ(t->selected_receiver, 1);
  EXPECT_EQ(t->timeline_receivers.size(), 2u) << "drawing alone edits nothing";
  // The one step comes from construction. A second would mean that drawing alone was taken for an
  // edit.
  EXPECT_EQ(t->undo_state_count(), 1u);
  ImGui::DestroyContext();
}

// ---- the elements ----

std::string xml_text(const TiXmlNode& node) {
  TiXmlPrinter printer;
  node.Accept(&printer);
  return printer.CStr();
}

// xmllint's verdict on the text as a file of its own.
bool xmllint_accepts(const std::string& text) {
  // A writable array, since mkstemp replaces the X characters in place with the name of the file
  // it creates.
  char path[] = "/tmp/ktv_timeline_xml_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before xmllint opens the file.
  std::ofstream(path) << text;
  const int status = std::system(("xmllint --noout " + std::string(path) + " 2>/dev/null").c_str());
  ::close(fd);
  std::remove(path);
  // True needs xmllint to have run and accepted the text. If the program is not installed the
  // status is not 0 either, and the check fails instead of passing unnoticed.
  return status == 0;
}

TEST_F(timeline_test, the_timeline_element_round_trips) {
  ktv_playlistcontainer grid;
  ktv_playlistitem_timeline* t = put_timeline(grid, 0, 2, 12345, 0.1, 0.9);
  t->timeline_receivers.push_back(ktv_playlistitem_timeline::make_receiver(wxString::FromUTF8("/ktv/otherfader")));
  t->timeline_receivers[1].curve->set_curve({{0, 0.2}, {0.4, 0.7}, {1, 0.3}}, SPLINE_LOOP_KEEP);
  t->timeline_loop = true;
  t->stop_behaviour = TIMELINE_GO_FAST_TO_END;
  // This is what TimelineCurveType stores, despite the attribute's name; the shape of a curve is
  // kept in its own SplineCurve element.
  t->loop_behaviour = CURVE_LOOP_BOUNCE;
  t->cell_text = wxString::FromUTF8("Licht – hoch");
  TiXmlElement parent("cells");
  t->save_xml(&parent);
  const std::string text = xml_text(parent);
  EXPECT_TRUE(xmllint_accepts(text)) << text;
  const TiXmlElement* e = parent.FirstChildElement("PlaylistItemTimeline");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Attribute("TimelineDuration"), "12345");
  EXPECT_STREQ(e->Attribute("TimelineLoop"), "1");
  EXPECT_STREQ(e->Attribute("TimelineStopBehavior"), "3");
  EXPECT_STREQ(e->Attribute("TimelineCurveType"), "2");
  EXPECT_STREQ(e->Attribute("Type"), "11");
  const TiXmlElement* first = e->FirstChildElement("TimelineReceiverElement");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Attribute("TimelineReceiver"), "/ktv/testfader");
  ASSERT_NE(first->FirstChildElement("TimelineSpline"), nullptr);
  EXPECT_NE(first->FirstChildElement("TimelineSpline")->FirstChildElement("SplineCurve"), nullptr);

  auto* loaded = dynamic_cast<ktv_playlistitem_timeline*>(grid.create_item({1, 1}, PLAYLISTITEM_TIMELINE).raw());
  loaded->load_xml(e, 1);
  EXPECT_EQ(loaded->timeline_duration, 12345);
  EXPECT_TRUE(loaded->timeline_loop);
  EXPECT_EQ(loaded->stop_behaviour, TIMELINE_GO_FAST_TO_END);
  EXPECT_EQ(loaded->loop_behaviour, CURVE_LOOP_BOUNCE);
  EXPECT_EQ(loaded->cell_text, t->cell_text);
  ASSERT_EQ(loaded->timeline_receivers.size(), 2u);
  EXPECT_EQ(loaded->timeline_receivers[1].address, "/ktv/otherfader");
  const auto points = loaded->timeline_receivers[1].curve->get_points();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[1].x, 0.4, 1e-5);
  EXPECT_NEAR(points[1].y, 0.7, 1e-5);
  // If both items shared one curve object, editing the loaded timeline would also change the
  // first.
  EXPECT_NE(loaded->timeline_receivers[1].curve, t->timeline_receivers[1].curve) << "a loaded curve is its own";
  TiXmlElement again("cells");
  loaded->save_xml(&again);
  // Lengths are compared instead of texts because the stored cells differ, {0, 2} and {1, 1}.
  // Their numbers have the same count of digits, so a lost or added attribute changes the length.
  EXPECT_EQ(xml_text(*again.FirstChildElement()).size(), xml_text(*e).size());

  // The older one-receiver form: the element's own "TimelineReceiver" wins over any children.
  TiXmlElement old("PlaylistItemTimeline");
  old.SetAttribute("TimelineReceiver", "/ktv/otherfader");
  // The child names the test fader and the attribute the other one, so the single address left
  // after loading shows which was used.
  old.InsertEndChild(*first);
  loaded->load_xml(&old, 2);
  ASSERT_EQ(loaded->timeline_receivers.size(), 1u);
  EXPECT_EQ(loaded->timeline_receivers[0].address, "/ktv/otherfader");
  EXPECT_EQ(loaded->timeline_duration, 12345) << "absent attributes keep their values";
}

TEST_F(timeline_test, undo_brings_back_the_receiver_list) {
  ktv_playlistcontainer grid;
  ktv_playlistitem_timeline* t = put_timeline(grid, 0, 0, 1000);
  EXPECT_EQ(t->undo_state_count(), 1u) << "construction records one step";
  // put_timeline() changes the item without recording it, so this step captures the single
  // receiver and the 1000 ms. Without it the undo below would go back to the state at
  // construction.
  t->store_undo_step();
  t->timeline_receivers.push_back(ktv_playlistitem_timeline::make_receiver("/ktv/otherfader"));
  t->timeline_duration = 5000;
  t->store_undo_step();
  t->undo();
  EXPECT_EQ(t->timeline_receivers.size(), 1u);
  EXPECT_EQ(t->timeline_duration, 1000);
  // Undoing also makes the item the current one of its grid.
  EXPECT_EQ(grid.get_current_item().raw(), t);
  t->redo();
  EXPECT_EQ(t->timeline_receivers.size(), 2u);
}

TEST_F(timeline_test, timeline_stop_element_round_trips) {
  ktv_playlistcontainer grid;
  auto* stop =
      dynamic_cast<ktv_playlistitem_timeline_stop*>(grid.create_item({0, 3}, PLAYLISTITEM_TIMELINE_STOP).raw());
  stop->stop_duration_ms = 4500;
  // A base attribute is set as well, to show that the stop's own save and load still include those
  // of the base item.
  stop->action_skip_in_rehearsal = true;
  TiXmlElement parent("cells");
  stop->save_xml(&parent);
  EXPECT_TRUE(xmllint_accepts(xml_text(parent)));
  const TiXmlElement* e = parent.FirstChildElement("PlaylistItemTimelineStop");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Attribute("TimelineStopDuration"), "4500");
  auto* loaded =
      dynamic_cast<ktv_playlistitem_timeline_stop*>(grid.create_item({1, 1}, PLAYLISTITEM_TIMELINE_STOP).raw());
  loaded->load_xml(e, 1);
  EXPECT_EQ(loaded->stop_duration_ms, 4500);
  EXPECT_TRUE(loaded->action_skip_in_rehearsal);
  // The loaded stop was never played, so it has no countdown, although its duration is 4500 ms.
  EXPECT_EQ(loaded->get_remaining_ms(), 0);
}

}  // namespace
}  // namespace ktv::test
