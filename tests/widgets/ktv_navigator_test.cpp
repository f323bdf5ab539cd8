// The navigator: button steps and their limits, the derived zoom and translation, undo of view
// changes, the marker drag, the rubber band, the plain click and the double click.

#include "controls/ktv_navigator.h"

#include "core/ktv_configuration.h"
#include "widget_test_support.h"

#include <memory>
#include <vector>

namespace {

// Drives a navigator through its buttons, wheel and pointer without drawing anything, and compares
// the resulting view with hand-computed rectangles. The fixture sets the box and the pixel
// rectangle by hand, so 100 pixels are one unit and pointer positions can be read as hundredths of
// the view. Clicks enter through on_child_event as a child button's release, pointer events
// through on_mouse; both end in the view, from which the clamped view, zoom, translation and
// marker are checked. The undo groups and the configuration are shared between tests, so SetUp
// puts them into a known state before the navigator is made.
class navigator_test : public ktv::test::widget_test {
 protected:
  void SetUp() override {
    widget_test::SetUp();
    { ktv_undo_group_scope reset(0); }
    undo_groups_clear();
    config_->set_int("/performance/", "undo_steps", 25);
    // Set for each test, because the undo test turns it on to check the reversed wheel.
    config_->set_bool("/windows/misc/", "reverse_mousewheel", false);
    owned_ = std::make_unique<ktv_navigator>();
    nav = owned_.get();
    nav->bbox = t_bbox(0, 0, 1, 1);
    nav->screen_rect = t_bbox(0, 0, 100, 100);
    nav->apply_view();
  }
  void TearDown() override {
    // The navigator goes first, while the undo groups and the base fixture's environment still
    // stand.
    owned_.reset();
    { ktv_undo_group_scope reset(0); }
    undo_groups_clear();
    widget_test::TearDown();
  }
  void click(int32_t index) {
    t_widget_event e;
    e.index = static_cast<float>(index);
    e.kind = t_widget_event_kind::POINTER_RELEASE;
    nav->on_child_event(e);
  }
  void mouse(int32_t code, int x, int y) { nav->on_mouse(t_pointer_event{x, y, code, 0}); }
  static void expect_rect(const t_bbox& got, const t_bbox& want, const char* what) {
    EXPECT_NEAR(got.x1, want.x1, 1e-5) << what;
    EXPECT_NEAR(got.y1, want.y1, 1e-5) << what;
    EXPECT_NEAR(got.x2, want.x2, 1e-5) << what;
    EXPECT_NEAR(got.y2, want.y2, 1e-5) << what;
  }

  ktv_singleton_ref<ktv_configuration> config_;
  std::unique_ptr<ktv_navigator> owned_;
  // Not the owner: it points into owned_ and is valid only between SetUp and TearDown.
  ktv_navigator* nav = nullptr;
};

// The clamped rectangle is the view cut to the unit box, while zoom comes from the uncut width:
// "-" gives a view 1.2 wide, so zoom is 1 / 1.2 although the clamped view is 1 wide.
TEST_F(navigator_test, each_button_steps_the_view_from_the_full_view) {
  struct row {
    const char* what;
    int32_t index;
    t_bbox view, clamped;
    float zoom;
  };
  const std::vector<row> rows = {
      {"+", 25, {0.1f, 0.1f, 0.9f, 0.9f}, {0.1f, 0.1f, 0.9f, 0.9f}, 1.25f},
      {"-", 26, {-0.1f, -0.1f, 1.1f, 1.1f}, {0, 0, 1, 1}, 1 / 1.2f},
      {"right", 27, {0.1f, 0, 1.1f, 1}, {0.1f, 0, 1, 1}, 1},
      {"left", 28, {-0.1f, 0, 0.9f, 1}, {0, 0, 0.9f, 1}, 1},
      {"up", 29, {0, -0.1f, 1, 0.9f}, {0, 0, 1, 0.9f}, 1},
      {"down", 30, {0, 0.1f, 1, 1.1f}, {0, 0.1f, 1, 1}, 1},
      {"other", 31, {0, 0, 1, 1}, {0, 0, 1, 1}, 1},
  };
  for (const auto& r : rows) {
    // Starting again from the full view keeps the rows independent of their order.
    nav->reset_view();
    click(r.index);
    expect_rect(nav->view, r.view, r.what);
    expect_rect(nav->view_clamped, r.clamped, r.what);
    EXPECT_NEAR(nav->zoom, r.zoom, 1e-5) << r.what;
    const double cx = (nav->view.x1 + nav->view.x2) * 0.5;
    // The translation puts the view's centre at the middle of the zoomed box: after "right" the
    // centre is 0.6 and zoom 1, so it is 0.5 - 0.6 = -0.1.
    EXPECT_NEAR(nav->translate_x, nav->zoom * 0.5 - cx * nav->zoom, 1e-6) << r.what;
  }
  nav->reset_view();
  t_widget_event press;
  press.index = 25;
  press.kind = t_widget_event_kind::POINTER_PRESS;  // only clicks count
  nav->on_child_event(press);
  expect_rect(nav->view, {0, 0, 1, 1}, "press");
}

TEST_F(navigator_test, zoom_steps_stop_at_their_limits_and_the_factor_stays_in_range) {
  // Each step multiplies the width by 0.8: after 13 steps it is about 0.055, after 14 about 0.044,
  // which is below 0.05, and the remaining clicks do nothing.
  for (int i = 0; i < 100; ++i) click(25);
  const float narrowest = nav->view.x2 - nav->view.x1;
  EXPECT_LT(narrowest, 0.05f);
  EXPECT_GT(narrowest, 0.05f * 0.8f - 1e-6f);  // one step past the limit, no more
  EXPECT_LE(nav->zoom, 100);
  // From 0.044 the factor 1.2 passes 20 after 34 steps, at about 21.6, and stops there.
  for (int i = 0; i < 200; ++i) click(26);
  const float widest = nav->view.x2 - nav->view.x1;
  EXPECT_GT(widest, 20);
  EXPECT_LT(widest, 20 * 1.2f + 1e-3f);
  EXPECT_NEAR(nav->zoom, 0.1f, 1e-6);  // clamped: 1 / width would be smaller
  expect_rect(nav->view_clamped, {0, 0, 1, 1}, "clamped");
}

TEST_F(navigator_test, button_steps_are_undone_and_the_wheel_records_nothing) {
  click(27);
  click(27);
  // The history starts with the view before the first step, so the first step is undone too.
  ASSERT_EQ(nav->undo_state_count(), 3u);
  nav->undo();
  expect_rect(nav->view, {0.1f, 0, 1.1f, 1}, "undo");
  nav->undo();
  expect_rect(nav->view, {0, 0, 1, 1}, "undo of the first step");
  nav->redo();
  nav->redo();
  expect_rect(nav->view, {0.2f, 0, 1.2f, 1}, "redo");
  // The wheel zooms by the same factors as the buttons, 1 to 0.8 to 0.96, but the state count
  // below stays at 3.
  nav->wheel(120);
  EXPECT_NEAR(nav->view.x2 - nav->view.x1, 0.8f, 1e-5);
  nav->wheel(-120);
  EXPECT_NEAR(nav->view.x2 - nav->view.x1, 0.96f, 1e-5);
  config_->set_bool("/windows/misc/", "reverse_mousewheel", true);
  nav->wheel(120);  // reversed: out
  EXPECT_NEAR(nav->view.x2 - nav->view.x1, 0.96f * 1.2f, 1e-5);
  EXPECT_EQ(nav->undo_state_count(), 3u);
}

TEST_F(navigator_test, the_marker_drags_the_view_and_a_band_zooms_to_its_region) {
  click(25);  // marker at pixels 10..90
  expect_rect(nav->marker_px, {10, 10, 90, 90}, "marker");
  mouse(POINTER_PRESS, 50, 50);
  EXPECT_TRUE(nav->dragging_marker);
  // The pointer moves by (10, -10) pixels, so the view 0.1..0.9 shifts by (0.1, -0.1) and keeps
  // its size.
  mouse(POINTER_DRAG, 60, 40);
  expect_rect(nav->view, {0.2f, 0.0f, 1.0f, 0.8f}, "marker drag");
  mouse(POINTER_RELEASE, 60, 40);
  expect_rect(nav->view, {0.2f, 0.0f, 1.0f, 0.8f}, "after the marker drag");

  mouse(POINTER_PRESS, 95, 95);  // outside the marker: a rubber band, drawn from upper right
  EXPECT_FALSE(nav->dragging_marker);
  mouse(POINTER_DRAG, 5, 45);
  mouse(POINTER_RELEASE, 5, 45);
  expect_rect(nav->view, {0.05f, 0.45f, 0.95f, 0.95f}, "band");
  const size_t steps = nav->undo_state_count();

  // A click without movement is no region: the view stays and nothing is recorded.
  mouse(POINTER_PRESS, 98, 2);
  mouse(POINTER_RELEASE, 98, 2);
  expect_rect(nav->view, {0.05f, 0.45f, 0.95f, 0.95f}, "click");
  // The band is 0.9 wide and 0.5 high; the longer side sets the zoom, so the whole region stays
  // visible.
  EXPECT_NEAR(nav->zoom, 1 / 0.9f, 1e-4);
  EXPECT_EQ(nav->undo_state_count(), steps);

  mouse(POINTER_DOUBLE_CLICK, 50, 50);
  expect_rect(nav->view, {0, 0, 1, 1}, "double click");
  EXPECT_EQ(nav->undo_state_count(), steps + 1);
  mouse(POINTER_DOUBLE_CLICK, 50, 50);  // no change: no second step
  EXPECT_EQ(nav->undo_state_count(), steps + 1);
  nav->undo();
  expect_rect(nav->view, {0.05f, 0.45f, 0.95f, 0.95f}, "undo of the reset");
}

}  // namespace
