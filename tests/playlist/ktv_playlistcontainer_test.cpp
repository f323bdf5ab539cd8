// The cue grid on real items and recording fakes: playing rows (actions, cue exits, skips,
// deferral), moving the current cue, resets, the running-trigger register, time code cues, texts of
// rows, growing, and what weak pointers see when items or layers go.

#include "compositing/ktv_layer.h"
#include "compositing/ktv_trackmanager.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "playlist_test_support.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace ktv::test {
namespace {

// Plays and edits cue grids whose items are fakes that write each call into one shared trace, then
// compares that trace, the current cue and the register of running triggers. A trace entry is a
// letter with column and row: A for an action, P for a cue exit, E for a trigger the row waits
// for, R for a reset, Z and z for pause on and off. The trace outlives a check, so tests clear it
// between steps. Layers belong to a small track manager; items and register hold weak pointers to
// them.
struct test_layer : ktv_layer {
  ktv_wptr<ktv_clip> get_clip() override { return {}; }
  void render_clip() override {}
};

// A track manager whose removal takes the layer out for good, as a track's deletion later does.
struct test_trackmanager : ktv_trackmanager {
  // Publishes itself as the global track manager for its lifetime. The destructor sets the global
  // to null without restoring a former one, so two must not overlap.
  test_trackmanager() { g_trackmanager = this; }
  ~test_trackmanager() override { g_trackmanager = nullptr; }
  int get_track_count() override { return 1; }
  ktv_wptr<ktv_track> get_track(int) override { return {}; }
  // Finds the layer by address and destroys it with its list entry, which empties the weak
  // pointers to it. It returns right after erase, because the iterator is no longer valid. False
  // means the layer is not in the list.
  bool remove_layer(const ktv_wptr<ktv_layer>& layer) override {
    for (auto it = layers.begin(); it != layers.end(); ++it) {
      if (it->get() == layer.raw()) {
        layers.erase(it);
        return true;
      }
    }
    return false;
  }
  // The list keeps ownership; the caller gets a weak pointer that empties when remove_layer drops
  // the layer.
  ktv_wptr<ktv_layer> add() {
    layers.push_back(std::make_unique<test_layer>());
    return ktv_wptr<ktv_layer>(layers.back().get());
  }
  std::vector<std::unique_ptr<test_layer>> layers;
};

using grid_test = playlist_test;

// What a cell holds in a scenario: a recording item, one that is always skipped, one skipped in
// rehearsal, or a trigger waiting for its clip's end ("manual, end clip" with a clip on a layer).
enum cell_kind { item, skip_always, skip_rehearsal, end_clip_trigger, end_clip_trigger_without_layer };
// The column comes first, as in the trace: {0, 3, item} shows up as "A 0.3" when row 3 plays.
struct cell {
  int column, row;
  cell_kind kind;
};

// Columns are worked through one after another, each with its action first and then its exits from
// the nearest row upwards. In the second scenario column 0 gives A 0.3, P 0.2, P 0.0 (row 1 is
// empty and leaves nothing) before column 1 gives A 1.3, P 1.1.
TEST_F(grid_test, playing_a_row_runs_actions_then_cue_exits_nearest_first) {
  test_trackmanager tracks;
  const struct {
    const char* name;
    std::vector<cell> cells;
    int current_cue;
    // `defer` is handed to play_func: with true a row may wait for a running end-clip trigger
    // above it, with false it plays at once.
    bool rehearsal, defer;
    const char* expected;
    // One row further after playing. It stays the same on the last row, when the row was deferred,
    // and when there is no current cue.
    int cue_after;
  } scenarios[] = {
      {"row 0 plays its actions only", {{0, 0, item}, {1, 0, item}}, 0, false, true, "A 0.0, A 1.0", 1},
      {"row 3: action, then exits of rows 2, 1, 0 per column",
       {{0, 0, item}, {0, 2, item}, {0, 3, item}, {1, 1, item}, {1, 3, item}},
       3,
       false,
       true,
       "A 0.3, P 0.2, P 0.0, A 1.3, P 1.1",
       4},
      {"the last row plays and stays current", {{0, 7, item}, {0, 6, item}}, 7, false, true, "A 0.7, P 0.6", 7},
      {"an always-skipped item gets neither action nor exit",
       {{0, 1, skip_always}, {0, 2, skip_always}, {0, 0, item}},
       2,
       false,
       true,
       "P 0.0",
       3},
      {"a rehearsal skip holds only in rehearsal",
       {{0, 1, skip_rehearsal}, {0, 0, item}},
       2,
       false,
       true,
       "P 0.1, P 0.0",
       3},
      {"... and in rehearsal it is skipped", {{0, 1, skip_rehearsal}, {0, 0, item}}, 2, true, true, "P 0.0", 3},
      {"a running end-clip trigger above defers the row",
       {{0, 2, item}, {1, 1, end_clip_trigger}},
       2,
       false,
       true,
       "E 1.1",
       2},
      {"only the first column's trigger waits",
       {{0, 1, end_clip_trigger}, {1, 1, end_clip_trigger}},
       2,
       false,
       true,
       "E 0.1",
       2},
      {"without deferral the row plays at once",
       {{0, 2, item}, {1, 1, end_clip_trigger}},
       2,
       false,
       false,
       "A 0.2, P 1.1",
       3},
      {"a trigger without a layer does not wait",
       {{0, 2, item}, {0, 1, end_clip_trigger_without_layer}},
       2,
       false,
       true,
       "A 0.2, P 0.1",
       3},
      {"a cue outside the grid plays nothing", {{0, 0, item}}, -33, false, true, "", -33},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    // Each scenario gets its own playlist, so neither items nor the rehearsal mode carry over to
    // the next.
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    playlist.set_rehearsal_mode(s.rehearsal);
    for (const cell& c : s.cells) {
      if (c.kind == end_clip_trigger || c.kind == end_clip_trigger_without_layer) {
        fake_trigger* t = put_trigger(grid, c.column, c.row);
        t->mode = "manual, end clip";
        // The mode alone does not make a row wait; the trigger also needs a layer, which the
        // second kind is left without.
        if (c.kind == end_clip_trigger) t->layer = tracks.add();
      } else {
        recording_item* i = put(grid, c.column, c.row);
        i->action_skip_always = c.kind == skip_always;
        i->action_skip_in_rehearsal = c.kind == skip_rehearsal;
      }
    }
    // The value -33 means "no current cue". set_current_cue clamps its argument (-7 becomes 0), so
    // this state cannot be set directly and is reached through a grid of one row instead.
    if (s.current_cue == -33) {
      grid.release_contents();
      grid.resize(1, 1);  // a grid of one row has no current cue after going to the start
      call_trace().clear();
    } else {
      // False as the second argument is used where a test just places the cue; the row is not
      // played by it, as the trace holds only what play_func adds.
      grid.set_current_cue(s.current_cue, false);
    }
    log_capture log;
    grid.play_func(s.defer);
    EXPECT_EQ(trace(), s.expected);
    EXPECT_EQ(grid.get_current_cue(), s.cue_after);
    if (s.current_cue == -33) EXPECT_TRUE(log.contains("warn, jump outside playlist range -33"));
    call_trace().clear();
  }
}

TEST_F(grid_test, a_cue_loads_with_nobody_to_ask) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  recording_item* item = put(grid, 0, 2);
  grid.set_current_cue(2, false);
  grid.play_func(false);
  EXPECT_TRUE(item->unattended) << "a missing file of a cue is logged, no folder is asked for";
  // The unattended state ends with play_func, so it does not spread to loads made afterwards.
  EXPECT_FALSE(ktv_unattended_load_scope::active());
}

TEST_F(grid_test, current_cue_moves_clamped_and_selection_follows_the_show) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  EXPECT_EQ(grid.get_current_cue(), 0);
  EXPECT_EQ(grid.get_current_item().raw(), grid.get_item({0, 0}).raw()) << "cell 0,0 is selected at the start";
  // The grid has 8 rows, so 10000 is brought down to row 7 and -7 up to row 0, while 3 is taken as
  // it is.
  for (const auto& [row, expected] : std::vector<std::pair<int, int>>{{-7, 0}, {10000, 7}, {3, 3}}) {
    grid.set_current_cue(row, true);
    EXPECT_EQ(grid.get_current_cue(), expected) << row;
  }
  // The current item in row 3: playing row 4 selects row 4 of its column; from row 1 it stays.
  grid.select_cell({2, 3});
  // Row 3 is selected and row 4 is about to play, so the selection moves along in its own column,
  // 2, and not to the first column.
  grid.set_current_cue(4, false);
  grid.play_func(true);
  EXPECT_EQ(grid.get_current_item()->get_position(), (t_cue_position{2, 4}));
  grid.select_cell({1, 1});
  // This plays row 5, as the play before moved the cue on. A selection in row 1 is away from the
  // show and is left alone.
  grid.play_func(true);
  EXPECT_EQ(grid.get_current_item()->get_position(), (t_cue_position{1, 1}));
  // Auto-follow off: the selection stays.
  config()->set_bool("/windows/misc/playlistgrid", "checkbox_playlist_autofollow", false);
  grid.select_cell({0, 4});
  grid.play_func(true);
  EXPECT_EQ(grid.get_current_item()->get_position(), (t_cue_position{0, 4}));
}

TEST_F(grid_test, resets_pauses_and_jumps_reach_every_item) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  put(grid, 0, 1);
  put(grid, 2, 5);
  grid.set_current_cue(3, false);
  // Going from row 3 to row 2 resets the whole grid, including the item in row 5 that the show had
  // not reached.
  grid.step_prev();
  EXPECT_EQ(trace(), "R 0.1, R 2.5") << "stepping back resets every item that is not empty";
  EXPECT_EQ(grid.get_current_cue(), 2);
  call_trace().clear();
  // Pausing passes through all items before the resume starts, so both Z entries come ahead of the
  // z entries.
  grid.set_paused(true);
  grid.set_paused(false);
  EXPECT_EQ(trace(), "Z 0.1, Z 2.5, z 0.1, z 2.5");
  // A one-row grid has no current cue after going to the start.
  ktv_playlistcontainer small(&playlist);
  small.release_contents();
  small.resize(2, 1);
  EXPECT_FALSE(small.go_to_start());
  EXPECT_EQ(small.get_current_cue(), -33);
  // From the state without a current cue a step leads to row 0; -33 is not counted up to -32.
  small.step_next();
  EXPECT_EQ(small.get_current_cue(), 0);
}

TEST_F(grid_test, cue_names_find_by_prefix_and_reindex_numbers_only) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  const char* comments[] = {"10", "1", "3.1", "Intro", "", "x5", "2.", "7"};
  for (int r = 0; r < 8; ++r) grid.get_cue_comment_cell(r)->set_text(wxString::FromUTF8(comments[r]));
  EXPECT_EQ(grid.find_cue_row("1"), 0) << "a prefix: \"1\" finds \"10\" first";
  EXPECT_EQ(grid.find_cue_row("Intro"), 3);
  EXPECT_EQ(grid.find_cue_row("nothing"), -33);
  // The empty text is a prefix of any comment, so the first row matches.
  EXPECT_EQ(grid.find_cue_row(""), 0);
  EXPECT_TRUE(grid.go_to_cue("1", false));
  // The search stops at "10" in row 0, so row 1 becomes current, although row 1 is the one named
  // exactly "1".
  EXPECT_EQ(grid.get_current_cue(), 1) << "the row below the match becomes current";
  EXPECT_FALSE(grid.go_to_cue("nothing", false));
  // A numeric comment is replaced by its row number counted from 1, whatever it said: "3.1" in row
  // 2 becomes "3" and "2." in row 6 becomes "7". Texts such as "Intro" and "x5" and the empty
  // comment stay, but their rows still count.
  grid.reindex_cues();
  const char* after[] = {"1", "2", "3", "Intro", "", "x5", "7", "8"};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(grid.get_cue_comment_text(r).utf8_string(), after[r]) << r;
  EXPECT_EQ(grid.get_row_title(-1), "-");
  // Row 4 is the one whose comment is empty, so its title has to come from an item.
  fake_trigger* t = put_trigger(grid, 1, 4);
  t->set_text("clip.mp4");
  EXPECT_EQ(grid.get_row_title(4), "clip.mp4") << "an empty comment shows the row's first trigger";
}

TEST_F(grid_test, running_time_looks_at_every_column) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  EXPECT_EQ(grid.get_running_ms(), 0) << "at cue 0 without running triggers";
  // The current cue points at the next row to play. With the cue at 2 the row last played is 1,
  // and this item lies there.
  recording_item* late = put(grid, 2, 1);
  late->remaining_ms = 4000;
  grid.set_current_cue(2, false);
  EXPECT_EQ(grid.get_running_ms(), 4000) << "a clip in column 2 with column 0 empty still runs";
  // At cue 0 the register answers: its first item's remaining time.
  test_trackmanager tracks;
  fake_trigger* t = put_trigger(grid, 1, 6);
  t->remaining_ms = 1500;
  // No row lies above cue 0, so the item in row 1 with its 4000 ms is not asked. The trigger in
  // row 6 is reached through the register alone and gives 1500.
  grid.set_current_cue(0, false);
  grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(t), tracks.add());
  EXPECT_EQ(grid.get_running_ms(), 1500);
}

TEST_F(grid_test, the_running_trigger_register_and_clearing_a_column) {
  test_trackmanager tracks;
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  fake_trigger* a = put_trigger(grid, 1, 0);
  fake_trigger* b = put_trigger(grid, 1, 3);
  fake_trigger* gone = put_trigger(grid, 1, 4);
  a->layer = tracks.add();
  b->layer = tracks.add();
  gone->layer = tracks.add();
  // The register is kept by column: the three triggers are listed under 1 and column 0 stays
  // empty.
  for (fake_trigger* t : {a, b, gone}) grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(t), t->layer);
  EXPECT_EQ(grid.get_running_triggers(1).size(), 3u);
  EXPECT_TRUE(grid.get_running_triggers(0).empty());
  // A layer removed elsewhere while its trigger runs: the trigger's weak pointer is empty now.
  tracks.remove_layer(gone->layer);
  EXPECT_FALSE(gone->layer) << "the layer's weak pointer emptied itself";
  // Removes the layers of `a` and `b` from the track manager and returns true because there was
  // something to remove. The second call further down finds just the trigger without a layer and
  // returns false.
  EXPECT_TRUE(grid.clear_column_clips(1));
  EXPECT_TRUE(tracks.layers.empty());
  const auto left = grid.get_running_triggers(1);
  ASSERT_EQ(left.size(), 1u) << "a trigger whose layer is gone stays registered";
  EXPECT_EQ(left.begin()->raw(), gone);
  EXPECT_FALSE(grid.clear_column_clips(1));
  // Registering with an empty layer is the way to take a trigger out of the register.
  grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(gone), {});
  EXPECT_TRUE(grid.get_running_triggers(1).empty());
  // Resetting all items empties the register.
  a->layer = tracks.add();
  grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(a), a->layer);
  grid.reset_all_items();
  EXPECT_TRUE(grid.get_running_triggers(1).empty());
}

TEST_F(grid_test, items_belong_to_their_grid_and_another_grid_never_frees_them) {
  ktv_playlist playlist;
  ktv_playlistcontainer& first = *playlist.active_grid();
  recording_item* kept = put(first, 1, 2);
  first.select_item(ktv_wptr<ktv_playlistitem>(kept));
  // A weak pointer serves as witness here: it would turn empty if the second grid freed an item of
  // the first.
  const ktv_wptr<ktv_playlistitem> cell = first.get_item({1, 2});
  // A second grid, as a loaded file with two grids makes one, and its own reset.
  ktv_playlistcontainer* second = playlist.add_container();
  put(*second, 0, 0);
  second->release_contents();
  second->resize(2, 2);
  ASSERT_TRUE(cell) << "the first grid's item lives on";
  EXPECT_EQ(cell.raw(), kept);
  EXPECT_TRUE(first.is_selected(kept));
  // Playing walks through the cells of the first grid once more, after the other grid has been
  // released and rebuilt.
  first.play_func(false);
  // Replacing an item keeps the old one for undo; releasing the grid empties every weak pointer.
  const ktv_wptr<ktv_playlistitem> replaced = first.get_item({1, 2});
  first.create_item({1, 2}, PLAYLISTITEM_NONE);
  EXPECT_TRUE(replaced) << "the replaced item stays in the grid's registry";
  first.release_contents();
  EXPECT_FALSE(replaced);
  // The count covers replaced items too, so zero shows that releasing drops them together with the
  // items in the cells.
  EXPECT_EQ(first.owned_item_count(), 0u);
}

TEST_F(grid_test, growing_keeps_comments_running_clips_and_the_current_cue) {
  test_trackmanager tracks;
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.get_cue_comment_cell(2)->set_text("Intro");
  fake_trigger* t = put_trigger(grid, 0, 1);
  t->layer = tracks.add();
  grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(t), t->layer);
  grid.set_current_cue(3, false);
  // Grows the grid in place from 8 rows to 12. The item, its layer and its register entry must be
  // the same ones as before, since a clip may be running.
  grid.resize(5, 12);
  EXPECT_EQ(grid.get_grid_size(), (t_cue_position{5, 12}));
  EXPECT_EQ(grid.get_cue_comment_text(2), "Intro");
  // A new row gets its number as comment, counted from 1, so row 11 reads "12".
  EXPECT_EQ(grid.get_cue_comment_text(11), "12");
  EXPECT_EQ(grid.get_current_cue(), 3);
  EXPECT_EQ(grid.get_running_triggers(0).size(), 1u);
  EXPECT_EQ(tracks.layers.size(), 1u);
  // A new cell holds a real item of the type for "nothing". Outside the grid there is no item, and
  // the pointer itself is empty, as column 5 shows below.
  EXPECT_TRUE(grid.get_item({4, 11}));
  EXPECT_EQ(grid.get_item({4, 11})->type, PLAYLISTITEM_NONE);
  EXPECT_FALSE(grid.get_item({5, 0}));
}

TEST_F(grid_test, a_time_code_cue_fires_once_and_plays_its_own_tab) {
  ktv_playlist playlist;
  ktv_playlistcontainer& shown = *playlist.active_grid();
  ktv_playlistcontainer& other = *playlist.add_container();
  other.get_cue_comment_cell(3)->set_text("00:01:00:00");
  put(other, 0, 3);
  // A decoy: if the shown tab played instead, this item would leave "A 1.3" in the trace.
  put(shown, 1, 3);
  shown.set_current_cue(3, false);
  // Not a valid time code, so it compares lower than a valid one and sets no lower bound.
  const std::string none = "XX:XX:XX:XX";
  EXPECT_FALSE(other.check_timecode_cues("00:00:59:29", none));
  // The time need not be hit exactly. Five frames past the cue's 00:01:00:00 still count, which
  // matters when a frame is missed.
  EXPECT_TRUE(other.check_timecode_cues("00:01:00:05", none));
  EXPECT_EQ(other.get_current_cue(), 3);
  // The check makes the row current and marks it; the playing itself happens in update, so the
  // trace is read after it.
  playlist.update();
  EXPECT_EQ(trace(), "A 0.3") << "the grid that holds the time code plays, not the shown tab";
  EXPECT_EQ(other.get_current_cue(), 4);
  call_trace().clear();
  other.set_current_cue(3, false);
  // True says that the time lies in the range of a cue, not that it fires. This one has fired
  // already, so the update plays nothing.
  EXPECT_TRUE(other.check_timecode_cues("00:01:01:00", none));
  playlist.update();
  EXPECT_EQ(trace(), "") << "a fired time code does not fire again";
  // Going to the start arms the fired time codes again.
  other.go_to_start();
  EXPECT_TRUE(other.check_timecode_cues("00:01:02:00", none));
  EXPECT_EQ(other.get_current_cue(), 3) << "after going to the start it fires again";
  // The locate text bounds the range from below.
  other.go_to_start();
  // The cue at 00:01:00:00 lies before the locate time 00:01:01:00, so it is passed over although
  // the clock is already beyond it.
  EXPECT_FALSE(other.check_timecode_cues("00:01:02:00", "00:01:01:00"));
}

// The upper limits are 99 hours, 59 minutes, 59 seconds and 39 frames. Each part needs exactly two
// digits with a colon between the parts, so "0:00:00:00" and "00-00-00-00" both fail.
TEST(timecode_text, only_hours_minutes_seconds_and_frames_of_two_digits_are_time_codes) {
  const std::pair<const char*, bool> cases[] = {
      {"00:00:00:00", true},  {"99:59:59:39", true},  {"12:34:56:29", true}, {"00:60:00:00", false},
      {"00:00:60:00", false}, {"00:00:00:40", false}, {"0:00:00:00", false}, {"00:00:00:000", false},
      {"00-00-00-00", false}, {"0a:00:00:00", false}, {"", false},           {"Intro", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(timecode_text_is_valid(text), valid) << text;
  // The seconds weigh more than the frames, so one second is later than ten frames. The result is
  // -1, 0 or 1.
  EXPECT_EQ(timecode_text_compare("00:00:01:00", "00:00:00:10"), 1);
  EXPECT_EQ(timecode_text_compare("00:00:01:00", "00:00:01:00"), 0);
  EXPECT_EQ(timecode_text_compare("XX:XX:XX:XX", "00:00:01:00"), -1) << "an invalid first text is the lower";
  EXPECT_EQ(timecode_text_compare("00:00:01:00", "XX:XX:XX:XX"), 1);
}

TEST_F(grid_test, textures_for_the_most_triggers_of_one_size_started_together) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  for (auto [c, r, w, h] :
       std::vector<std::array<int, 4>>{{0, 0, 640, 360}, {1, 0, 640, 360}, {0, 2, 640, 480}, {2, 5, 1920, 1080}}) {
    fake_trigger* t = put_trigger(grid, c, r);
    // Marks the trigger as having a preload; one without it is left out of the count.
    t->preload = 1;
    t->width = w;
    t->height = h;
  }
  put_trigger(grid, 2, 6)->width = 320;  // no preload: counts for nothing
  log_capture log;
  // Textures are counted for triggers that start in the same row. The two of 640 x 360 in row 0
  // need two textures; the other sizes occur once.
  grid.prepare_play_func();
  const auto& requests = grid.last_texture_requests();
  // Three different sizes with two requests each.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].width, 640);
  // In whole numbers: 360 + 16 is 376, divided by 16 gives 23, times 6 gives 138 rows. The
  // division must come before the multiplication to round down to whole blocks.
  EXPECT_EQ(requests[0].height, (360 + 16) / 16 * 6);
  EXPECT_EQ(requests[0].format, 0x80E1u);
  EXPECT_EQ(requests[1].height, 360);
  EXPECT_EQ(requests[1].format, 0x8058u);
  // Each size takes two entries, so index 4 is the first request of the third size.
  EXPECT_EQ(requests[4].width, 1920);
  EXPECT_TRUE(log.contains("will create 2 textures of size 640/360"));
}

}  // namespace
}  // namespace ktv::test
