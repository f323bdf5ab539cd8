// Panels: the handle's limits and axis locks, the glide of scroll_to on the frame clock, the layout
// resetting the handle's lower limit; the draggable area's band in pixels and units.

#include "controls/ktv_panel.h"

#include "core/ktv_frame_clock.h"
#include "widget_test_support.h"

#include <vector>

namespace {

using ktv::test::counting_widget;

class panel_test : public ktv::test::widget_test {
 protected:
  void SetUp() override {
    widget_test::SetUp();
    saved_clock_ = g_frame_clock.millis_exact.load();
    frame_clock_set(1000);
  }
  void TearDown() override {
    frame_clock_set(saved_clock_);
    widget_test::TearDown();
  }
  // One drag step of the handle to (x, y), reported twice as the handle does.
  static void drag_handle(ktv_panel& p, float x, float y) {
    p.resizer.x = x;
    p.resizer.y = y;
    t_widget_event e;
    e.index = 0;
    e.kind = t_widget_event_kind::POINTER_DRAG;
    p.on_child_event(e);
    p.on_child_event(e);
  }
  double saved_clock_ = 0;
};

TEST_F(panel_test, the_handle_stays_between_layout_and_limit_and_honours_the_locks) {
  struct step {
    bool lock_x, lock_y;
    float to_x, to_y;
    float x2, y1;
  };
  // Laid out at (0, 5, 10, 10) with the limit (.., -20, 30, ..): x2 in 10..30, y1 in -20..5.
  const std::vector<step> cases = {
      {false, false, 50, -50, 30, -20},  // beyond the limit: stops at it
      {false, false, 2, 9, 10, 5},       // inside the layout: stops at the layout's edges
      {false, false, 20, 0, 20, 0},
      {true, false, 20, 0, 10, 0},  // x locked: only y1 changes, the handle snaps back to x2
      {false, true, 20, 0, 20, 5},
      {true, true, 20, 0, 10, 5},
  };
  for (const auto& c : cases) {
    ktv_panel p;
    p.set_bbox(t_bbox(0, 5, 10, 10));
    p.resize_limit = t_bbox(0, -20, 30, 10);
    p.lock_x = c.lock_x;
    p.lock_y = c.lock_y;
    drag_handle(p, c.to_x, c.to_y);
    EXPECT_FLOAT_EQ(p.bbox.x2, c.x2) << c.to_x << "," << c.to_y << " locks " << c.lock_x << c.lock_y;
    EXPECT_FLOAT_EQ(p.bbox.y1, c.y1) << c.to_x << "," << c.to_y << " locks " << c.lock_x << c.lock_y;
    EXPECT_FLOAT_EQ(p.resizer.x, c.x2);
    EXPECT_FLOAT_EQ(p.resizer.y, c.y1);
    EXPECT_EQ(p.is_x2_unchanged(), c.x2 == 10);
    EXPECT_EQ(p.is_y1_unchanged(), c.y1 == 5);
  }
}

TEST_F(panel_test, a_new_layout_resets_the_handles_lower_limit_and_restore_undoes_a_resize) {
  counting_widget owner;
  ktv_panel p;
  p.set_parent(ktv_wptr<ktv_widget>(&owner), 7);
  p.set_bbox(t_bbox(0, 5, 10, 10));
  drag_handle(p, 20, 0);
  ASSERT_FLOAT_EQ(p.bbox.x2, 20);
  ASSERT_EQ(owner.events.size(), 2u);
  EXPECT_EQ(owner.events[0].index, 7);
  EXPECT_EQ(owner.events[0].kind, t_widget_event_kind::POINTER_DRAG);

  p.set_bbox_x2(15);  // the owner's layout: the handle may not go left of 15 now
  drag_handle(p, 12, 0);
  EXPECT_FLOAT_EQ(p.bbox.x2, 15);
  EXPECT_FLOAT_EQ(p.bbox.y1, 0);
  EXPECT_FALSE(p.is_y1_unchanged());
  p.restore_y1();
  EXPECT_FLOAT_EQ(p.bbox.y1, 5);
  drag_handle(p, 25, 5);
  p.restore_x2();
  EXPECT_FLOAT_EQ(p.bbox.x2, 15);

  p.resize_limit = t_bbox(0, 0, 40, 30);
  p.size_to_limit();
  EXPECT_FLOAT_EQ(p.bbox.x2, 40);
  EXPECT_FLOAT_EQ(p.bbox.y1, -20);
  EXPECT_FLOAT_EQ(p.resizer.x, 40);
  EXPECT_FLOAT_EQ(p.resizer.y, -20);
}

TEST_F(panel_test, scroll_to_glides_over_100_ms_of_the_frame_clock) {
  struct target {
    float p, position;
  };
  for (const target t : {target{1.5f, 1}, target{-3, 0}, target{0.25f, 0.25f}}) {
    ktv_panel p;
    EXPECT_FLOAT_EQ(p.get_scroll_position(), 0);  // starts at the top
    frame_clock_set(1000);
    p.scroll_to(t.p);
    frame_clock_set(1050);
    p.scrollbar.update();
    EXPECT_NEAR(p.get_scroll_position(), t.position / 2, 1e-3) << t.p;
    frame_clock_set(1100);
    p.scrollbar.update();
    EXPECT_NEAR(p.get_scroll_position(), t.position, 1e-6) << t.p;
  }
}

TEST_F(panel_test, the_band_is_normalised_in_pixels_and_units) {
  counting_widget owner;
  ktv_draggeablearea area;
  area.set_parent(ktv_wptr<ktv_widget>(&owner), 3);
  area.bbox = t_bbox(-1, -1, 1, 1);
  area.screen_rect = t_bbox(100, 100, 300, 200);
  struct band {
    int from_x, from_y, to_x, to_y;
    t_bbox px, units;
  };
  const std::vector<band> cases = {
      {150, 125, 250, 175, {150, 125, 250, 175}, {-0.5f, -0.5f, 0.5f, 0.5f}},
      {250, 175, 150, 125, {150, 125, 250, 175}, {-0.5f, -0.5f, 0.5f, 0.5f}},  // lower right to upper left
      {100, 200, 300, 100, {100, 100, 300, 200}, {-1, -1, 1, 1}},
      {200, 150, 200, 150, {200, 150, 201, 151}, {0, 0, 0.01f, 0.02f}},  // a press alone: 1 x 1 pixel
  };
  for (const auto& c : cases) {
    owner.events.clear();
    area.on_mouse(t_pointer_event{c.from_x, c.from_y, POINTER_PRESS, 0});
    if (c.from_x != c.to_x || c.from_y != c.to_y) area.on_mouse(t_pointer_event{c.to_x, c.to_y, POINTER_DRAG, 0});
    area.on_mouse(t_pointer_event{c.to_x, c.to_y, POINTER_RELEASE, 0});
    EXPECT_TRUE(area.drag_rect_px.equals(c.px)) << c.from_x << "," << c.from_y;
    EXPECT_NEAR(area.drag_rect.x1, c.units.x1, 1e-5);
    EXPECT_NEAR(area.drag_rect.y1, c.units.y1, 1e-5);
    EXPECT_NEAR(area.drag_rect.x2, c.units.x2, 1e-5);
    EXPECT_NEAR(area.drag_rect.y2, c.units.y2, 1e-5);
    ASSERT_FALSE(owner.events.empty());
    EXPECT_EQ(owner.events.front().index, 3);
    EXPECT_EQ(owner.events.front().kind, t_widget_event_kind::POINTER_PRESS);
    EXPECT_EQ(owner.events.back().kind, t_widget_event_kind::POINTER_RELEASE);
  }
}

}  // namespace
