// The track's slot rules outside GL: creating, replacing, refusing, selecting, moving and removing
// layers, the deletion queue, layers of other tracks, and the removal a layer asks for.

#include "compositing/ktv_track.h"

#include <memory>
#include <stdexcept>

#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "controls/control_test_support.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

// Runs each test against a fresh four-slot track with fixed modifier keys. The tests drive the
// track through its public calls and compare raw slot pointers, widget registry counts and the
// track's own deletion queue, so a refused call can be shown to have left no trace. Weak pointers
// held by the tests reveal when a layer is really destroyed, which happens in update() and not in
// the removal call. Tests that need another key state swap the source themselves, and TearDown
// resets it.
class track_test : public ktv::test::control_test {
 protected:
  // The layer manager global must be set before the track is built, and both key sources return
  // false so that a key held on the test machine cannot change a result.
  void SetUp() override {
    control_test::SetUp();
    ktv::test::use_shipped_mode_tables();
    g_layermanager = &layers_;
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
    track_ = std::make_unique<ktv_track>();
  }
  // Undoes SetUp in reverse: the track goes first, while the layer manager global still points at
  // a live object.
  void TearDown() override {
    track_.reset();
    g_layermanager = nullptr;
    set_widget_control_source({});
    set_widget_shift_source({});
    control_test::TearDown();
  }
  ktv_track& track() { return *track_; }
  // The layers in the slots, bottom first (null for a free slot).
  std::vector<ktv_layer*> slots(ktv_track& t) {
    std::vector<ktv_layer*> out;
    for (unsigned i = 0; i < t.get_layer_count(); ++i) out.push_back(t.get_layer(static_cast<int>(i)).raw());
    return out;
  }

  // Declared before track_, so it is destroyed after it even if TearDown did not reset the track.
  ktv::test::counted_layermanager layers_;  // 4 layers per track
  std::unique_ptr<ktv_track> track_;
};

// Passing KTV_MARKER_ACTIVE as the slot takes the lowest free one, here 0, 1, 2, 3 in turn. The
// fifth call returns a null pointer and does not throw.
TEST_F(track_test, slots_fill_bottom_up_and_a_full_track_refuses) {
  ASSERT_EQ(track().get_layer_count(), 4u);
  for (int i = 0; i < 4; ++i) {
    const ktv_wptr<ktv_layer> layer = track().create_layer({}, KTV_MARKER_ACTIVE);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->position_in_stack, i);
    EXPECT_EQ(layer->get_track().raw(), &track());
    EXPECT_EQ(track().get_active_layer_index(), i) << "a new layer is selected";
  }
  const std::vector<ktv_layer*> before = slots(track());
  const size_t widgets = g_widgetregistry->size();
  // Lowered by hand, because the successful creations may have raised it; only then does a false
  // value afterwards show that the refused call requested no rebuild.
  track().blend_rebuild = false;
  EXPECT_FALSE(track().create_layer({}, KTV_MARKER_ACTIVE));
  EXPECT_EQ(slots(track()), before);
  EXPECT_EQ(g_widgetregistry->size(), widgets);
  EXPECT_FALSE(track().blend_rebuild);
}

// The two ends differ: -5 acts as slot 0 and replaces its layer, while 4, the first index past the
// end, throws before anything is made or removed. Reading with get_layer is milder and gives null
// at both ends.
TEST_F(track_test, slot_indexes_below_zero_replace_slot_0_and_past_the_end_are_refused) {
  const ktv_wptr<ktv_layer> first = track().create_layer({}, 0);
  const ktv_wptr<ktv_layer> replaced = track().create_layer({}, -5);
  EXPECT_NE(replaced.raw(), first.raw());
  EXPECT_EQ(track().get_layer(0).raw(), replaced.raw());
  EXPECT_EQ(g_widgetregistry->pending_deletions(), 1u) << "the replaced layer goes at the next update pass";

  const std::vector<ktv_layer*> before = slots(track());
  const size_t widgets = g_widgetregistry->size();
  const size_t pending = g_widgetregistry->pending_deletions();
  for (int slot : {4, 5, 1000}) {
    EXPECT_THROW(track().create_layer({}, slot), std::out_of_range) << slot;
    EXPECT_EQ(slots(track()), before);
    EXPECT_EQ(g_widgetregistry->size(), widgets) << "no layer was made";
    EXPECT_EQ(g_widgetregistry->pending_deletions(), pending) << "nothing was removed";
  }
  EXPECT_FALSE(track().get_layer(4));
  EXPECT_FALSE(track().get_layer(-1));
}

// With fixture mode off, removing selected layer 3 or selecting slot 9 leaves KTV_MARKER_ACTIVE,
// meaning no selection. With it on, the index stays at 3, the last slot, even though that slot is
// now empty.
TEST_F(track_test, removing_the_selected_layer_clears_or_clamps_the_selection) {
  for (const bool fixture_mode : {false, true}) {
    config()->set_bool("/io/", "translate_active_to_fixture_mode", fixture_mode);
    // Built after the setting is written, so each mode starts with a track that has seen no other
    // value.
    ktv_track t;
    t.create_layer({}, 1);
    const ktv_wptr<ktv_layer> top = t.create_layer({}, 3);
    ASSERT_EQ(t.get_active_layer_index(), 3);
    EXPECT_TRUE(t.remove_layer(top));
    EXPECT_EQ(t.get_active_layer_index(), fixture_mode ? 3 : KTV_MARKER_ACTIVE) << fixture_mode;
    t.select_layer(9);
    EXPECT_EQ(t.get_active_layer_index(), fixture_mode ? 3 : KTV_MARKER_ACTIVE) << fixture_mode;
    t.select_layer(1);
    EXPECT_EQ(t.get_active_layer_index(), 1);
  }
}

// Removal empties the slot at once, but the layer stays alive in the track's queue until an update
// takes it.
TEST_F(track_test, removals_are_deleted_one_per_frame_newest_first) {
  std::vector<ktv_wptr<ktv_layer>> made;
  for (int i = 0; i < 3; ++i) made.push_back(track().create_layer({}, i));
  for (const auto& l : made) EXPECT_TRUE(track().remove_layer(l));
  EXPECT_EQ(slots(track()), (std::vector<ktv_layer*>(4, nullptr)));
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(track().deletion_queue_size(), static_cast<size_t>(3 - frame));
    track().update();
    // After frame 0 layers 0 and 1 are alive, after frame 1 only layer 0, after frame 2 none.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<bool>(made[i]), i < 2 - frame) << frame << " " << i;
  }
  // One more update on an empty queue must do nothing.
  track().update();
  EXPECT_EQ(track().deletion_queue_size(), 0u);
}

TEST_F(track_test, a_layer_of_another_track_stays_where_it_is) {
  ktv_track other;
  const ktv_wptr<ktv_layer> foreign = other.create_layer({}, 2);
  track().create_layer({}, 0);
  other.blend_rebuild = false;
  EXPECT_FALSE(track().remove_layer(foreign));
  EXPECT_FALSE(track().remove_clip(foreign));
  EXPECT_FALSE(track().remove_layer({}));
  // One update per possible deletion: a foreign layer wrongly queued by the calls above would be
  // destroyed here, and the weak pointer would turn null.
  for (int frame = 0; frame < 3; ++frame) track().update();
  ASSERT_TRUE(foreign);
  EXPECT_EQ(other.get_layer(2).raw(), foreign.raw());
  EXPECT_FALSE(other.blend_rebuild);
  EXPECT_EQ(track().deletion_queue_size(), 0u);
  EXPECT_TRUE(track().get_layer(0));
}

// A move takes the layer out and reinserts it, it does not swap. From 0 1 2 3, moving 0 to 3 gives
// 1 2 3 0; moving slot 3 to 1 then gives 1 0 2 3.
TEST_F(track_test, moving_shifts_the_slots_between_and_renumbers) {
  std::vector<ktv_layer*> made;
  for (int i = 0; i < 4; ++i) made.push_back(track().create_layer({}, i).raw());
  track().move_layer(0, 3);
  EXPECT_EQ(slots(track()), (std::vector<ktv_layer*>{made[1], made[2], made[3], made[0]}));
  track().move_layer(3, 1);
  EXPECT_EQ(slots(track()), (std::vector<ktv_layer*>{made[1], made[0], made[2], made[3]}));
  track().move_layer(1, 7);
  EXPECT_EQ(slots(track()), (std::vector<ktv_layer*>{made[1], made[0], made[2], made[3]})) << "a slot past the end";
  // position_in_stack must follow the slot after every shift, including for layers that were only
  // pushed aside.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(track().get_layer(i)->position_in_stack, i);
}

TEST_F(track_test, a_layer_asks_its_track_to_remove_it_and_ctrl_clears_the_track) {
  config()->set_int("/windows/misc/", "layer_default_fadein", 100);
  const ktv_wptr<ktv_layer> a = track().create_layer({}, 0);
  const ktv_wptr<ktv_layer> b = track().create_layer({}, 1);
  track().create_layer({}, 2);
  // The slot is free as soon as the call returns, with no update in between.
  a->fade_out_and_remove();
  EXPECT_FALSE(track().get_layer(0));
  EXPECT_TRUE(track().get_layer(1));
  // With ctrl reported as held, the same request from b also takes the layer in slot 2.
  set_widget_control_source([] { return true; });
  b->fade_out_and_remove();
  EXPECT_EQ(slots(track()), (std::vector<ktv_layer*>(4, nullptr)));
  EXPECT_EQ(track().get_active_layer_index(), KTV_MARKER_ACTIVE);
}

TEST_F(track_test, clear_in_any_case_empties_the_track) {
  // The second pass also shows that a cleared track accepts new layers.
  for (const char* command : {"clear", "CLEAR"}) {
    track().create_layer({}, 0);
    track().create_layer({}, 3);
    EXPECT_TRUE(ktv::test::osc_command(track(), "/ktv/track/1", command)) << command;
    EXPECT_EQ(slots(track()), (std::vector<ktv_layer*>(4, nullptr))) << command;
    EXPECT_EQ(track().get_active_layer_index(), KTV_MARKER_ACTIVE);
  }
  // Registry names count from one, indexes from zero: index 4 becomes track 5.
  EXPECT_EQ(track_registry_name(0), "/ktv/track/1");
  track().set_registry_name(track_registry_name(4));
  EXPECT_EQ(g_widgetregistry->find_by_name("/ktv/track/5").raw(), static_cast<ktv_widget*>(&track()));
}

// Chaining works in both directions: a drives b's scale and b drives a's rotation, while c keeps
// its starting values.
TEST_F(track_test, chained_layers_move_their_sliders_together) {
  const ktv_wptr<ktv_layer> a = track().create_layer({}, 0);
  const ktv_wptr<ktv_layer> b = track().create_layer({}, 1);
  const ktv_wptr<ktv_layer> c = track().create_layer({}, 2);
  a->set_transform_set_member(true);
  b->chain_choice.setValue(1);  // as a click sets it
  a->scale_slider.setValue(0.3f);
  EXPECT_FLOAT_EQ(b->scale_slider.getValue(), 0.3f);
  EXPECT_FLOAT_EQ(c->scale_slider.getValue(), 0.2f) << "not chained";
  b->rotation_slider.setValue(0.4f);
  EXPECT_FLOAT_EQ(a->rotation_slider.getValue(), 0.4f);
  track().remove_layer(b);
  a->scale_slider.setValue(0.5f);
  // b can still be read because no update has run since its removal, so it is only queued for
  // deletion.
  EXPECT_FLOAT_EQ(b->scale_slider.getValue(), 0.3f) << "a removed layer leaves the set";
  b->chain_choice.setValue(0);
  a->set_transform_set_member(false);
  a->opacity_slider.setValue(0.1f);
  EXPECT_FLOAT_EQ(c->opacity_slider.getValue(), 1.0f);
}

// Slot 1 is written as layer/2, and the track's own prefix is itself the key for the fader value.
// Slot 2 holds a layer without a clip, so layer/3 yields no keys.
TEST_F(track_test, state_names_every_occupied_slot_one_based) {
  auto media = std::make_unique<ktv::test::sized_media>(8, 8);
  ktv::test::texture_clip clip(media.get());
  track().create_layer(ktv_wptr<ktv_clip>(&clip), 1);
  track().create_layer({}, 2);  // no clip: no state
  track().set_fader_quiet(0.25f);
  std::map<std::string, float> state;
  track().collect_state("/ktv/track/1/", state);
  EXPECT_FLOAT_EQ(state["/ktv/track/1/"], 0.25f);
  EXPECT_FLOAT_EQ(state.at("/ktv/track/1/layer/2/Opacity"), 1.0f);
  EXPECT_EQ(state.count("/ktv/track/1/layer/2/Mode"), 1u);
  EXPECT_EQ(state.count("/ktv/track/1/layer/3/Opacity"), 0u);
  // The clip and its media are locals that end before the track does, so the slots are emptied
  // while both still exist.
  track().clear();
}

}  // namespace
