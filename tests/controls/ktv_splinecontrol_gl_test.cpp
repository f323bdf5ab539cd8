// The curve's GL face on a real context: yellow between the end pivots, white outside them, and a
// pointer drag of a handle moves its pivot by the pointer's pixels; end handles stay inside.

#include "controls/ktv_splinecontrol.h"

#include "core/ktv_configuration.h"
#include "core/ktv_globals.h"
#include "gl/ktv_glstate.h"
#include "support/ktv_widget_gl_fixture.h"
#include "support/ktv_gl_readback.h"
#include "controls/ktv_pivot.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <GL/glew.h>

#include <array>

namespace {

class spline_draw : public ktv::test::widget_gl_test {
 protected:
  // The brightest pixel of a column, over the rows the curve may take.
  static std::array<unsigned char, 4> curve_colour_in_column(int x) {
    std::array<unsigned char, 4> best{0, 0, 0, 0};
    for (int y = 100; y < 156; ++y) {
      const auto p = ktv::test::read_back_pixel(x, y);
      if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = p;
    }
    return best;
  }
  ktv_singleton_ref<ktv_configuration> config_;
};

TEST_F(spline_draw, the_curve_is_yellow_between_the_end_pivots_and_white_outside) {
  ktv_splinecontrol c({{0.3, 0.5}, {0.7, 0.5}});
  c.set_curvetype(SPLINE_LINEAR);
  c.set_play_position(SPLINE_PLAY_UNSET);
  c.set_bbox(t_bbox(0, 0, 17, 17));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  c.draw_curve(false, {});
  glFinish();
  const auto inside = curve_colour_in_column(128);
  EXPECT_GT(inside[0], 200);
  EXPECT_GT(inside[1], 200);
  EXPECT_LT(inside[2], 60);
  for (int x : {30, 226}) {
    const auto outside = curve_colour_in_column(x);
    EXPECT_GT(outside[0], 200) << x;
    EXPECT_GT(outside[2], 200) << x;
  }
}

TEST_F(spline_draw, a_pointer_drag_moves_a_handle_by_its_pixels) {
  ktv_splinecontrol c({{0, 0}, {0.5, 0.5}, {1, 1}});
  c.set_bbox(t_bbox(0, 0, 17, 17));
  c.draw_curve(true, {});
  // The end handles stay inside the unit square: the first starts at its pivot, the last ends there.
  EXPECT_NEAR(c.pivots[0]->get_screen_rect().x1, 5, 0.01);
  EXPECT_NEAR(c.pivots[0]->get_screen_rect().y1, 5, 0.01);
  EXPECT_NEAR(c.pivots[2]->get_screen_rect().x2, 251, 0.01);
  EXPECT_NEAR(c.pivots[1]->get_screen_rect().center().first, 128, 0.01);
  ktv_pivot& p = *c.pivots[1];
  const auto [cx, cy] = p.get_screen_rect().center();
  const int x = static_cast<int>(cx), y = static_cast<int>(cy);
  p.on_mouse(t_pointer_event{x, y, POINTER_PRESS, 0});
  p.on_mouse(t_pointer_event{x + 49, y - 24, POINTER_DRAG, 0});
  p.on_mouse(t_pointer_event{x + 49, y - 24, POINTER_RELEASE, 0});
  const float unit_px = 256 - 2 * 5;  // the unit square inside the 5-pixel inset
  EXPECT_NEAR(p.x, 0.5f + 49 / unit_px, 1e-3);
  EXPECT_NEAR(p.y, 0.5f - 24 / unit_px, 1e-3);
}

}  // namespace
