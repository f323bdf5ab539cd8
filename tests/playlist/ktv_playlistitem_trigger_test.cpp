// The Clip Trigger on a real grid, a real track manager and real preload clips that an editor stand-in
// hands out by number: placing with fade-in and play mode, the end conditions by mode and medium, the
// start delay, cue exits with and without a later trigger, the "manual, end clip" wait, conditions of
// an older clip, a trigger that left its cell, the running cue removed, rehearsal key times, pause,
// remaining time, XML, undo and the editor's checks.

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_undoable.h"
#include "editor/ktv_editor.h"
#include "playlist/items/ktv_playlistitem_cond_time.h"
#include "playlist/items/ktv_playlistitem_fade.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/trigger_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

// 10 frames of 100 ms: a still picture, or the same as a video.
class second_media : public sized_media {
 public:
  explicit second_media(t_media_type kind = MEDIA_TYPE_PICTURE) : sized_media(8, 8), kind_(kind) {
    open_media(8, 8, 10, 100, false);
  }
  t_media_type get_type() const override { return kind_; }
  std::string get_display_name() override { return "second.png"; }

 private:
  t_media_type kind_;
};

std::vector<std::string> condition_texts(ktv_widget* w) {
  std::vector<std::string> texts;
  if (w && w->conditions) {
    for (const t_widget_condition& c : *w->conditions) texts.push_back(c.text);
  }
  return texts;
}

int32_t condition_id(ktv_widget* w, int kind) {
  if (w && w->conditions) {
    for (const t_widget_condition& c : *w->conditions) {
      if (c.id % 100 == kind) return c.id;
    }
  }
  return -1;
}

void fire(ktv_playlistitem_trigger& item, int32_t id) {
  item.on_child_event({static_cast<float>(id), 0, 0, t_widget_event_kind::CONDITION_FIRED});
}

class trigger_test : public trigger_grid_test {
 protected:
  trigger_test() : trigger_grid_test(6, 1000) {}  // one track of four layers
  // A preload with media at place index (number index + 1); the places below stay empty.
  ktv_preloadclip& add_preload(unsigned index, ktv_cached_media* media = nullptr) {
    if (editor_->places.size() <= index) editor_->places.resize(index + 1);
    editor_->places[index] = std::make_unique<ktv_preloadclip>(index);
    editor_->places[index]->set_media(media ? media : &picture_, true);
    return *editor_->places[index];
  }
  ktv_playlistitem_trigger& trigger_at(int column, int row) {
    auto* item = dynamic_cast<ktv_playlistitem_trigger*>(grid().create_item({column, row}, PLAYLISTITEM_TRIGGER).raw());
    EXPECT_NE(item, nullptr);
    return *item;
  }
  // Plays the row (the current cue becomes row + 1).
  void play_row(int row) {
    grid().set_current_cue(row, false);
    grid().play_func(false);
  }
  // The track deletes the layers it took out, as its next pass does.
  void flush_layers() {
    while (track(0).deletion_queue_size() > 0) track(0).flush_deleted_layers();
    g_widgetregistry->delete_pending();
  }
  int shown_layers() {
    int n = 0;
    for (const ktv_wptr<ktv_layer>& l : track(0).layer_slots) n += l ? 1 : 0;
    return n;
  }

  second_media picture_;
  second_media video_{MEDIA_TYPE_FFMPEG};
};

TEST_F(trigger_test, the_factory_makes_the_item_with_its_defaults) {
  ktv_playlistitem_trigger& item = trigger_at(1, 3);
  EXPECT_EQ(item.type, PLAYLISTITEM_TRIGGER);
  EXPECT_EQ(item.PreloadIndex, 4);
  EXPECT_EQ(item.ClipPlayMode, "oneshot");
  EXPECT_EQ(item.ClipTriggerMode.text(), "manual");
  EXPECT_TRUE(item.ClearOnEnd);
  EXPECT_EQ(item.layer_items.size(), 5u);  // "First Free" and four layers
  EXPECT_EQ(item.track_items.size(), 2u);
  EXPECT_EQ(item.playmode_items.size(), 6u);
  EXPECT_TRUE(g_playlistitem_triggers().count(&item));
  EXPECT_EQ(item.get_title(), "Trigger Clip");
}

// Placing: the conditions registered on the clip by trigger mode, medium, row and settings. A video
// played once with "Clear on end" fades out and clears at its end also in the manual modes with a
// row below, so its last frame never stays on the output; a still picture, a looping clip or one
// without "Clear on end" waits there for a later cue of the column.
TEST_F(trigger_test, placing_registers_the_end_conditions_of_its_mode_and_medium) {
  struct row {
    const char* mode;
    bool video;
    int cue;  // 5 is the last row
    int repeat, fade_out;
    bool clear;
    const char* play;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> video_end_500{"(progress_as_ms)>=(end_as_ms- one_frame_in_ms*2)-500",
                                               "(progress_as_ms)>=(end_as_ms- one_frame_in_ms*2)"};
  const row rows[] = {
      {"default",
       true,
       0,
       0,
       1000,
       true,
       "oneshot",
       {"(progress_as_ms)>=(end_as_ms*1- one_frame_in_ms*2)-1000",
        "(progress_as_ms)>=(end_as_ms*1- one_frame_in_ms*2)"}},
      {"manual",
       false,
       5,
       0,
       500,
       true,
       "oneshot",
       {"(progress_as_ms)>=(end_as_ms)-500", "(progress_as_ms)>=(end_as_ms)"}},
      {"manual", false, 0, 0, 500, true, "oneshot", {}},
      {"manual", true, 0, 0, 500, true, "oneshot", video_end_500},
      {"manual, end clip", true, 2, 0, 500, true, "oneshot", video_end_500},
      {"manual", true, 0, 0, 500, false, "oneshot", {}},
      {"manual", true, 0, 0, 500, true, "loop", {}},
      {"auto", true, 1, 2, 0, false, "loop", {"(progress_as_ms)>=(end_as_ms*3- one_frame_in_ms*2)-0"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.mode) + " row " + std::to_string(r.cue) + " " + r.play + (r.clear ? " clear" : ""));
    add_preload(0, r.video ? &video_ : &picture_);
    ktv_playlistitem_trigger& item = trigger_at(0, r.cue);
    item.PreloadIndex = 1;
    item.ClipTriggerMode = t_clip_trigger_setting::of_text(r.mode);
    item.RepeatPlayback = r.repeat;
    item.FadeOutTime = r.fade_out;
    item.ClearOnEnd = r.clear;
    item.ClipPlayMode = r.play;
    item.perform_trigger();
    ASSERT_TRUE(item.get_placed_layer());
    EXPECT_EQ(condition_texts(item.get_layer_clip().raw()), r.expected);
    EXPECT_EQ(grid().get_running_triggers(0).count(ktv_wptr<ktv_playlistitem>(&item)), 1u);
    grid().clear_column_clips(0);
  }
}

TEST_F(trigger_test, placing_fades_the_layer_in_and_gives_the_clip_its_play_mode) {
  add_preload(0).set_layer_opacity(0.8f);
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.FadeInTime = 400;
  item.ClipPlayMode = "stop";
  item.action();
  ktv_layer* layer = item.get_placed_layer().raw();
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(layer->opacity_slider.animation);
  const t_widget_animation& fade = *layer->opacity_slider.animation;
  EXPECT_EQ(fade.type, 3);
  EXPECT_DOUBLE_EQ(fade.start_value, 0);
  EXPECT_DOUBLE_EQ(fade.duration, 400);
  EXPECT_NEAR(fade.param, 0.8, 1e-6);
  EXPECT_EQ(item.get_layer_clip()->get_playmode_name(), "stop");
  EXPECT_TRUE(item.get_layer_clip()->is_speed_zero());
}

TEST_F(trigger_test, a_missing_preload_or_one_without_media_places_nothing) {
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.PreloadIndex = 3;
  {
    log_capture log;
    item.action();
    EXPECT_TRUE(log.errors().empty() && log.notices().empty()) << "nothing is reported";
  }
  EXPECT_FALSE(item.get_placed_layer());
  EXPECT_EQ(item.get_remaining_ms(), 0);
  editor_->places.resize(3);
  editor_->places[2] = std::make_unique<ktv_preloadclip>(2);  // no media
  item.action();
  EXPECT_FALSE(item.get_placed_layer());
  // Text mode without a media cache to make the text medium: nothing placed, nothing reported.
  item.PreloadTriggerTextOrMedia = "text";
  {
    log_capture log;
    item.action();
    EXPECT_TRUE(log.errors().empty() && log.notices().empty());
  }
  EXPECT_FALSE(item.get_placed_layer());
  EXPECT_EQ(item.get_preload_index(), 0);
  EXPECT_EQ(shown_layers(), 0);
}

TEST_F(trigger_test, a_start_delay_waits_for_the_frame_clock_and_shows_in_the_remaining_time) {
  add_preload(0);
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.StartDelay = 2000;
  // One pass of the preload plus the delay.
  EXPECT_EQ(item.get_remaining_ms(), static_cast<int32_t>(editor_->places[0]->get_length_ms_at_speed() + 2000));
  item.action();
  EXPECT_FALSE(item.get_placed_layer());
  EXPECT_TRUE(item.has_content());
  frame_clock_set(3000);
  g_widgetregistry->update_widgets();
  EXPECT_FALSE(item.get_placed_layer()) << "the clock has not passed the delay";
  frame_clock_set(3001);
  g_widgetregistry->update_widgets();
  EXPECT_TRUE(item.get_placed_layer());
  EXPECT_FALSE(item.has_content());
}

// Only a condition that fired acts as one: a child's press, release or IO value under the start
// condition's number leaves the delayed start waiting.
TEST_F(trigger_test, a_child_event_under_a_condition_number_is_no_condition) {
  add_preload(0);
  struct row {
    const char* name;
    std::function<void(ktv_button&)> act;
    bool placed;
  };
  const row rows[] = {
      {"a press",
       [](ktv_button& b) {
         b.on_mouse({0, 0, POINTER_PRESS, 0});
       },
       false},
      {"a release",
       [](ktv_button& b) {
         b.on_mouse({0, 0, POINTER_RELEASE, 0});
       },
       false},
      {"1 from IO", [](ktv_button& b) { b.setValue(1); }, false},
      {"0 from IO", [](ktv_button& b) { b.setValue(0); }, false},
      {"the condition itself",
       [](ktv_button&) {
         frame_clock_set(3001);
         g_widgetregistry->update_widgets();
       },
       true},
  };
  for (const row& r : rows) {
    frame_clock_set(1000);
    ktv_playlistitem_trigger& item = trigger_at(0, 0);
    item.StartDelay = 2000;
    item.action();
    const int32_t id = condition_id(&item, TRIGGER_COND_START);
    ASSERT_GT(id, 0) << r.name;
    ktv_button child;
    child.set_parent(ktv_wptr<ktv_widget>(&item), id);
    r.act(child);
    EXPECT_EQ(static_cast<bool>(item.get_placed_layer()), r.placed) << r.name;
    item.clear_conditions();
  }
}

// A later trigger of the column below keeps the clip running; its own row (or no trigger below)
// fades and clears it.
TEST_F(trigger_test, cue_exits_leave_the_clip_to_a_later_trigger_and_else_fade_and_clear_it) {
  add_preload(0);
  ktv_playlistitem_trigger& first = trigger_at(0, 0);
  ktv_playlistitem_trigger& later = trigger_at(0, 3);
  first.PreloadIndex = later.PreloadIndex = 1;
  first.FadeOutTime = 300;
  play_row(0);
  ktv_layer* layer = first.get_placed_layer().raw();
  ASSERT_NE(layer, nullptr);
  play_row(1);
  play_row(2);
  EXPECT_TRUE(condition_texts(first.get_layer_clip().raw()).empty());
  EXPECT_FALSE(layer->opacity_slider.animation && layer->opacity_slider.animation->param == 0 &&
               layer->opacity_slider.animation->duration == 300);
  play_row(3);
  ASSERT_TRUE(layer->opacity_slider.animation);
  EXPECT_DOUBLE_EQ(layer->opacity_slider.animation->duration, 300);
  EXPECT_DOUBLE_EQ(layer->opacity_slider.animation->param, 0);
  EXPECT_EQ(condition_texts(layer->get_clip().raw()), std::vector<std::string>{"millis > 1300"});
  frame_clock_set(1301);
  g_widgetregistry->update_widgets();
  flush_layers();
  EXPECT_FALSE(first.get_placed_layer()) << "cleared when the fade-out ended";
  EXPECT_TRUE(later.get_placed_layer());
}

// A time condition below that jumps back to the trigger's row or above ends the search for a later
// trigger: the clip is faded as though none came.
TEST_F(trigger_test, a_condition_jumping_back_ends_the_search_for_a_later_trigger) {
  add_preload(0);
  // Row 1's Time Condition goes forward 3 rows (to row 4) or back 1 row (to the trigger's row 0).
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "back to row 0" : "forward to row 4");
    ktv_playlistitem_trigger& first = trigger_at(0, 0);
    auto* condition =
        dynamic_cast<ktv_playlistitem_cond_time*>(grid().create_item({0, 1}, PLAYLISTITEM_COND_TIME).raw());
    ASSERT_NE(condition, nullptr);
    condition->jump_direction = g_jump_direction_choices()[back ? 0 : 1];
    condition->jump_amount = back ? 1 : 3;
    ktv_playlistitem_trigger& later = trigger_at(0, 3);
    first.PreloadIndex = later.PreloadIndex = 1;
    play_row(0);
    play_row(1);
    EXPECT_EQ(condition_texts(first.get_layer_clip().raw()).size(), back ? 1u : 0u)
        << "the clear after the fade-out is registered only when the search ended";
    grid().clear_column_clips(0);
  }
}

TEST_F(trigger_test, manual_end_clip_waits_for_the_clip_end_before_the_next_row_plays) {
  add_preload(0);
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.PreloadIndex = 1;
  item.ClipTriggerMode = t_clip_trigger_setting::of_text("manual, end clip");
  play_row(0);
  ASSERT_TRUE(item.get_placed_layer());
  grid().play_func(true);
  EXPECT_EQ(grid().get_current_cue(), 1) << "the row waits";
  ktv_clip* clip = item.get_layer_clip().raw();
  EXPECT_EQ(condition_texts(clip), std::vector<std::string>{"(position_as_ms)>=(end_as_ms - 1000)"});
  item.FadeOutTime = 0;
  clip->clear_conditions();
  item.add_clip_end_condition();
  EXPECT_EQ(condition_texts(clip), std::vector<std::string>{"(position_as_ms)>=(end_as_ms - one_frame_in_ms*2)"});
  // One wait per item: more Play presses while it waits add nothing, so the clip's end plays one row.
  grid().play_func(true);
  grid().play_func(true);
  EXPECT_EQ(condition_texts(clip).size(), 1u);
  fire(item, condition_id(clip, TRIGGER_COND_NEXT_CUE));
  EXPECT_EQ(grid().get_current_cue(), 2) << "the waiting row played";
  g_widgetregistry->update_widgets();
  EXPECT_EQ(grid().get_current_cue(), 2) << "and no other";
}

// A trigger that left its cell while its clip plays keeps its undo record and does nothing else: no
// waiting row, no next cue in "auto" mode, and its clip's end neither fades nor clears the clip
// (which the column's later cues still reach through the running register). A go to start clears
// it with the others; an undo puts the item back, and its clip's end acts again.
TEST_F(trigger_test, a_trigger_that_left_its_cell_does_nothing_but_keep_its_undo_record) {
  add_preload(0, &video_);
  playlistitem_register_class(PLAYLISTITEM_FADE, [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
    return new ktv_playlistitem_fade(g, p);
  });
  const struct {
    const char* mode;
    bool convert;  // converted to a Clip Fade by the cell menu, else another item made in the cell
  } rows[] = {{"auto", false}, {"manual, end clip", false}, {"default", true}, {"manual", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    playlist_.reset();
    playlist_ = std::make_unique<ktv_playlist>();
    ktv_playlistitem_trigger& item = trigger_at(0, 0);
    item.PreloadIndex = 1;
    item.ClipTriggerMode = t_clip_trigger_setting::of_text(r.mode);
    item.ClipPlayMode = "oneshot";
    item.ClearOnEnd = true;
    play_row(0);
    ktv_clip* clip = item.get_layer_clip().raw();
    ASSERT_NE(clip, nullptr);
    const ktv_wptr<ktv_layer> layer = item.get_placed_layer();
    if (std::string(r.mode) == "manual, end clip") grid().play_func(true);
    ASSERT_GT(condition_id(clip, TRIGGER_COND_CLEAR), 0) << "a oneshot clip clears itself at its end";
    const ktv_playlistcontainer_state before = grid().get_state();
    if (r.convert) {
      grid().select_cell({0, 0});
      grid().convert_selected_cells(PLAYLISTITEM_FADE);
    } else {
      grid().create_item({0, 0}, PLAYLISTITEM_NONE);
    }
    layer->opacity_slider.animation.reset();
    const int32_t scheduled = playlist_->scheduled_play_frame();
    for (const t_trigger_condition kind : {TRIGGER_COND_NEXT_CUE, TRIGGER_COND_CLIP_END, TRIGGER_COND_CLEAR}) {
      if (const int32_t id = condition_id(clip, kind); id > 0) fire(item, id);
    }
    ++g_frame_counter;
    playlist_->update();
    flush_layers();
    EXPECT_EQ(grid().get_current_cue(), 1) << "no row played";
    EXPECT_EQ(playlist_->scheduled_play_frame(), scheduled);
    ASSERT_TRUE(layer) << "its clip stays on stage";
    EXPECT_FALSE(layer->opacity_slider.animation) << "and is not faded";
    EXPECT_EQ(grid().get_running_triggers(0).count(ktv_wptr<ktv_playlistitem>(&item)), 1u)
        << "the column's later cues still reach it";
    // Back in its cell by an undo, the item acts on its clip's end again.
    grid().set_state(before);
    ASSERT_EQ(grid().get_item({0, 0}).raw(), &item);
    fire(item, condition_id(clip, TRIGGER_COND_CLIP_END));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->opacity_slider.animation) << "it fades its clip out";
    grid().create_item({0, 0}, PLAYLISTITEM_NONE);
    grid().go_to_start();
    flush_layers();
    EXPECT_FALSE(layer) << "a go to start clears its clip";
  }
}

// Removing the running cue (the played row; the last row once played) stops it: its clip leaves the
// stage and the running register, the cue that plays next stays next, and the show reads "stopped"
// (the row above, whose clip has ended, keeps nothing playing). Other rows removed or inserted keep
// the running clip, and the next cue stays the same row of the show.
TEST_F(trigger_test, removing_the_running_cue_stops_it_and_the_next_cue_stays_next) {
  add_preload(0, &video_);
  const struct {
    const char* what;
    int played;  // the row whose trigger runs (row 1's trigger played before it)
    bool insert;
    int row;  // the row removed or inserted
    int current_after;
    bool runs_after;
  } rows[] = {
      {"the running row removed", 2, false, 2, 2, false},      {"the last row, played, removed", 5, false, 5, 4, false},
      {"the row above it removed", 2, false, 1, 2, true},      {"the first row removed", 2, false, 0, 2, true},
      {"the next row removed", 2, false, 3, 3, true},          {"a row inserted above it", 2, true, 0, 4, true},
      {"a row inserted at the next cue", 2, true, 3, 3, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    playlist_.reset();
    playlist_ = std::make_unique<ktv_playlist>();
    ktv_playlistitem_trigger& before = trigger_at(0, 1);
    ktv_playlistitem_trigger& running = trigger_at(0, r.played);
    before.PreloadIndex = running.PreloadIndex = 1;
    before.FadeOutTime = 0;
    play_row(1);
    play_row(r.played);
    frame_clock_set(frame_clock_millis() + 1);
    g_widgetregistry->update_widgets();
    flush_layers();
    ASSERT_FALSE(before.get_placed_layer()) << "the row above was cleared when the running row played";
    const ktv_wptr<ktv_layer> layer = running.get_placed_layer();
    ASSERT_TRUE(layer);

    grid().change_structure({1, r.row}, r.insert, true, false);
    flush_layers();
    EXPECT_EQ(grid().get_current_cue(), r.current_after);
    EXPECT_EQ(bool(layer), r.runs_after);
    EXPECT_EQ(grid().get_running_triggers(0).count(ktv_wptr<ktv_playlistitem>(&running)), r.runs_after ? 1u : 0u);
    std::map<std::string, float> state;
    playlist_->write_osc_state("/ktv/", state);
    EXPECT_EQ(state.at("/ktv/playlist/play_state"), r.runs_after ? 1.0f : 0.0f);
    EXPECT_EQ(state.at("/ktv/playlist/playlistcontainer0/active_cue"), float(r.current_after));
    grid().go_to_start();
    flush_layers();
  }
}

// The same trigger played twice: the first clip's end and clear act on the first clip only.
TEST_F(trigger_test, an_older_clip_conditions_act_on_that_clip_only) {
  add_preload(0);
  ktv_playlistitem_trigger& item = trigger_at(0, 5);
  item.PreloadIndex = 1;
  item.perform_trigger();
  ktv_layer* old_layer = item.get_placed_layer().raw();
  ktv_clip* old_clip = item.get_layer_clip().raw();
  const int32_t old_end = condition_id(old_clip, TRIGGER_COND_CLIP_END);
  const int32_t old_clear = condition_id(old_clip, TRIGGER_COND_CLEAR);
  item.perform_trigger();
  const ktv_wptr<ktv_layer> new_layer = item.get_placed_layer();
  ASSERT_TRUE(new_layer);
  ASSERT_NE(new_layer.raw(), old_layer);
  new_layer->opacity_slider.animation.reset();
  fire(item, old_end);
  EXPECT_FALSE(new_layer->opacity_slider.animation) << "the newer clip keeps its opacity";
  EXPECT_DOUBLE_EQ(old_layer->opacity_slider.animation->param, 0) << "the older clip fades out";
  fire(item, old_clear);
  flush_layers();
  EXPECT_TRUE(new_layer) << "the newer clip stays on stage";
  EXPECT_EQ(shown_layers(), 1);
  fire(item, condition_id(item.get_layer_clip().raw(), TRIGGER_COND_CLEAR));
  flush_layers();
  EXPECT_FALSE(new_layer);
  EXPECT_FALSE(item.get_placed_layer()) << "a removed layer reads as none";
}

TEST_F(trigger_test, auto_mode_plays_the_next_cue_at_the_clip_end) {
  add_preload(0);
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.PreloadIndex = 1;
  item.ClipTriggerMode = t_clip_trigger_setting::of_text("auto");
  play_row(0);
  const int32_t end = condition_id(item.get_layer_clip().raw(), TRIGGER_COND_CLIP_END);
  ASSERT_GT(end, 0);
  fire(item, end);
  ++g_frame_counter;
  playlist_->update();
  EXPECT_EQ(grid().get_current_cue(), 2) << "row 1 played by itself";
}

TEST_F(trigger_test, rehearsal_plays_the_in_out_range_and_clearing_restores_the_key_times) {
  add_preload(0);
  ktv_playlistitem_trigger& item = trigger_at(0, 5);
  item.PreloadIndex = 1;
  item.RehearsalInTime = 200;
  item.RehearsalOutTime = 500;
  playlist_->set_rehearsal_mode(true);
  item.perform_trigger();
  ktv_clip* clip = item.get_layer_clip().raw();
  ASSERT_NE(clip, nullptr);
  EXPECT_NEAR(clip->get_keyin(), 0.2, 0.011);
  EXPECT_NEAR(clip->get_keyout(), 0.5, 0.011);
  EXPECT_FLOAT_EQ(item.get_saved_keyin(), 0);
  EXPECT_FLOAT_EQ(item.get_saved_keyout(), 1);
  item.on_reset();
  EXPECT_FLOAT_EQ(clip->get_keyin(), 0);
  EXPECT_FLOAT_EQ(clip->get_keyout(), 1);
  flush_layers();
  EXPECT_FALSE(item.get_placed_layer());
}

TEST_F(trigger_test, pause_stops_the_clip_and_brings_its_play_mode_back) {
  add_preload(0);
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.PreloadIndex = 1;
  item.ClipPlayMode = "loop";
  item.perform_trigger();
  grid().set_paused(true);
  EXPECT_EQ(item.get_layer_clip()->get_playmode_name(), "stop");
  grid().set_paused(false);
  EXPECT_EQ(item.get_layer_clip()->get_playmode_name(), "loop");
}

TEST_F(trigger_test, xml_round_trip_of_every_attribute) {
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.PreloadTriggerTextOrMedia = "text";
  item.PreloadIndex = 7;
  item.PreloadTitleTextString = "Zeile eins;Zeile zwei \xC3\xA4";
  item.ClipPlayMode = "bounce";
  item.label = "Kommentar";
  item.cell_color = {0.1f, 0.2f, 0.3f, 1};
  item.ClipTriggerMode = t_clip_trigger_setting::of_text("manual, end clip");
  item.RepeatPlayback = 3;
  item.ClearOnEnd = false;
  item.StartDelay = 11;
  item.FadeInTime = 12;
  item.FadeOutTime = 13;
  item.RehearsalInTime = 14;
  item.RehearsalOutTime = 15;
  TiXmlElement root("root");
  item.save_xml(&root);
  const TiXmlElement* saved = root.FirstChildElement("PlaylistItemTrigger");
  ASSERT_NE(saved, nullptr);
  ktv_playlistitem_trigger& copy = trigger_at(1, 1);
  copy.load_xml(saved, 0);
  const t_playlistitem_trigger_data& a = item;
  const t_playlistitem_trigger_data& b = copy;
  EXPECT_EQ(a.PreloadTriggerTextOrMedia, b.PreloadTriggerTextOrMedia);
  EXPECT_EQ(a.PreloadIndex, b.PreloadIndex);
  EXPECT_EQ(a.PreloadIndexString, b.PreloadIndexString);
  EXPECT_EQ(a.PreloadTitleTextString, b.PreloadTitleTextString);
  EXPECT_EQ(a.ClipPlayMode, b.ClipPlayMode);
  EXPECT_EQ(a.ClipTriggerMode.text(), b.ClipTriggerMode.text());
  EXPECT_EQ(a.RepeatPlayback, b.RepeatPlayback);
  EXPECT_EQ(a.ClearOnEnd, b.ClearOnEnd);
  EXPECT_EQ(a.StartDelay, b.StartDelay);
  EXPECT_EQ(a.FadeInTime, b.FadeInTime);
  EXPECT_EQ(a.FadeOutTime, b.FadeOutTime);
  EXPECT_EQ(a.RehearsalInTime, b.RehearsalInTime);
  EXPECT_EQ(a.RehearsalOutTime, b.RehearsalOutTime);
  EXPECT_EQ(copy.label, item.label) << "the base attributes came along";
  EXPECT_EQ(copy.cell_color.g, item.cell_color.g);
}

// The mode is read once from its text, and each text goes back into the file as it was read, also
// one that names no mode (the modes compare exactly).
TEST_F(trigger_test, the_trigger_mode_text_is_parsed_on_reading_and_written_back_as_read) {
  const std::pair<const char*, t_clip_trigger_mode> rows[] = {
      {"default", CLIP_TRIGGER_DEFAULT}, {"auto", CLIP_TRIGGER_AUTO},
      {"manual", CLIP_TRIGGER_MANUAL},   {"manual, end clip", CLIP_TRIGGER_MANUAL_END_CLIP},
      {"Manual", CLIP_TRIGGER_UNKNOWN},
  };
  for (const auto& [text, mode] : rows) {
    SCOPED_TRACE(text);
    TiXmlElement element("PlaylistItemTrigger");
    element.SetAttribute("ClipTriggerMode", text);
    ktv_playlistitem_trigger& item = trigger_at(0, 0);
    item.load_xml(&element, 0);
    EXPECT_EQ(item.get_trigger_mode(), mode);
    TiXmlElement root("root");
    item.save_xml(&root);
    const TiXmlElement* saved = root.FirstChildElement("PlaylistItemTrigger");
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->Attribute("ClipTriggerMode"), text);
  }
}

// Attributes absent keep their values; "ClearOnEnd" holds only for 1; number lists pick on load and
// are bounded (a huge count draws without building a pool, an overlong list is cut).
TEST_F(trigger_test, loading_takes_what_is_present_and_bounds_number_lists) {
  struct row {
    const char* xml;
    int min_index, max_index;
    bool clear;
    size_t list_size;
  };
  const std::string long_list = "9," + std::string(5000, '1');
  const row rows[] = {
      {"<PlaylistItemTrigger FadeInTime=\"5\"/>", 1, 1, true, 0},
      {"<PlaylistItemTrigger ClearOnEnd=\"2\" PreloadIndexString=\"3-5\"/>", 3, 5, false, 3},
      {"<PlaylistItemTrigger PreloadIndexString=\"2000000000x7\"/>", 7, 7, true, 12},
      {"<PlaylistItemTrigger PreloadIndexString=\"x,-\" PreloadIndex=\"4\"/>", 4, 4, true, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.xml);
    TiXmlDocument doc;
    doc.Parse(r.xml);
    ktv_playlistitem_trigger& item = trigger_at(0, 0);
    item.load_xml(doc.RootElement(), 0);
    EXPECT_GE(item.PreloadIndex, r.min_index);
    EXPECT_LE(item.PreloadIndex, r.max_index);
    EXPECT_EQ(item.ClearOnEnd, r.clear);
    EXPECT_EQ(item.PreloadIndexString.size(), r.list_size);
  }
  TiXmlElement element("PlaylistItemTrigger");
  element.SetAttribute("PreloadIndexString", long_list.c_str());
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.load_xml(&element, 0);
  EXPECT_EQ(item.PreloadIndexString.size(), kTriggerTextLimit);
  EXPECT_EQ(item.PreloadIndex, 9);  // the only number that survives the cut
  // A repeat count is taken within the editor's range, so the end condition's factor never overflows.
  for (const auto& [text, repeat] : {std::pair{"2147483647", kMaxRepeatPlayback}, {"-4", 0}, {"7", 7}}) {
    TiXmlElement repeated("PlaylistItemTrigger");
    repeated.SetAttribute("RepeatPlayback", text);
    item.load_xml(&repeated, 0);
    EXPECT_EQ(item.RepeatPlayback, repeat) << text;
  }
}

TEST_F(trigger_test, an_edit_to_the_selection_reaches_every_trigger_and_undoes_per_item) {
  ktv_playlistitem_trigger& a = trigger_at(0, 0);
  ktv_playlistitem_trigger& b = trigger_at(0, 1);
  ktv_playlistitem_trigger& c = trigger_at(1, 1);
  grid().select_item(ktv_wptr<ktv_playlistitem>(&a));
  grid().toggle_selected(ktv_wptr<ktv_playlistitem>(&b));
  grid().toggle_selected(ktv_wptr<ktv_playlistitem>(&c));
  undo_group_commit();
  undo_groups_clear();
  create_headless_imgui(800, 600);
  const auto frame = [&](const std::function<void()>& body) {
    headless_window_frame(ImVec2(800, 600), [&] {
      body();
      return true;
    });
  };
  frame([&] { a.draw_editor(); });  // the tab shows from the tab bar's next frame on
  frame([&] {
    playlistitem_editor_frame(a, 677, [&](t_playlistitem_panel&) {
      playlistitem_apply_edit<t_playlistitem_trigger_data>(a,
                                                           [](t_playlistitem_trigger_data& d) { d.FadeInTime = 250; });
    });
  });
  for (ktv_playlistitem_trigger* t : {&a, &b, &c}) EXPECT_EQ(t->FadeInTime, 250);
  frame([&] { a.draw_editor(); });
  frame([&] { a.draw_editor(); });
  ImGui::DestroyContext();
  ASSERT_EQ(undo_stack().size(), 1u);
  EXPECT_EQ(undo_stack().back().widgets.size(), 3u) << "one step of each selected trigger";
  b.undo();
  EXPECT_EQ(b.FadeInTime, 1000);
  EXPECT_EQ(a.FadeInTime, 250);
  b.redo();
  EXPECT_EQ(b.FadeInTime, 250);
}

TEST_F(trigger_test, cell_label_by_cell_text_kind_and_preload) {
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.update_cell_label();
  EXPECT_EQ(item.label, wxString::FromUTF8("\xEF\x81\xB1 Trigger Clip"));
  EXPECT_EQ(item.RehearsalOutTime, -33);
  ktv_preloadclip& preload = add_preload(0);
  preload.set_name(wxString("Opening"));
  item.update_cell_label();
  EXPECT_EQ(item.label, "Opening");
  EXPECT_EQ(item.RehearsalInTime, 0);
  EXPECT_EQ(item.RehearsalOutTime, static_cast<int32_t>(preload.get_length_ms_at_speed()));
  item.PreloadTriggerTextOrMedia = "text";
  item.update_cell_label();
  EXPECT_EQ(item.label, "Trigger Text");
  item.PreloadTitleTextString = "Hallo;Welt";
  item.update_cell_label();
  EXPECT_EQ(item.label, "Hallo;Welt");
  item.cell_text = "Cue A";
  item.update_cell_label();
  EXPECT_EQ(item.label, "Cue A");
  EXPECT_EQ(item.get_description(), "This Item will Trigger a Preload Clip") << "a still picture";
  EXPECT_EQ(item.cell_color.g, 0.568627f);
}

// A time code the operator types: frames of the clip, and text that is no time code is refused.
TEST_F(trigger_test, typed_time_codes_become_positions_and_bad_ones_are_refused) {
  struct row {
    const char* text;
    bool ok;
    int32_t ms;
  };
  const row rows[] = {{"00:00:00:05", true, 500}, {"5", true, 500},         {"00:00:01:00", true, 1000}, {"", true, 0},
                      {"0:1a", false, 0},         {"1:2:3:4:5:6", false, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    int32_t ms = -1;
    EXPECT_EQ(ktv_playlistitem_trigger::timecode_to_ms(r.text, 100, 10, 1000, ms), r.ok);
    if (r.ok) EXPECT_EQ(ms, r.ms);
  }
}

TEST_F(trigger_test, entered_preload_numbers_and_slider_drags_follow_their_limits) {
  struct index_row {
    int32_t value, places, want;
  };
  for (const index_row& r : {index_row{0, 20, 1}, {900, 20, 500}, {900, 600, 600}, {-5, 0, 1}, {42, 0, 42}}) {
    EXPECT_EQ(ktv_playlistitem_trigger::limit_preload_index(r.value, r.places), r.want)
        << r.value << " of " << r.places;
  }
  struct drag_row {
    int32_t in, out, value;
    int want;
  };
  // Length 8192 ms (fractions exact in binary): 2 % is about 164 ms.
  for (const drag_row& r : {drag_row{2048, 6144, 2148, 2},
                            {2048, 6144, 6044, 3},
                            {2048, 2304, 2176, 3},
                            {2048, 6144, 4096, 1},
                            {2048, 6144, 1792, 1}}) {
    EXPECT_EQ(ktv_playlistitem_trigger::slider_drag_mode(r.in, r.out, r.value, 8192), r.want) << r.value;
  }
}

// "auto" and "default" force the play mode from the repeat count; "manual" leaves it free.
TEST_F(trigger_test, the_editor_forces_the_play_mode_from_the_repeat_count) {
  create_headless_imgui(800, 600);
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  const auto draw = [&] {
    headless_window_frame(ImVec2(800, 600), [&] {
      item.draw_editor();
      return true;
    });
  };
  item.ClipTriggerMode = t_clip_trigger_setting::of_text("auto");
  item.RepeatPlayback = 2;
  draw();
  EXPECT_EQ(item.ClipPlayMode, "loop");
  item.RepeatPlayback = 0;
  draw();
  EXPECT_EQ(item.ClipPlayMode, "oneshot");
  item.ClipTriggerMode = t_clip_trigger_setting::of_text("manual");
  item.ClipPlayMode = "bounce";
  draw();
  EXPECT_EQ(item.ClipPlayMode, "bounce");
  ImGui::DestroyContext();
}

TEST_F(trigger_test, clip_subtitle_opens_the_popup_once_in_the_editor) {
  create_headless_imgui(800, 600);
  ktv_playlistitem_trigger& item = trigger_at(0, 0);
  item.convert_to_subtitle();
  EXPECT_EQ(item.PreloadTriggerTextOrMedia, "text");
  EXPECT_TRUE(trigger_subtitle_popup_requested());
  bool open = false;
  headless_window_frame(ImVec2(800, 600), [&] {
    item.draw_editor();
    open =
        ImGui::IsPopupOpen(wxGetTranslation("Subtitle Text Input").utf8_string().c_str(), ImGuiPopupFlags_AnyPopupId);
    return true;
  });
  EXPECT_FALSE(trigger_subtitle_popup_requested());
  EXPECT_TRUE(open);
  // Two lines typed (Ctrl+Enter between them), then Enter: stored with ";" and the popup closes.
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kEnterKey = 13;
  io.KeyMap[ImGuiKey_Enter] = kEnterKey;
  const auto frame = [&] {
    headless_window_frame(ImVec2(800, 600), [&] {
      item.draw_editor();
      open =
          ImGui::IsPopupOpen(wxGetTranslation("Subtitle Text Input").utf8_string().c_str(), ImGuiPopupFlags_AnyPopupId);
      return true;
    });
  };
  const auto type = [&](const char* text) {
    for (const char* c = text; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
    frame();
  };
  const auto enter = [&](bool ctrl) {
    io.KeyCtrl = ctrl;
    io.KeysDown[kEnterKey] = true;
    frame();
    io.KeysDown[kEnterKey] = false;
    io.KeyCtrl = false;
    frame();
  };
  frame();
  type("eins");
  enter(true);
  type("zwei");
  EXPECT_EQ(item.PreloadTitleTextString, "") << "nothing is stored before Enter";
  enter(false);
  EXPECT_EQ(item.PreloadTitleTextString, "eins;zwei");
  EXPECT_FALSE(open);
  // A media trigger's tab draws without a preload as well.
  item.PreloadTriggerTextOrMedia = "media";
  headless_window_frame(ImVec2(800, 600), [&] {
    item.draw_editor();
    return true;
  });
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace ktv::test
