// Pivot handles on a real GL context: a handle of a fixed pixel size keeps that size whatever the
// scale around it, shows its selection colour, and a pointer drag moves it by the pointer's pixels.

#include "controls/ktv_pivot.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include "core/ktv_globals.h"
#include "gl/ktv_glstate.h"
#include "support/ktv_widget_gl_fixture.h"
#include "support/ktv_gl_readback.h"

#include <GL/glew.h>

#include <array>

namespace {

// Draws pivot handles into the test context and checks them twice, by the screen rectangle the
// pivot reports and by pixels read back from the frame. The projection shows 17 units over 256
// pixels, about 15 pixels per unit before the outer scale. Rectangles are read only after a draw,
// so the drag test draws once before the pointer events and once after them.
class pivot_draw : public ktv::test::widget_gl_test {
 protected:
  static std::array<unsigned char, 4> pixel(int x, int y) { return ktv::test::read_back_pixel(x, y); }
  // The outer scale sits between push and pop, so it applies to this one handle and does not pile
  // up over the rows.
  static void draw_scaled(ktv_pivot& p, float outer_scale) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_push_matrix();
    gl_scale(outer_scale, outer_scale, 1);
    p.draw_handle(12, 12, false);
    gl_pop_matrix();
  }
};

TEST_F(pivot_draw, a_fixed_pixel_handle_keeps_its_size_under_scale) {
  ktv_pivot p;
  p.set_bbox(t_bbox(-0.5f, -0.5f, 0.5f, 0.5f));
  p.set_xy(2, 2);
  struct row {
    float outer_scale, pivot_scale;
    bool selected;
  };
  // Outer and own scale vary together, and neither may change the 12 pixels.
  for (const row& r : {row{1, 1, true}, row{3, 1, false}, row{0.5f, 4, true}}) {
    p.scale = r.pivot_scale;
    p.set_selected(r.selected);
    draw_scaled(p, r.outer_scale);
    const t_bbox s = p.get_screen_rect();
    EXPECT_NEAR(s.width(), 12, 1e-3) << r.outer_scale << " x " << r.pivot_scale;
    EXPECT_NEAR(s.height(), 12, 1e-3) << r.outer_scale << " x " << r.pivot_scale;
    const auto [cx, cy] = s.center();
    const float centre = 2 * r.outer_scale * 256.0f / 17;  // the position is scaled, the handle is not
    EXPECT_NEAR(cx, centre, 1e-3);
    const auto inside = pixel(static_cast<int>(cx), static_cast<int>(cy));
    // The handle reaches 6 pixels from its centre, so 9 pixels to the right is background.
    const auto outside = pixel(static_cast<int>(cx) + 9, static_cast<int>(cy));
    EXPECT_EQ(inside[0], r.selected ? 255 : 191);
    EXPECT_EQ(inside[2], r.selected ? 0 : 191);
    EXPECT_EQ(outside[0], 0) << "the handle ends at its pixel size";
  }
}

TEST_F(pivot_draw, a_pointer_drag_moves_the_handle_by_its_pixel_delta) {
  ktv_pivot p;
  p.set_bbox(t_bbox(-0.5f, -0.5f, 0.5f, 0.5f));
  p.set_xy(2, 2);
  draw_scaled(p, 3);
  const t_bbox before = p.get_screen_rect();
  const auto [cx, cy] = before.center();
  // At scale 3 the centre is near pixel 90.35; whole pixels are enough, since the move depends on
  // the difference between press and drag.
  const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
  p.on_mouse(t_pointer_event{x0, y0, POINTER_PRESS, 0});
  p.on_mouse(t_pointer_event{x0 + 20, y0 - 8, POINTER_DRAG, 0});
  p.on_mouse(t_pointer_event{x0 + 20, y0 - 8, POINTER_RELEASE, 0});
  // A new draw is needed for the rectangle and the pixel below to show the moved handle.
  draw_scaled(p, 3);
  const t_bbox after = p.get_screen_rect();
  EXPECT_NEAR(after.x1 - before.x1, 20, 1e-2);
  EXPECT_NEAR(after.y1 - before.y1, -8, 1e-2);
  EXPECT_EQ(pixel(x0 + 20, y0 - 8)[1], 255) << "the handle is drawn where the pointer went";
}

}  // namespace
