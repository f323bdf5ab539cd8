// Clip Fade, Clip Stop and Go to Start on real grids and layers: the opacity ramp of the column's
// running layers, the removal after a fade (only of what it faded), the column cleared at once, and
// the playlist sent to its start with and without a play.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_trackmanager.h"
#include "playlist/items/ktv_playlistitem_clear.h"
#include "playlist/items/ktv_playlistitem_fade.h"
#include "playlist/items/ktv_playlistitem_goto_start.h"
#include "sequence_test_support.h"
#include "widgets/ktv_widget_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace ktv::test {
namespace {

// Takes layers off "their tracks" by noting them; a layer goes only once.
struct noting_trackmanager : ktv_trackmanager {
  int get_track_count() override { return 0; }
  ktv_wptr<ktv_track> get_track(int) override { return {}; }
  // Insert reports true only for an address not yet in the set, so a second removal of the same
  // layer returns false, as does an empty handle, which is never noted.
  bool remove_layer(const ktv_wptr<ktv_layer>& layer) override { return layer && removed.insert(layer.raw()).second; }
  // Keyed by address and never dereferenced. The layers must stay alive while a test reads the
  // set, or a new layer at a reused address would count as removed.
  std::set<ktv_layer*> removed;
};

// Puts a layer manager and a noting track manager behind the globals for one test, and owns the
// layers and clips that the triggers refer to only through handles.
class clip_items_test : public sequence_test {
 protected:
  void SetUp() override {
    sequence_test::SetUp();
    use_shipped_mode_tables();
    layer_count_ = std::make_unique<ktv::test::counted_layermanager>();
    g_layermanager = layer_count_.get();
    tracks_ = std::make_unique<noting_trackmanager>();
    g_trackmanager = tracks_.get();
    // Control and Shift read as not held, so the keyboard of the machine cannot change what a cue
    // does.
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
  }
  void TearDown() override {
    // Layers go before the clips they refer to, and both while the managers are still installed.
    // Each global is then nulled before its object is destroyed, so it never dangles.
    layers_.clear();
    clips_.clear();
    g_trackmanager = nullptr;
    tracks_.reset();
    g_layermanager = nullptr;
    layer_count_.reset();
    set_widget_control_source({});
    set_widget_shift_source({});
    sequence_test::TearDown();
  }
  // A trigger in the cell that has placed a clip on a new layer of the given opacity.
  fake_trigger* running_trigger(ktv_playlistcontainer& grid, int column, int row, float opacity) {
    // Held by pointer so that a layer keeps its address when the vector grows; the handles and the
    // set of removed layers depend on that.
    layers_.push_back(std::make_unique<ktv_layer>());
    clips_.push_back(std::make_unique<ktv_clip>());
    ktv_layer& layer = *layers_.back();
    layer.set_clip(ktv_wptr<ktv_clip>(clips_.back().get()));
    layer.opacity_slider.setValue(opacity);
    fake_trigger* trigger = put_trigger(grid, column, row);
    trigger->layer = ktv_wptr<ktv_layer>(&layer);
    // Entered in the column's register directly, without playing the trigger. Fade and stop find
    // the layers of their column through this register.
    grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(trigger), trigger->layer);
    return trigger;
  }
  static float opacity(const fake_trigger* t) { return t->layer->get_opacity(); }
  bool removed(const fake_trigger* t) const { return tracks_->removed.count(t->layer.raw()) != 0; }

  std::unique_ptr<ktv::test::counted_layermanager> layer_count_;
  std::unique_ptr<noting_trackmanager> tracks_;
  std::vector<std::unique_ptr<ktv_layer>> layers_;
  std::vector<std::unique_ptr<ktv_clip>> clips_;
};

TEST_F(clip_items_test, a_fade_ramps_the_layers_of_its_column_linearly) {
  const struct {
    const char* what;
    float from;
    double to;
    int32_t fade_ms;
    int64_t after_ms;
    // The value is from + (to - from) * after_ms / fade_ms, e.g. 0.2 + 0.8 * 250 / 1000 = 0.4. A
    // fade time of 0 has no such ratio and lands on the target.
    float expected;
  } cases[] = {
      {"halfway down from 1", 1.0f, 0.0, 1000, 500, 0.5f},
      {"halfway down from 0.5", 0.5f, 0.0, 1000, 500, 0.25f},
      {"up from 0.2", 0.2f, 1.0, 1000, 250, 0.4f},
      {"at the end", 1.0f, 0.3, 1000, 1000, 0.3f},
      {"no fade time: the next frame", 0.8f, 0.1, 0, 10, 0.1f},
  };
  for (const auto& c : cases) {
    ktv_playlistcontainer grid;
    fake_trigger* own = running_trigger(grid, 0, 0, c.from);
    fake_trigger* other = running_trigger(grid, 1, 0, 1.0f);
    auto* fade = make<ktv_playlistitem_fade>(grid, PLAYLISTITEM_FADE, 0, 2);
    fade->fade_target_value = c.to;
    fade->fade_target_time = c.fade_ms;
    // Read before the action, so that after_ms counts from the frame in which the fade starts.
    const int64_t t0 = frame_ms_;
    fade->action();
    run_until(t0 + c.after_ms);
    EXPECT_NEAR(opacity(own), c.expected, 0.002) << c.what;
    // Compared exactly, since a fade must not write to the layers of another column at all.
    EXPECT_EQ(opacity(other), 1.0f) << c.what << ": another column stays";
  }
}

TEST_F(clip_items_test, a_fade_keeps_running_and_counts_down_past_its_end) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  fake_trigger* own = running_trigger(grid, 0, 0, 1.0f);
  auto* fade = make<ktv_playlistitem_fade>(grid, PLAYLISTITEM_FADE, 0, 2);
  fade->update_cell_label();
  EXPECT_EQ(fade->get_text(), "Fade | 1000");
  EXPECT_EQ(fade->get_remaining_ms(), 1000);
  const int64_t t0 = frame_ms_;
  fade->action();
  run_until(t0 + 300);
  playlist.toggle_pause();  // a pause does not hold the ramp
  fade->post_action();      // nor does a later row
  // The later row puts the displayed time back to the full 1000 ms while the ramp goes on: at 600
  // ms the opacity is 1 - 0.6 = 0.4.
  EXPECT_EQ(fade->get_remaining_ms(), 1000);
  run_until(t0 + 600);
  EXPECT_NEAR(opacity(own), 0.4f, 0.002);
  // A second action starts a new ramp from the 0.4 reached so far, with the full time again. After
  // 1500 ms the countdown reads 1000 - 1500 = -500, while the opacity stays at its target of 0.
  fade->action();
  const int64_t t1 = frame_ms_;
  run_until(t1 + 1500);
  EXPECT_EQ(fade->get_remaining_ms(), -500);
  EXPECT_EQ(opacity(own), 0.0f);
}

TEST_F(clip_items_test, a_fade_with_clear_removes_only_the_layers_it_faded) {
  ktv_playlistcontainer grid;
  fake_trigger* first = running_trigger(grid, 0, 0, 1.0f);
  fake_trigger* second = running_trigger(grid, 0, 1, 0.5f);
  fake_trigger* elsewhere = running_trigger(grid, 1, 0, 1.0f);
  auto* fade = make<ktv_playlistitem_fade>(grid, PLAYLISTITEM_FADE, 0, 3);
  fade->clear_after_fade = true;
  const int64_t t0 = frame_ms_;
  fade->action();
  run_until(t0 + 400);
  // Triggered while the fade runs: neither faded nor cleared by it.
  fake_trigger* later = running_trigger(grid, 0, 2, 1.0f);
  // At exactly the fade time the layers are still there; the removal comes on a frame after it,
  // here within 20 ms.
  run_until(t0 + 1000);
  EXPECT_TRUE(tracks_->removed.empty()) << "not before the fade time is over";
  run_until(t0 + 1020);
  EXPECT_TRUE(removed(first));
  EXPECT_TRUE(removed(second));
  EXPECT_FALSE(removed(later));
  EXPECT_EQ(opacity(later), 1.0f);
  EXPECT_FALSE(removed(elsewhere));
  EXPECT_EQ(grid.get_running_triggers(0).size(), 3u) << "the register stays as it was";
}

TEST_F(clip_items_test, clip_stop_clears_its_column_at_once) {
  ktv_playlistcontainer grid;
  fake_trigger* first = running_trigger(grid, 0, 0, 1.0f);
  fake_trigger* second = running_trigger(grid, 0, 1, 1.0f);
  fake_trigger* elsewhere = running_trigger(grid, 1, 0, 1.0f);
  auto* stop = make<ktv_playlistitem_clear>(grid, PLAYLISTITEM_CLEAR, 0, 3);
  stop->update_cell_label();
  EXPECT_EQ(stop->get_text(), "Clear Clips");
  stop->action();
  EXPECT_TRUE(removed(first));
  EXPECT_TRUE(removed(second));
  EXPECT_FALSE(removed(elsewhere));
  // Unlike a fade with clear, a stop also empties the register of its column.
  EXPECT_TRUE(grid.get_running_triggers(0).empty());
  EXPECT_EQ(grid.get_running_triggers(1).size(), 1u);
  // No frame has run since the action: the stop does its work inside it and leaves no running time
  // behind.
  EXPECT_EQ(stop->get_remaining_ms(), 0);
  EXPECT_EQ(stop->start_time, 0);
  // Nothing left for a second stop or a fade of the column.
  tracks_->removed.clear();
  stop->action();
  auto* fade = make<ktv_playlistitem_fade>(grid, PLAYLISTITEM_FADE, 0, 4);
  fade->action();
  // Longer than the default fade time of 1000 ms, so a fade that had found a layer would have
  // finished by now.
  run_until(frame_ms_ + 2000);
  EXPECT_TRUE(tracks_->removed.empty());
  // The fixture still owns the removed layer, so its opacity can be read and shows that the fade
  // did not reach it.
  EXPECT_EQ(opacity(first), 1.0f);
}

TEST_F(clip_items_test, go_to_start_restarts_the_first_tab_at_the_next_update) {
  const struct {
    bool issue_play;
    bool paused;
    const char* played;
  } cases[] = {
      {true, false, "R 1.0, A 1.0"},
      {false, false, "R 1.0"},
      {true, true, "R 1.0, A 1.0"},  // the go-to-start ends the pause, so the first row plays
  };
  for (const auto& c : cases) {
    ktv_playlist playlist;
    ktv_playlistcontainer& first = *playlist.active_grid();
    ktv_playlistcontainer& second = *playlist.add_container();
    first.create_item({1, 0}, kRecorder);
    // Moves the first tab off its start, so that the return to cue 0 can be seen.
    first.set_current_cue(5, false);
    auto* go = make<ktv_playlistitem_goto_start>(second, PLAYLISTITEM_GOTO_START, 0, 7);
    go->issue_play_command = c.issue_play;
    playlist.set_active_index(1);
    if (c.paused) playlist.toggle_pause();
    // Drops the calls made while setting up, leaving only what the go-to-start causes.
    call_trace().clear();
    go->action();
    EXPECT_EQ(playlist.get_active_index(), 1) << "nothing changes while the row plays";
    // The action only asks for the restart; the tab changes when a frame updates the playlist.
    frame_at(frame_ms_ + 10);
    frame_at(frame_ms_ + 10);
    EXPECT_EQ(playlist.get_active_index(), 0);
    EXPECT_FALSE(playlist.is_paused());
    EXPECT_EQ(trace(), c.played) << c.issue_play << c.paused;
    // Playing the first row moves the current cue on to 1; without a play it rests at 0.
    EXPECT_EQ(first.get_current_cue(), c.issue_play ? 1 : 0);
    EXPECT_EQ(go->get_remaining_ms(), 0);
  }
}

}  // namespace
}  // namespace ktv::test
