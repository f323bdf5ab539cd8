// Auto Step, Time Condition and Date Condition on a real playlist with a stepped frame clock and a
// set timer clock: jump targets, delays and their cancelling, pause hold, time warp, one jump per
// wait, the jump's own tab, amount lists, Before and After at their edges (a daylight saving day, a
// date after 2038).

#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_cond_date.h"
#include "playlist/items/ktv_playlistitem_cond_time.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "sequence_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <set>

namespace ktv::test {
namespace {

using jump_test = sequence_test;

// How often each row of the recorder column was played, as "row row ...".
std::string rows_played(int column) {
  std::string rows;
  const std::string suffix = " " + std::to_string(column) + ".";
  for (const std::string& entry : call_trace()) {
    if (entry.rfind("A" + suffix, 0) != 0) continue;
    rows += (rows.empty() ? "" : " ") + entry.substr(1 + suffix.size());
  }
  return rows;
}

TEST_F(jump_test, auto_step_targets_after_the_delay) {
  const struct {
    int row;
    const char* direction;
    int amount;
    const char* name;
    const char* played;  // rows of the recorder column played, the item's own first
  } cases[] = {
      {4, "Go forward", 1, "", "4 5"},   {3, "Go back", 10, "", "3 0"},
      {6, "Go forward", 5, "", "6 7"},   // past the last row: the last
      {2, "Go back", 0, "", "2 2"},      // its own row again
      {5, "Go forward", -2, "", "5 3"},  // a negative amount turns round
      {6, "Go to", 1, "Intro", "6 3"},   // the first comment beginning with it
      {6, "Go to", 1, "Nothing", "6 0"}, {6, "Go to", 1, "", "6 0"},
  };
  for (const auto& c : cases) {
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    grid.get_cue_comment_cell(3)->set_text("Intro 2");
    grid.get_cue_comment_cell(5)->set_text("Intro");
    fill_recorders(grid, 1);
    auto* step = make<ktv_playlistitem_advance>(grid, PLAYLISTITEM_ADVANCE, 0, c.row);
    ASSERT_NE(step, nullptr);
    step->jump_direction = c.direction;
    step->jump_amount = c.amount;
    step->jump_cue_name = c.name;
    call_trace().clear();
    const int64_t t0 = frame_ms_;
    play_row(grid, c.row);
    EXPECT_EQ(step->get_remaining_ms(), 1000);
    run_until(t0 + 1000);
    EXPECT_EQ(rows_played(1), std::to_string(c.row)) << c.direction << c.amount << "not before the delay";
    frame_at(t0 + 1001);
    frame_at(t0 + 1002);
    EXPECT_EQ(rows_played(1), c.played) << c.direction << " " << c.amount << " '" << c.name << "'";
  }
}

TEST_F(jump_test, a_wait_is_cancelled_held_restarted_and_never_jumps_twice) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  fill_recorders(grid, 1);
  auto* step = make<ktv_playlistitem_advance>(grid, PLAYLISTITEM_ADVANCE, 0, 2);
  step->delay_ms = 0;
  const int64_t t0 = frame_ms_;

  // A delay of 0 jumps on the next frame, never on the frame of the action.
  play_row(grid, 2);
  EXPECT_TRUE(step->has_content());
  frame_at(t0 + 5);
  frame_at(t0 + 6);
  EXPECT_EQ(rows_played(1), "2 3");

  // A second action while waiting starts the wait again: one jump.
  step->delay_ms = 1000;
  call_trace().clear();
  play_row(grid, 2);
  run_until(t0 + 500);
  step->action();
  run_until(t0 + 1400);
  EXPECT_EQ(rows_played(1), "2") << "the wait began again at the second action";
  run_until(t0 + 3000);
  EXPECT_EQ(rows_played(1), "2 3");

  // Playing the next row by hand first cancels the jump.
  call_trace().clear();
  play_row(grid, 2);
  play_row(grid, 3);
  run_until(t0 + 5000);
  EXPECT_EQ(rows_played(1), "2 3");
  EXPECT_FALSE(step->has_content());

  // A pause after 700 of 1000 ms holds the wait; the resume waits the whole delay again.
  call_trace().clear();
  const int64_t t1 = frame_ms_;
  play_row(grid, 2);
  run_until(t1 + 700);
  playlist.toggle_pause();
  EXPECT_TRUE(step->pause_hold);
  run_until(t1 + 2000);
  playlist.toggle_pause();
  run_until(t1 + 2990);
  EXPECT_EQ(rows_played(1), "2");
  run_until(t1 + 3020);
  EXPECT_EQ(rows_played(1), "2 3");
}

TEST_F(jump_test, a_backward_jump_resets_the_grid_and_a_time_warp_scales_the_wait) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  fill_recorders(grid, 2);
  // Row 6 plays first, then row 5 by hand, so that row 6 still waits when row 5 jumps back.
  auto* waiting = make<ktv_playlistitem_advance>(grid, PLAYLISTITEM_ADVANCE, 0, 6);
  waiting->delay_ms = 100000;
  auto* back = make<ktv_playlistitem_advance>(grid, PLAYLISTITEM_ADVANCE, 1, 5);
  back->jump_direction = "Go back";
  back->jump_amount = 4;
  back->delay_ms = 10000;
  speed_ = 10;
  const int64_t t0 = frame_ms_;
  play_row(grid, 6);
  play_row(grid, 5);
  EXPECT_TRUE(waiting->has_content());
  run_until(t0 + 500);
  EXPECT_EQ(back->get_remaining_ms(), 9500) << "the remaining time counts at real speed";
  call_trace().clear();
  run_until(t0 + 1020);
  EXPECT_EQ(rows_played(2), "1") << "a delay of 10000 ms at speed 10 waits 1000 ms";
  EXPECT_FALSE(waiting->has_content()) << "the jump back reset the grid first";
}

TEST_F(jump_test, the_jump_plays_its_own_tab_when_another_is_shown) {
  ktv_playlist playlist;
  ktv_playlistcontainer& first = *playlist.active_grid();
  ktv_playlistcontainer& second = *playlist.add_container();
  fill_recorders(first, 1);
  fill_recorders(second, 2);
  make<ktv_playlistitem_advance>(first, PLAYLISTITEM_ADVANCE, 0, 1)->delay_ms = 100;
  second.set_current_cue(6, false);
  const int64_t t0 = frame_ms_;
  play_row(first, 1);
  playlist.set_active_index(1);
  call_trace().clear();
  run_until(t0 + 200);
  EXPECT_EQ(rows_played(1), "2");
  EXPECT_EQ(rows_played(2), "") << "the shown tab did not play";
  EXPECT_EQ(second.get_current_cue(), 6);
}

TEST_F(jump_test, amount_lists_draw_each_jump_and_are_bounded) {
  ktv_playlistcontainer grid;
  auto* step = make<ktv_playlistitem_advance>(grid, PLAYLISTITEM_ADVANCE, 0, 0);
  log_capture log;
  const auto load = [&](const std::string& list) {
    TiXmlElement e("PlaylistItemAdvance");
    e.SetAttribute("Type", PLAYLISTITEM_ADVANCE);
    e.SetAttribute("CondJumpAmountString", list);
    step->jump_amount_list.clear();
    step->jump_amount = 1;
    step->load_xml(&e, 0);
  };
  std::set<int> seen;
  load("1,3");
  for (int i = 0; i < 200; ++i) {
    seen.insert(step->jump_amount);
    step->refresh_jump_amount();
  }
  EXPECT_EQ(seen, (std::set<int>{1, 3}));

  // A huge count is counted, not built: two thousand million amounts would hold 8 GB.
  ktv::test::reset_peak_memory();
  const uint64_t held = ktv::test::memory_held_bytes();
  load("2000000000x1");
  EXPECT_EQ(step->jump_amount, 1);
  EXPECT_LT(ktv::test::peak_memory_bytes(), held + (uint64_t(64) << 20)) << "the amounts were built";

  // A list longer than the bound is refused with a message; the fixed amount stays.
  std::string long_list;
  while (long_list.size() <= kMaxJumpAmountListLength) long_list += "7,";
  load(long_list);
  EXPECT_TRUE(step->jump_amount_list.empty());
  EXPECT_EQ(step->jump_amount, 1);
  EXPECT_TRUE(log.contains("CondJumpAmountString"));
}

TEST_F(jump_test, time_condition_compares_the_clock_time_of_day) {
  const struct {
    const char* what;
    int64_t now;
    const char* sw;
    int64_t set_ms;
    bool jumps;
  } cases[] = {
      {"after, equal", local_ms(2026, 6, 15, 12, 0, 0), "After", 43200000, false},
      {"after, one second later", local_ms(2026, 6, 15, 12, 0, 1), "After", 43200000, true},
      {"before midnight never", local_ms(2026, 6, 15, 0, 0, 0), "Before", 0, false},
      {"after 23:59:59 never", local_ms(2026, 6, 15, 23, 59, 59), "After", 86399000, false},
      {"before, a second early", local_ms(2026, 6, 15, 8, 59, 59), "Before", 32400000, true},
      // 29 March 2026: the clock goes from 02:00 to 03:00. At 04:30 the clock shows 04:30 though only
      // 3.5 hours have passed since midnight.
      {"spring day, after 04:00", local_ms(2026, 3, 29, 4, 30, 0), "After", 14400000, true},
      {"spring day, before 04:00", local_ms(2026, 3, 29, 4, 30, 0), "Before", 14400000, false},
      // 25 October 2026: 03:00 goes back to 02:00; at 23:00 24 hours have passed.
      {"autumn day, after 23:30", local_ms(2026, 10, 25, 23, 0, 0), "After", 84600000, false},
      {"autumn day, the second 02:30", local_ms(2026, 10, 25, 2, 30, 0, 0), "Before", 10000000, true},
  };
  for (const auto& c : cases) {
    ktv_playlistcontainer grid;
    auto* item = make<ktv_playlistitem_cond_time>(grid, PLAYLISTITEM_COND_TIME, 0, 1);
    item->condition_switch = c.sw;
    item->condition_time_ms = c.set_ms;
    now_ms_ = c.now;
    item->action();
    EXPECT_EQ(item->has_content(), c.jumps) << c.what;
  }
}

TEST_F(jump_test, a_true_condition_jumps_on_the_next_frame_a_false_one_never) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  fill_recorders(grid, 1);
  auto* item = make<ktv_playlistitem_cond_time>(grid, PLAYLISTITEM_COND_TIME, 0, 1);
  item->condition_switch = "After";
  item->condition_time_ms = 0;
  item->jump_amount = 4;
  item->update_cell_label();
  EXPECT_EQ(item->get_text(), "Time Condition | 00:00:00");
  const int64_t t0 = frame_ms_;
  play_row(grid, 1);
  EXPECT_EQ(rows_played(1), "1") << "not at once";
  frame_at(t0 + 1);
  frame_at(t0 + 2);
  EXPECT_EQ(rows_played(1), "1 5");
  call_trace().clear();
  item->condition_switch = "Before";
  play_row(grid, 1);
  run_until(t0 + 1000);
  EXPECT_EQ(rows_played(1), "1");
  EXPECT_EQ(grid.get_current_cue(), 2) << "a false test leaves the next row current";
}

TEST_F(jump_test, date_condition_compares_the_whole_moment_also_after_2038) {
  const int64_t y2040 = int64_t{2208988800} * 1000;  // 2040-01-01 00:00:00 UTC
  const struct {
    const char* what;
    int64_t now;
    const char* sw;
    std::optional<int64_t> date;
    bool jumps;
  } cases[] = {
      {"after, equal", y2040, "After", y2040, false},
      {"after, a second later", y2040 + 1000, "After", y2040, true},
      {"before, a second early", y2040 - 1000, "Before", y2040, true},
      {"before, equal", y2040, "Before", y2040, false},
      {"invalid: after always", 0, "After", std::nullopt, true},
      {"invalid: before never", y2040, "Before", std::nullopt, false},
  };
  for (const auto& c : cases) {
    ktv_playlistcontainer grid;
    auto* item = make<ktv_playlistitem_cond_date>(grid, PLAYLISTITEM_COND_DATE, 0, 1);
    item->condition_switch = c.sw;
    item->condition_date = c.date;
    now_ms_ = c.now;
    item->action();
    EXPECT_EQ(item->has_content(), c.jumps) << c.what;
  }
  // A new item holds its moment of creation: "After" from a second later.
  ktv_playlistcontainer grid;
  auto* fresh = make<ktv_playlistitem_cond_date>(grid, PLAYLISTITEM_COND_DATE, 0, 0);
  ASSERT_TRUE(fresh->condition_date.has_value());
  EXPECT_EQ(*fresh->condition_date % 1000, 0);
  fresh->condition_switch = "After";
  now_ms_ = *fresh->condition_date + 1000;
  fresh->action();
  EXPECT_TRUE(fresh->has_content());
  fresh->update_cell_label();
  EXPECT_EQ(fresh->get_text(), "Date Condition | " + local_date_text(fresh->condition_date));
}

}  // namespace
}  // namespace ktv::test
