// Frame Step and Reset Counter: the step of the column's running clips by frames through the
// transition, the defaults, the elements, undo, and the render counter reset from a played row.

#include "playlist/items/ktv_playlistitem_framestep.h"
#include "playlist/items/ktv_playlistitem_resetcounter.h"
#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "core/ktv_frame_clock.h"
#include "media/ktv_cached_media.h"
#include "output/ktv_render.h"
#include "playlist_test_support.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

namespace ktv::test {
namespace {

// A video of 100 frames of 40 ms whose frames are never asked for.
class counted_media : public ktv_cached_media {
 public:
  // The count of 100 frames is what the tests' numbers rest on: one frame is 0.01 of the position,
  // so positions and targets below are frame numbers divided by 100.
  counted_media() { open_media(16, 16, 100, 40, false); }
  t_media_type get_type() const override { return MEDIA_TYPE_PICTUREFOLDER; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}
};

// Hands out whatever clip the test put in, so an item can get from a running trigger's layer to
// that clip. The pointer does not own the clip; the fixture's clips_ keeps it alive.
struct clip_layer : ktv_layer {
  ktv_wptr<ktv_clip> get_clip() override { return clip; }
  ktv_wptr<ktv_clip> clip;
};

// A render that counts its running-time resets.
struct counting_render : ktv_render {
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int) override { return {}; }
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int) override { return {}; }
  void bind_output_texture(bool) override {}
  void reset_running_time() override { ++resets; }
  int resets = 0;
};

// Each test gets a fresh layer manager and a frame clock at 1000 ms. Both are global state, so
// TearDown puts them back before the base fixture goes.
class framestep_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    use_shipped_mode_tables();
    g_layermanager = &layers_;
    frame_clock_set(1000);
  }
  void TearDown() override {
    // The layers and clips hand their children to the registry, which goes with the base fixture.
    layers_made_.clear();
    clips_.clear();
    g_layermanager = nullptr;
    frame_clock_set(0);
    playlist_test::TearDown();
  }
  // A clip on frame `frame` of the media, placed by a running trigger at the cell.
  ktv_clip& running_clip(ktv_playlistcontainer& grid, t_cue_position cell, double frame) {
    // The clip lives on the heap, so the returned reference stays valid when later calls make the
    // vector grow; one test holds three of them at once.
    clips_.push_back(std::make_unique<ktv_clip>());
    ktv_clip& clip = *clips_.back();
    clip.set_media(&media_, true);
    // The slider takes a fraction of the media: frame 10.4 becomes 0.104.
    clip.set_position(frame / 100.0);
    layers_made_.push_back(std::make_unique<clip_layer>());
    layers_made_.back()->clip = ktv_wptr<ktv_clip>(&clip);
    fake_trigger* trigger = put_trigger(grid, cell.column, cell.row);
    trigger->layer = ktv_wptr<ktv_layer>(layers_made_.back().get());
    // This makes the trigger count as running in its column, which is how the step finds the clip.
    // The layer must already be set on the trigger, since it is passed on here.
    grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(trigger), trigger->layer);
    return clip;
  }
  static ktv_playlistitem_frame_step* put_step(ktv_playlistcontainer& grid, int column, int row) {
    // The cast gives null when the cell received another type of item.
    return dynamic_cast<ktv_playlistitem_frame_step*>(grid.create_item({column, row}, PLAYLISTITEM_FRAME_STEP).raw());
  }
  // The position the slider's ramp is heading for, or -1 when no ramp is set. Real targets here
  // lie between 0 and 1, so -1 cannot be mistaken for one.
  static double target_of(ktv_clip& clip) {
    const auto& a = clip.position_slider.animation;
    return a && a->type != 0 ? a->param : -1;
  }

  counted_layermanager layers_;
  counted_media media_;
  std::vector<std::unique_ptr<ktv_clip>> clips_;
  std::vector<std::unique_ptr<clip_layer>> layers_made_;
};

TEST_F(framestep_test, a_new_item_has_its_defaults_and_no_undo_step) {
  ktv_playlistcontainer grid;
  ktv_playlistitem_frame_step* step = put_step(grid, 0, 0);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->frames, 1);
  EXPECT_EQ(step->duration_ms, 1000);
  EXPECT_EQ(step->transition, "transition_fade");
  // Filling in the defaults must not count as an edit that can be undone.
  EXPECT_EQ(step->undo_state_count(), 0u);
  EXPECT_EQ(config()->get_string("/windows/misc/playlistgrid", "frame_step_default_fx", ""), "transition_fade");
  // Changed between two creations: the second item must read the entry anew when it is made.
  config()->set_string("/windows/misc/playlistgrid", "frame_step_default_fx", "transition_wipe");
  EXPECT_EQ(put_step(grid, 0, 1)->transition, "transition_wipe");
}

TEST_F(framestep_test, the_running_clips_of_the_column_step_by_frames_through_the_transition) {
  struct step_case {
    int32_t frames;
    // Frame 10.4 rounds to 10, so 1 gives 11 / 100 = 0.11 and -3 gives 0.07. A step of 0 still
    // moves the clip, from 0.104 to 0.10.
    double target;
  };
  // The clip shows frame 10.4 of 100: the ramp goes from the nearest whole frame.
  for (const step_case c : {step_case{1, 0.11}, step_case{-3, 0.07}, step_case{0, 0.10}}) {
    SCOPED_TRACE(c.frames);
    ktv_playlistcontainer grid;
    ktv_clip& clip = running_clip(grid, {1, 0}, 10.4);
    // Frame 50.6 rounds up to 51 where 10.4 rounds down, so both directions of rounding are
    // covered; with -3 the target is 0.48.
    ktv_clip& second = running_clip(grid, {1, 1}, 50.6);
    // Same frame as the first clip, so the column alone tells them apart.
    ktv_clip& other_column = running_clip(grid, {2, 0}, 10.4);
    ktv_playlistitem_frame_step* step = put_step(grid, 1, 3);
    step->frames = c.frames;
    step->action();
    EXPECT_NEAR(target_of(clip), c.target, 1e-6);
    EXPECT_NEAR(target_of(second), 0.51 + c.frames / 100.0, 1e-6) << "both clips of the column";
    EXPECT_EQ(clip.shader_override, "transition_fade");
    EXPECT_EQ(second.shader_override, "transition_fade");
    EXPECT_EQ(target_of(other_column), -1) << "another column";
    EXPECT_TRUE(other_column.shader_override.empty());
    // A linear ramp over the duration from where the slider stood.
    const double from = clip.position_slider.getValue();
    // Half of the default 1000 ms. For a step of 1 the slider is midway between the unrounded
    // 0.104 and 0.11, at 0.107.
    frame_clock_set(1500);
    clip.position_slider.update();
    EXPECT_NEAR(clip.position_slider.getValue(), (from + c.target) / 2, 1e-4);
    // 100 ms past the end of the ramp: the value must stop at the target. Running on would give
    // 0.1106 for a step of 1.
    frame_clock_set(2100);
    clip.position_slider.update();
    EXPECT_NEAR(clip.position_slider.getValue(), c.target, 1e-6);
    step->post_action();
    EXPECT_EQ(clip.shader_override, "transition_fade") << "leaving the row changes nothing";
    // The next case's ramp must start at 1000 again, or its 1500 and 2100 would no longer fall at
    // the middle and after the end.
    frame_clock_set(1000);
  }
  // A column without running clips: nothing happens; a clip without media only logs.
  ktv_playlistcontainer grid;
  put_step(grid, 0, 2)->action();
  ktv_clip& empty = running_clip(grid, {0, 0}, 0);
  // The media is taken away after the trigger was registered, so the step still finds the clip.
  empty.set_media(nullptr);
  log_capture log;
  put_step(grid, 0, 3)->action();
  // The transition is set even though the position cannot advance.
  EXPECT_EQ(empty.shader_override, "transition_fade");
  EXPECT_TRUE(log.contains("Call ktv_clip::slider_pos_advance on clip without media"));
}

TEST_F(framestep_test, frame_step_element_and_undo) {
  ktv_playlistcontainer grid;
  ktv_playlistitem_frame_step* step = put_step(grid, 0, 1);
  // All three values differ from a new item's defaults, so the loaded item can only have them from
  // the element.
  step->frames = -7;
  step->duration_ms = 250;
  step->transition = "transition_wipe";
  TiXmlElement parent("cells");
  step->save_xml(&parent);
  const TiXmlElement* e = parent.FirstChildElement("PlaylistItemFrameStep");
  ASSERT_NE(e, nullptr);
  const TiXmlAttribute* first = e->FirstAttribute();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Name(), "Frames");
  EXPECT_STREQ(first->Next()->Name(), "Duration");
  EXPECT_STREQ(first->Next()->Next()->Name(), "Transition");
  EXPECT_STREQ(e->Attribute("Type"), "13");
  ktv_playlistitem_frame_step* loaded = put_step(grid, 1, 1);
  loaded->load_xml(e, 1);
  EXPECT_EQ(loaded->frames, -7);
  EXPECT_EQ(loaded->duration_ms, 250);
  EXPECT_EQ(loaded->transition, "transition_wipe");
  TiXmlElement sparse("PlaylistItemFrameStep");
  sparse.SetAttribute("Frames", "4");
  ktv_playlistitem_frame_step* kept = put_step(grid, 2, 1);
  kept->load_xml(&sparse, 1);
  EXPECT_EQ(kept->frames, 4);
  EXPECT_EQ(kept->transition, "transition_fade") << "no Transition keeps the configured default";

  // The two stored steps hold -7 and 9; one undo goes back from the latest to the one before it.
  step->store_undo_step();
  step->frames = 9;
  step->store_undo_step();
  step->undo();
  EXPECT_EQ(step->frames, -7);
  // Undo also makes the restored item the grid's current one, although two others were created
  // after it.
  EXPECT_EQ(grid.get_current_item().raw(), step);
}

TEST_F(framestep_test, reset_counter_resets_the_render_counter_when_its_row_plays) {
  counting_render render;
  g_render = &render;
  ktv_playlistcontainer grid;
  ktv_playlistitem* a = grid.create_item({0, 0}, PLAYLISTITEM_RESET_COUNTER).raw();
  grid.create_item({1, 0}, PLAYLISTITEM_RESET_COUNTER);
  ktv_playlistitem* skipped = grid.create_item({0, 1}, PLAYLISTITEM_RESET_COUNTER).raw();
  skipped->action_skip_always = true;
  ASSERT_NE(a, nullptr);
  // Any value other than 0 would do; it shows below that leaving the row clears it.
  a->start_time = 77;
  grid.set_current_cue(0, false);
  grid.play_func(false);
  EXPECT_EQ(render.resets, 2) << "two in one row reset twice, to the same moment";
  // No cue is set in between: the first play moved the grid on to row 1, which holds the skipped
  // item.
  grid.play_func(false);
  EXPECT_EQ(render.resets, 2) << "an action skipped always does not reset";
  EXPECT_EQ(a->start_time, 0) << "leaving the row clears the run clock";
  a->update_cell_label();
  EXPECT_EQ(a->get_text(), "Reset Counter");
  // The element carries only the common attributes.
  a->cell_text = "Show start";
  TiXmlElement parent("cells");
  a->save_xml(&parent);
  const TiXmlElement* e = parent.FirstChildElement("PlaylistItemResetCounter");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Attribute("Type"), "16");
  ktv_playlistitem* loaded = grid.create_item({2, 2}, PLAYLISTITEM_RESET_COUNTER).raw();
  loaded->load_xml(e, 1);
  EXPECT_EQ(loaded->cell_text, "Show start");
  // The render is local to this test, so the global pointer must be cleared before it goes out of
  // scope.
  g_render = nullptr;
  a->action();  // without a render nothing happens
}

}  // namespace
}  // namespace ktv::test
