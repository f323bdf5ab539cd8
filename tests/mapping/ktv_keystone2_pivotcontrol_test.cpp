// The pivot inspector: common values of the selected pivots, and edits that write the edited field
// alone into the pivots that shared it.

#include <functional>
#include <string>
#include <vector>

#include "mapping/ktv_keystone2_pivotcontrol.h"
#include "mapping_test_support.h"

namespace {

using ktv::test::mapping_test;

// Works on an element with three pivots per side, stored column by column: 0, 1 and 2 form the
// first column, 0 and 3 lie in one row. A test sets a child widget's value, reports its event and
// compares the pivots with values taken before.
class keystone2_pivotcontrol : public mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    set_output_size(1920, 1080);
    e_ = make_element(3);
    e_->set_position({0.5, 0.5});
    // Pivots 0, 1 and 2 share a column (one x and u) but differ in y, v and colour.
    for (size_t i = 0; i < 3; ++i) e_->pivots[i]->set_color(0.1f * i, 0.2f, 0.3f, 0.25f * (i + 1));
    // Positions are relative to the element at 0.5, so the column lies at 0.1999, or 383.808
    // pixels of 1920. Being off the pixel grid is deliberate: snapping to pixel 384 would move x
    // and show up in the colour case.
    e_->pivots[0]->set_position({-0.3001, -0.2});
    e_->pivots[1]->set_position({-0.3001, 0.1});
    e_->pivots[2]->set_position({-0.3001, 0.3});
    // The undo step is stored after the positions and colours are set, so the set-up itself is
    // part of the state an undo returns to.
    for (auto& p : e_->pivots) p->store_undo_step(UNDO_MODE_FORCED);
    ktv_selectablepivot<ktv_keystone2pivot>::set_selected({e_->pivots[0], e_->pivots[1], e_->pivots[2]});
    control_ = std::make_unique<ktv_keystone2pivotcontrol>();
    control_->refresh();
  }
  void TearDown() override {
    // The selection is static and shared by all pivots, so it would outlive this test if it were
    // not cleared here.
    ktv_selectablepivot<ktv_keystone2pivot>::clear_selection(true);
    control_.reset();
    mapping_test::TearDown();
  }
  // Stands in for the widget's own notification. Setting a child's value does not reach the pivots
  // by itself; this event makes the control apply it. The child's number travels as a float index.
  void report(int32_t child, t_widget_event_kind kind) {
    t_widget_event ev;
    ev.index = static_cast<float>(child);
    ev.kind = kind;
    control_->on_child_event(ev);
  }
  struct snapshot {
    double x, y, u, v;
    t_col4f color;
  };
  // Copies the values of the three selected pivots, so later edits cannot change a snapshot
  // already taken.
  std::vector<snapshot> take() const {
    std::vector<snapshot> out;
    for (size_t i = 0; i < 3; ++i) {
      const auto& p = *e_->pivots[i];
      out.push_back({p.x, p.y, p.get_u(), p.get_v(), p.color});
    }
    return out;
  }

  // Not owned here: TearDown leaves it to others to free the element.
  ktv_keystone2element* e_ = nullptr;
  std::unique_ptr<ktv_keystone2pivotcontrol> control_;
};

TEST_F(keystone2_pivotcontrol, refresh_enables_the_common_fields_only) {
  // A list holds the pivots an edit will write to. It is empty when the selection has no common
  // value, and the matching field is then disabled.
  EXPECT_EQ(control_->x_list.size(), 3u);
  EXPECT_TRUE(control_->y_list.empty());
  EXPECT_EQ(control_->u_list.size(), 3u);  // a column shares its u
  EXPECT_TRUE(control_->v_list.empty());
  EXPECT_TRUE(control_->pixel_x.enabled);
  EXPECT_FALSE(control_->pixel_y.enabled);
  EXPECT_FALSE(control_->v_button.enabled);
  EXPECT_EQ(control_->v_button.get_text(), "--");
  EXPECT_EQ(control_->spin_mode, 0);
  EXPECT_EQ(control_->pixel_x.get_value(), 384);  // 0.1999 x 1920, rounded
  // The field reaches a fifth of the output beyond each edge: -0.2 x 1920 = -384 and 1.2 x 1920 =
  // 2304.
  control_->pixel_x.set_value(-1000);
  EXPECT_EQ(control_->pixel_x.get_value(), -384);
  control_->pixel_x.set_value(5000);
  EXPECT_EQ(control_->pixel_x.get_value(), 2304);

  // With nothing selected the position and colour fields switch off, while the pixel field for u
  // stays enabled.
  ktv_selectablepivot<ktv_keystone2pivot>::clear_selection(true);
  control_->refresh();
  EXPECT_FALSE(control_->pixel_x.enabled);
  EXPECT_FALSE(control_->color_picker.enabled);
  EXPECT_TRUE(control_->pixel_u.enabled);
}

TEST_F(keystone2_pivotcontrol, an_edit_writes_only_its_own_field) {
  struct edit_case {
    const char* what;
    std::function<void(ktv_keystone2pivotcontrol&)> edit;
    int32_t child;
    t_widget_event_kind kind;
    std::function<void(const snapshot& before, const snapshot& after, size_t i)> check;
  };
  const edit_case cases[] = {
      {"Pixel X", [](ktv_keystone2pivotcontrol& c) { c.pixel_x.set_value(960); }, PIVOTCONTROL_PIXEL_X,
       t_widget_event_kind::NUMBER_CHANGED,
       [](const snapshot& b, const snapshot& a, size_t) {
         // Pixel 960 of 1920 is 0.5 of the output, which is x = 0 relative to the element.
         EXPECT_NEAR(a.x + 0.5, 0.5, 1e-6);
         EXPECT_EQ(a.y, b.y);
         EXPECT_EQ(a.color.r, b.color.r);
         EXPECT_EQ(a.color.a, b.color.a);
       }},
      {"Pixel V (no common v)", [](ktv_keystone2pivotcontrol& c) { c.pixel_v.set_value(10); }, PIVOTCONTROL_PIXEL_V,
       t_widget_event_kind::NUMBER_CHANGED,
       [](const snapshot& b, const snapshot& a, size_t) {
         // The column has no common v, so the list is empty and the typed 10 reaches no pivot.
         EXPECT_EQ(a.v, b.v);
         EXPECT_EQ(a.x, b.x);
       }},
      {"Color", [](ktv_keystone2pivotcontrol& c) { c.color_picker.set_colour(1, 0, 0, 1); }, PIVOTCONTROL_COLOR,
       t_widget_event_kind::COLOR_RELEASED,
       [](const snapshot& b, const snapshot& a, size_t) {
         EXPECT_EQ(a.color.r, 1.0f);
         EXPECT_EQ(a.color.a, b.color.a);  // each keeps its alpha
         EXPECT_EQ(a.x, b.x);              // no snapping to whole pixels
         EXPECT_EQ(a.y, b.y);
       }},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases have already moved the pivots, so the lists and widget values are read again
    // before the snapshot is taken.
    control_->refresh();
    const std::vector<snapshot> before = take();
    c.edit(*control_);
    report(c.child, c.kind);
    const std::vector<snapshot> after = take();
    for (size_t i = 0; i < 3; ++i) c.check(before[i], after[i], i);
  }
}

TEST_F(keystone2_pivotcontrol, the_spin_control_writes_v_in_mode_one_and_each_edit_is_undoable) {
  ktv_selectablepivot<ktv_keystone2pivot>::set_selected({e_->pivots[0], e_->pivots[3]});  // one row: same v
  control_->refresh();
  ASSERT_EQ(control_->v_list.size(), 2u);
  ASSERT_TRUE(control_->u_list.empty());
  // A row shares v but not u, so the spin control changes from mode 0 to mode 1 and its value goes
  // to v.
  EXPECT_EQ(control_->spin_mode, 1);
  const double u0 = e_->pivots[0]->get_u(), u3 = e_->pivots[3]->get_u();
  control_->v_button.setValue(0.75f);
  report(PIVOTCONTROL_SPIN, t_widget_event_kind::SPIN_EDITED);
  EXPECT_FLOAT_EQ(static_cast<float>(e_->pivots[0]->get_v()), 0.75f);
  EXPECT_FLOAT_EQ(static_cast<float>(e_->pivots[3]->get_v()), 0.75f);
  EXPECT_EQ(e_->pivots[0]->get_u(), u0);
  EXPECT_EQ(e_->pivots[3]->get_u(), u3);
  // Each pivot keeps its own undo steps; this takes back the edit on pivot 0, whose v was 0 at the
  // end of its column.
  e_->pivots[0]->undo();
  EXPECT_FLOAT_EQ(static_cast<float>(e_->pivots[0]->get_v()), 0.0f);
  // Values that refresh sets apply nothing.
  const std::vector<snapshot> before = take();
  {
    ktv_keystone2_sync_scope sync;
    control_->apply(PIVOTCONTROL_PIXEL_X);
  }
  EXPECT_EQ(take()[1].x, before[1].x);
}

}  // namespace
