// Linked values and the zoom and pan control.

#include "controls/ktv_transformset_member.h"
#include "controls/ktv_zoompanctrl.h"

#include "gl/ktv_glstate.h"
#include "control_test_support.h"
#include "widgets/widget_test_support.h"

#include <memory>

namespace {

using ktv::test::counting_widget;

struct member : ktv_widget_transformset_member {
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
};

class linked_values : public ktv::test::widget_test {
 protected:
  // Every member receives the same full list, itself included; set_members leaves the receiver
  // out, which is why a group of three reports two members each.
  void link(const std::vector<member*>& group) {
    std::vector<ktv_wptr<ktv_widget>> set;
    for (member* m : group) set.emplace_back(m);
    for (member* m : group) m->set_members(set);
  }
  void TearDown() override {
    // Both switches are globals that a test may leave off, for example when it ends early, so they
    // are turned on again before the next one.
    g_transform_link_enabled = true;
    g_transformset_guard = true;
    widget_test::TearDown();
  }
};

TEST_F(linked_values, a_group_moves_together_and_keeps_its_spacing_past_the_ends) {
  for (bool keep : {true, false}) {
    member a, b, c;
    for (member* m : {&a, &b, &c}) m->keep_unclamped = keep;
    // The values are set before linking, because afterwards each change would move the others too.
    a.setValue(0.2f), b.setValue(0.5f), c.setValue(0.8f);
    link({&a, &b, &c});
    EXPECT_EQ(a.get_members().size(), 2u) << "each holds the others, not itself";

    // A step of +0.4 takes b from 0.5 to 0.9 and c from 0.8 to 1.2, which is shown as 1.0. The way
    // back subtracts 0.4: from the kept 1.2 it restores 0.8, but from the clamped 1.0 it gives 0.6
    // and the old spacing is lost.
    a.setValue(0.6f);
    EXPECT_FLOAT_EQ(b.getValue(), 0.9f);
    EXPECT_FLOAT_EQ(c.getValue(), 1.0f);
    EXPECT_FLOAT_EQ(c.requested_value, keep ? 1.2f : 1.0f);
    a.setValue(0.2f);
    EXPECT_NEAR(b.getValue(), 0.5f, 1e-6);
    EXPECT_NEAR(c.getValue(), keep ? 0.8f : 0.6f, 1e-6) << (keep ? "unclamped" : "clamped");
  }
}

TEST_F(linked_values, with_linking_off_one_moves_alone_and_vanished_members_are_skipped) {
  member a, b;
  auto gone = std::make_unique<member>();
  a.setValue(0.1f), b.setValue(0.3f), gone->setValue(0.5f);
  link({&a, &b, gone.get()});

  g_transform_link_enabled = false;  // Ctrl held
  a.setValue(0.2f);
  EXPECT_FLOAT_EQ(b.getValue(), 0.3f);
  EXPECT_FLOAT_EQ(a.requested_value, 0.2f);
  g_transform_link_enabled = true;

  // The other members still list the destroyed one, so the distribution has to notice that it is
  // gone. The step from 0.2 to 0.4 then takes b from 0.3 to 0.5.
  gone.reset();
  a.setValue(0.4f);
  EXPECT_FLOAT_EQ(b.getValue(), 0.5f);
  EXPECT_TRUE(g_transformset_guard) << "the guard is back after the distribution";
  b.setValue(0.6f);
  EXPECT_FLOAT_EQ(a.getValue(), 0.5f) << "linking still works afterwards";
}

TEST_F(linked_values, the_guard_is_restored_when_a_member_throws) {
  struct throwing : member {
    // The exception leaves through the setValue of a, in the middle of the distribution, so the
    // guard has to be restored on that path as well.
    void setValue(float) override { throw std::runtime_error("broken"); }
  };
  member a;
  throwing bad;
  std::vector<ktv_wptr<ktv_widget>> set{&a, &bad};
  a.set_members(set);
  EXPECT_THROW(a.setValue(0.5f), std::runtime_error);
  EXPECT_TRUE(g_transformset_guard);
}

using zoom_pan = ktv::test::control_test;

TEST_F(zoom_pan, holding_above_or_below_the_press_zooms_in_whole_percents_to_the_limits) {
  struct run {
    int dy;
    std::vector<int> first;
    int frames_to_limit, limit;
  };
  // The sequences fit steps of 5 % cut to whole percents, each taken from the percent shown
  // before: 109 grows to 114.45 and becomes 114, and 89 shrinks to 84.55 and becomes 84.
  for (const run& r : {run{10, {104, 109, 114, 119, 124, 130}, 50, 1000}, run{-10, {94, 89, 84, 79, 75}, 12, 50}}) {
    ktv_zoompanctrl z;
    counting_widget owner;
    z.set_parent(&owner, 5);
    z.screen_rect = {100, 0, 140, 20};
    z.on_mouse({130, 10, 0, 0});
    ASSERT_TRUE(z.zoom_drag);
    std::vector<int> seen;
    int frames = 0;
    // The pointer stays at one spot and each call makes one step. The bound of 200 ends the loop
    // if the limit is never reached.
    while (z.percent_field.get_value() != r.limit && frames < 200) {
      z.drag_step(130, 10 + r.dy);
      if (seen.size() < r.first.size()) seen.push_back(z.percent_field.get_value());
      ++frames;
    }
    EXPECT_EQ(seen, r.first);
    EXPECT_EQ(frames, r.frames_to_limit);
    z.drag_step(130, 10 + r.dy);
    EXPECT_EQ(z.percent_field.get_value(), r.limit) << "stays at the limit";
    EXPECT_DOUBLE_EQ(z.zoom_x, r.limit * 0.01);
    EXPECT_DOUBLE_EQ(z.zoom_y, z.zoom_x);
    EXPECT_EQ(owner.events.back().kind, t_widget_event_kind::ZOOM_CHANGED);
    z.drag_step(130, 12);  // within 3 pixels: nothing
    EXPECT_EQ(z.percent_field.get_value(), r.limit);
  }
}

TEST_F(zoom_pan, the_left_half_pans_and_double_clicks_reset_their_half) {
  ktv_zoompanctrl z;
  EXPECT_FLOAT_EQ(z.get_bbox_width(), 5);
  z.screen_rect = {100, 0, 140, 20};
  z.on_mouse({120, 10, 0, 0});
  EXPECT_FALSE(z.zoom_drag) << "the middle column pans";
  z.drag_step(120, 10);
  EXPECT_DOUBLE_EQ(z.pan_x + z.pan_y, 0) << "no distance, no pan";
  z.drag_step(132, 10);  // 12 pixels right at 100 %: (1 / 100) x 2 per pixel
  EXPECT_NEAR(z.pan_x, 0.02 * 12, 1e-6);
  z.drag_step(120, 4);  // 6 pixels down
  EXPECT_NEAR(z.pan_y, -0.01 * 6, 1e-6);

  z.zoom_x = z.zoom_y = 2;
  // The field says 150 while the zoom is 2. The reset of the left half leaves the field alone, and
  // the zoom is then 1.5, so it is taken from the field.
  z.percent_field.set_value(150);
  z.on_mouse({105, 10, 2, 0});  // left half: pan only
  EXPECT_DOUBLE_EQ(z.pan_x, 0);
  EXPECT_DOUBLE_EQ(z.zoom_x, 1.5);
  z.pan_x = 3;
  z.default_zoom_x = z.default_zoom_y = 0.8;
  z.on_mouse({135, 10, 2, 0});  // right half: zoom only
  EXPECT_DOUBLE_EQ(z.pan_x, 3);
  EXPECT_EQ(z.percent_field.get_value(), 80);
  EXPECT_DOUBLE_EQ(z.zoom_x, 0.8);
  z.on_mouse({300, 10, 2, 0});  // outside both: everything
  EXPECT_DOUBLE_EQ(z.pan_x, 0);
  z.reset(7);
  EXPECT_EQ(z.percent_field.get_value(), 80);
}

TEST_F(zoom_pan, a_centred_transform_keeps_the_middle_of_the_unit_square) {
  ktv_zoompanctrl z;
  z.zoom_x = z.zoom_y = 2;
  gl_matrix_mode_modelview();
  // Starting from the identity, the top matrix afterwards holds this transform alone. With zoom 2
  // the middle stays at 0.5 only if the translation is -0.5, as 2 * 0.5 - 0.5 = 0.5.
  gl_load_identity();
  z.apply_transform(true);
  const t_gl_matrix& m = gl_top_matrix(GL_MODELVIEW_MATRIX);
  EXPECT_FLOAT_EQ(m[0] * 0.5f + m[12], 0.5f);
  EXPECT_FLOAT_EQ(m[5] * 0.5f + m[13], 0.5f);
  gl_load_identity();
}

}  // namespace
