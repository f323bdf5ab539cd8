// The base draw on a real GL context: the screen rectangle and the pick entry follow the mirrored
// matrices and viewport, the scissor box clips the pick rectangle, the fill obeys the "no fill"
// colour, and borders are bars of whole pixels.

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include "core/ktv_globals.h"
#include "gl/ktv_glstate.h"
#include "support/ktv_expect_box.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_gl_readback.h"

#include <GL/glew.h>

#include <array>

namespace {

// Only the type is supplied, so the tests below run the base class's own draw, border and scissor
// code.
struct plain_widget : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_PANEL; }
};

class widget_draw : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    // With no shader program bound, drawing takes the fixed-function path, which uses the current
    // colour and matrices.
    glUseProgram(0);
    // The modelview comes last so that it is the matrix left selected.
    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
      glMatrixMode(mode);
      glLoadIdentity();
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    // The calls above go straight to GL and bypass the mirror. Resetting the mirror after them
    // makes both start from the same state; the viewport is then set through the mirror.
    ktv::glstate_detail::reset_to_gl_defaults();
    glEnableClientState(GL_VERTEX_ARRAY);
    gl_set_viewport_i(0, 0, 256, 256);
    g_widgetregistry = new ktv_widgetregistry;
    // The pick list outlives a single test, and the tests count its entries, so it has to start
    // empty.
    widget_pick_list_clear();
    previous_width_ = g_canvas_width.exchange(256);
  }
  void TearDown() override {
    g_canvas_width = previous_width_;
    widget_pick_list_clear();
    // The widgets are locals of the test bodies, so they are destroyed before the registry goes.
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  // The canvas space of the program: 17 units wide, y up, here on a 256 x 256 viewport.
  static void canvas_projection() {
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 17, 0, 17, -1, 1);
    gl_matrix_mode_modelview();
    gl_load_identity();
  }
  // One unit is one pixel here, so bbox coordinates can be compared directly with the pixels read
  // back.
  static void pixel_projection() {
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 256, 0, 256, -1, 1);
    gl_matrix_mode_modelview();
    gl_load_identity();
  }
  static std::array<unsigned char, 4> pixel(int x, int y) { return ktv::test::read_back_pixel(x, y); }
  static void clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  static void expect_box(const t_bbox& b, float x1, float y1, float x2, float y2) {
    ktv::test::expect_box(b, x1, y1, x2, y2, 1e-3f);
  }

  int previous_width_ = 0;
};

TEST_F(widget_draw, the_pick_rectangle_is_the_projected_box) {
  canvas_projection();
  gl_push_matrix();
  gl_translate(2, 3, 0);
  gl_scale(0.5f, 2, 1);
  plain_widget w;
  w.set_bbox({1, 1, 5, 3});  // in canvas units (2.5, 5) .. (4.5, 9)
  // This colour suppresses the fill but not the pick entry, which is checked below.
  gl_set_color(0, 0, 0, 0);
  w.draw();
  gl_pop_matrix();
  const float px = 256.0f / 17;
  expect_box(w.get_screen_rect(), 2.5f * px, 5 * px, 4.5f * px, 9 * px);
  ASSERT_EQ(widget_pick_list().size(), 1u);
  const t_widget_pick_entry& entry = widget_pick_list()[0];
  expect_box(entry.rect, 2.5f * px, 5 * px, 4.5f * px, 9 * px);
  EXPECT_EQ(entry.id, w.id);
  // z = 0 lies halfway between the near and far values of -1 and 1, hence window depth 0.5.
  EXPECT_NEAR(entry.depth, 0.5, 1e-6);
  // The point is (52, 100), inside the rectangle of about 37.6 to 67.8 by 75.3 to 135.5 pixels.
  const std::vector<ktv_wptr<ktv_widget>> picked = widget_pick_widgets_at(static_cast<int>(3.5f * px), 100);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].raw(), &w);

  // GL itself agrees: the corners land where the mirror says.
  GLdouble mv[16], pr[16];
  GLint viewport[4];
  // The transform used for the draw was popped, so it is built again before GL is asked for its
  // matrices.
  gl_push_matrix();
  gl_translate(2, 3, 0);
  gl_scale(0.5f, 2, 1);
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, viewport);
  gl_pop_matrix();
  std::array<float, 16> mvf, prf;
  for (int i = 0; i < 16; ++i) {
    mvf[i] = static_cast<float>(mv[i]);
    prf[i] = static_cast<float>(pr[i]);
  }
  const t_window_point corner = project_to_window(5, 3, 0, mvf, prf, {0, 0, float(viewport[2]), float(viewport[3])});
  EXPECT_NEAR(corner.x, w.get_screen_rect().x2, 1e-3);
  EXPECT_NEAR(corner.y, w.get_screen_rect().y2, 1e-3);
}

TEST_F(widget_draw, the_scissor_box_clips_the_pick_rectangle_and_the_fill_follows_the_colour) {
  pixel_projection();
  clear();
  plain_widget filled, unfilled;
  filled.set_bbox({20, 20, 120, 120});
  unfilled.set_bbox({150, 150, 200, 200});
  {
    // The scope has to end before the second widget is drawn: that one starts at x = 150, beyond
    // the scissor edge at 100, and would be cut away entirely.
    ktv_gl_scissor_scope scissor(t_bbox(0, 0, 100, 256));
    gl_set_color(1, 0, 0, 1);
    filled.draw();
  }
  gl_set_color(0, 0, 0, 0);
  unfilled.draw();
  ASSERT_EQ(widget_pick_list().size(), 2u);
  // Only x2 is cut, from 120 to 100, since the scissor box spans the full height.
  expect_box(widget_pick_list()[0].rect, 20, 20, 100, 120);
  expect_box(widget_pick_list()[1].rect, 150, 150, 200, 200);
  EXPECT_EQ(pixel(50, 50)[0], 255) << "filled in the current colour";
  EXPECT_EQ(pixel(110, 50)[0], 0) << "the scissor box cut the fill";
  EXPECT_EQ(pixel(175, 175)[0], 0) << "transparent black means no fill";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(widget_draw, borders_are_bars_of_whole_pixels_short_of_the_corners) {
  pixel_projection();
  clear();
  plain_widget w;
  w.set_bbox({40, 40, 140, 140});
  gl_set_color(0, 0, 0, 0);
  // This unfilled draw leaves the inside black, so the last check can tell that the borders do not
  // spill into it.
  w.draw();
  w.border_sides = BORDER_RIGHT | BORDER_LOWER | BORDER_LEFT | BORDER_UPPER;
  gl_set_color(0, 1, 0, 1);
  w.draw_borders(3);
  const auto green = [](int x, int y) { return pixel(x, y)[1] == 255; };
  // Right bar: columns 137..139, rows 41..138.
  EXPECT_TRUE(green(139, 90));
  EXPECT_TRUE(green(137, 90));
  EXPECT_FALSE(green(136, 90));
  EXPECT_FALSE(green(139, 139)) << "one pixel short of the corner";
  // Lower, left and upper bars.
  EXPECT_TRUE(green(90, 42));
  EXPECT_FALSE(green(90, 43));
  EXPECT_TRUE(green(40, 90));
  EXPECT_FALSE(green(43, 90));
  EXPECT_TRUE(green(90, 137));
  EXPECT_FALSE(green(40, 40));
  EXPECT_FALSE(green(90, 90));
}

TEST_F(widget_draw, scissor_and_pixel_sizes_follow_the_screen_rectangle) {
  canvas_projection();
  plain_widget w;
  w.set_bbox({1, 1, 2, 2});
  gl_set_color(0, 0, 0, 0);
  w.draw();
  w.scissor_to_screen_rect();
  GLint box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  const float px = 256.0f / 17;
  // A scissor box holds whole pixels while one unit is about 15.06 of them, hence the tolerance of
  // one pixel.
  EXPECT_NEAR(box[0], px, 1);
  EXPECT_NEAR(box[2], px, 1);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  gl_disable_scissor();

  // The lower left corner stays at (1, 1): 64 pixels are 4.25 units, giving x2 = 5.25, and 32
  // pixels are 2.125 units, giving y2 = 3.125.
  w.set_size_pixels(64, 32);
  EXPECT_NEAR(w.bbox.x2, 1 + 64 / px, 1e-4);
  EXPECT_NEAR(w.bbox.y2, 1 + 32 / px, 1e-4);
  gl_push_matrix();
  w.scale_to_pixels(128, -1);  // bbox 64 px wide: factor 2 in x, 1 in y
  // Matrices are stored by column: elements 0 and 5 are the x and y scale, and element 12 is the x
  // translation.
  EXPECT_NEAR(gl_top_matrix(GL_MODELVIEW_MATRIX)[0], 2, 1e-4);
  EXPECT_NEAR(gl_top_matrix(GL_MODELVIEW_MATRIX)[5], 1, 1e-4);
  gl_pop_matrix();
  gl_push_matrix();
  // px pixels make exactly one canvas unit, so the translation grows by 1.
  w.translate_pixels(px, 0);
  EXPECT_NEAR(gl_top_matrix(GL_MODELVIEW_MATRIX)[12], 1, 1e-4);
  gl_pop_matrix();
}

}  // namespace
