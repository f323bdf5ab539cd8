// Drawing helpers: the UI coordinate system, the pointer once per frame, textured rectangles.

#include "core/ktv_frame_clock.h"
#include "gl/gl_render_target.h"
#include "gl/ktv_gl_draw.h"
#include "support/ktv_gl_fixture.h"

namespace {

using ktv::test::gl_render_target;
using ktv::test::rgba;

// Runs the drawing helpers against a real GL context and checks them through coordinates, pixels
// read back and GL state. The fixture fixes the canvas at 1700 x 900 with scale factor 1, and the
// expected coordinates rest on those numbers. Tests feed the pointer through a replaceable source,
// and drawing tests set a projection inside an offscreen target before sampling it. The frame
// counter decides when the pointer is read again, so a test that moves the pointer must advance
// it.
class gl_draw : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(1700, 900);
    set_main_window_scale_factor(1);
  }
  // Sources set by the tests may capture locals by reference; clearing the source keeps it from
  // outliving them.
  void TearDown() override { set_pointer_source({}); }

  static GLuint make_texture(int width, int height, const std::vector<rgba>& texels, GLint wrap) {
    return ktv::test::make_rgba_texture(width, height, texels, wrap);
  }
  // Leaves the modelview matrix selected and at identity, so a transform that a test applies next
  // goes there and not into the projection.
  static void projection(double l, double r, double b, double t) {
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(l, r, b, t, -1, 1);
    gl_matrix_mode_modelview();
    gl_load_identity();
  }
};

TEST_F(gl_draw, ui_units_canvas_pixels_and_gl_pixels_agree) {
  EXPECT_DOUBLE_EQ(pixels_per_ui_unit(), 100);
  EXPECT_DOUBLE_EQ(ui_units_per_pixel(), 0.01);
  set_pointer_source([] { return std::pair{100, 100}; });
  EXPECT_EQ(mouse_position_canvas_pixels(), (std::pair{100, 100}));
  // Canvas y counts down from the top and GL y up from the bottom: 900 - 100 = 800.
  EXPECT_EQ(mouse_position_gl_pixels(), (std::pair{100, 800}));
  const auto [gx, gy] = mouse_position_gl_pixels();
  EXPECT_DOUBLE_EQ(gx * ui_units_per_pixel(), 1);
  EXPECT_DOUBLE_EQ(gy * ui_units_per_pixel(), 8);

  // The y edges swap as they flip: 900 - 2 * 100 = 700 becomes the lower one and 900 - 1 * 100 =
  // 800 the upper.
  const t_bbox r = ortho_rect_to_pixels(t_bbox(1, 1, 2, 2));
  EXPECT_TRUE(r.equals(t_bbox(100, 700, 200, 800)));

  set_pointer_source([] { return std::pair{-5, 2000}; });
  // x is raised from -5 to 0; y flips first, 900 - 2000 = -1100, and is then raised to 0 as well.
  EXPECT_EQ(mouse_position_gl_pixels_clamped(), (std::pair{0, 0}));
  EXPECT_EQ(mouse_position_gl_pixels_clamped_d(), (std::pair{0.0, 0.0}));

  // A view of 200 x 100 pixels drawn into the GL-pixel rectangle (100, 700)-(300, 900).
  set_pointer_source([] { return std::pair{200, 150}; });  // GL (200, 750): the middle across, a quarter up
  gl_set_viewport_i(0, 0, 200, 100);
  // The offset in the rectangle is scaled to the viewport: (200 - 100) * 200 / 200 = 100 across
  // and (750 - 700) * 100 / 200 = 25 up.
  EXPECT_EQ(mouse_pixel_in_rect(t_bbox(100, 700, 300, 900)), (std::pair{100, 25}));

  gl_matrix_mode_modelview();
  gl_load_identity();
  gl_scale(2, 3, 1);
  // The modelview scale multiplies the 100 pixels of a UI unit, for each axis by itself: 2 * 100
  // and 3 * 100.
  EXPECT_EQ(gl_pixel_scale(), (std::pair{200.0, 300.0}));
  gl_load_identity();
}

TEST_F(gl_draw, the_pointer_is_read_once_per_frame) {
  int pointer_x = 10, reads = 0;
  set_pointer_source([&] {
    ++reads;
    return std::pair{pointer_x, 0};
  });
  EXPECT_EQ(mouse_position_canvas_pixels().first, 10);
  pointer_x = 50;
  EXPECT_EQ(mouse_position_canvas_pixels().first, 10) << "same frame, same position";
  ++g_frame_counter;
  EXPECT_EQ(mouse_position_canvas_pixels().first, 50);
  // Three calls, but only two frames, so the source ran twice.
  EXPECT_EQ(reads, 2);

  set_main_window_scale_factor(2);
  // The position is kept for the frame, so the new scale factor shows only after the counter
  // moves: 50 * 2 = 100.
  ++g_frame_counter;
  EXPECT_EQ(mouse_position_canvas_pixels().first, 100) << "times the window scale factor";
}

TEST_F(gl_draw, a_texture_id_of_0_binds_nothing_and_texturing_ends_off) {
  // A texture bound beforehand shows whether id 0 leaves the caller's binding alone; with nothing
  // bound, the check could not tell.
  const GLuint bound = make_texture(1, 1, {{255, 255, 255, 255}}, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, bound);
  projection(0, 1, 0, 1);
  draw_textured_rect(t_bbox(0, 0, 1, 1), 1, 1, 0);
  GLint now = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &now);
  EXPECT_EQ(static_cast<GLuint>(now), bound);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

  draw_textured_rect(t_bbox(0, 0, 1, 1), 1, 1, bound);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &now);
  EXPECT_EQ(now, 0) << "a texture the helper bound is unbound after";
  glDeleteTextures(1, &bound);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(gl_draw, checkerboard_has_one_cell_per_unit) {
  const rgba light{153, 153, 153, 255}, dark{46, 46, 46, 255};
  // The 2 x 2 texture spans two cells each way, so it has to repeat to fill the eight.
  const GLuint checker = make_texture(2, 2, {light, dark, dark, light}, GL_REPEAT);
  gl_render_target target(256, 256);
  target.begin();
  projection(-4, 4, -4, 4);  // 32 pixels per unit
  draw_checkerboard(8, 8, checker);
  target.end();
  // Samples sit at cell centres, away from the edges: 16 is the middle of cell 0, 48 of cell 1 and
  // 240 of cell 7. Cells whose column and row add up to an even number are light.
  EXPECT_EQ(target.pixel(16, 16), light);
  EXPECT_EQ(target.pixel(48, 16), dark);
  EXPECT_EQ(target.pixel(16, 48), dark);
  EXPECT_EQ(target.pixel(48, 48), light);
  EXPECT_EQ(target.pixel(240, 240), light);
  glDeleteTextures(1, &checker);
}

TEST_F(gl_draw, transformed_rect_keeps_the_content_aspect_centred_in_the_target) {
  g_canvas_width = 256;
  g_canvas_height = 256;
  const GLuint white = make_texture(1, 1, {{255, 255, 255, 255}}, GL_CLAMP_TO_EDGE);
  gl_render_target target(256, 256);
  target.begin();
  projection(0, 17, 0, 17);
  // If the sideways shift were kept, 3 units of 256 / 17 pixels would move the image about 45
  // pixels right and leave the sample at (2, 27) black.
  gl_translate(3, 4, 0.25f);  // only the depth of the caller's transform is kept
  bool set_up_ran = false;
  // 200 x 100 content into the square (0, 0)-(100, 100): 100 x 50, from y 25 to 75.
  draw_textured_rect_transformed(white, 200, 100, t_bbox(0, 0, 100, 100), t_outline::none, [&] { set_up_ran = true; });
  // Element 12 of a column-major matrix is the x translation, here the caller's 3.
  EXPECT_NEAR(gl_top_matrix(GL_MODELVIEW_MATRIX)[12], 3, 1e-6) << "the modelview is restored";
  gl_load_identity();
  target.end();
  EXPECT_TRUE(set_up_ran);
  EXPECT_EQ(target.pixel(50, 50).r, 255);
  EXPECT_EQ(target.pixel(2, 27).r, 255);
  // The samples at y 20 and 80 lie in the square but outside the 25 to 75 band, so they catch
  // content stretched to fill it.
  EXPECT_EQ(target.pixel(50, 20).r, 0);
  EXPECT_EQ(target.pixel(50, 80).r, 0);
  EXPECT_EQ(target.pixel(110, 50).r, 0);
  glDeleteTextures(1, &white);
}

TEST_F(gl_draw, figures_draw_and_restore_the_state_they_change) {
  gl_render_target target(64, 64);
  target.begin();
  projection(-10, 10, -10, 10);
  // Switched on first, so that the check after the ruler proves the earlier state came back, not
  // merely that the test ended off.
  gl_enable(GL_DEPTH_TEST);
  gl_set_color(1, 1, 1, 1);
  gl_draw_ruler_cross(10);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
  gl_disable(GL_DEPTH_TEST);
  target.end();
  // 3.2 pixels per unit: the arms start one unit from the centre.
  EXPECT_GT(target.pixel(32, 38).r, 0) << "the arm above the centre";
  EXPECT_GT(target.pixel(26, 32).r, 0) << "the arm to the left";
  EXPECT_EQ(target.pixel(32, 32).r, 0) << "nothing at the centre";
  target.begin();
  draw_point_marker(2, 16);
  EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH));
  // The marker must leave the current colour as the caller set it.
  const t_gl_color c = gl_get_color();
  EXPECT_EQ(c.r, 1);
  // The frustum and the quad without a texture are checked only for raising no GL error, not for
  // their pixels.
  gl_draw_frustum(60, 1.5f, 1, 5, {1, 1, 0, 1}, {0, 0, 1, 1},
                  t_fill_faces::far_face | t_fill_faces::near_face | t_fill_faces::sides);
  draw_textured_quad(0, t_bbox(0, 0, 1, 1), t_bbox(0, 0, 1, 1));
  target.end();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Needs no GL context, hence no fixture. The return value tells whether a callback was there to
// run, and the count of 1 shows that setting or clearing one does not run it.
TEST(gl_draw_callback, the_global_slot_runs_what_was_set_until_cleared) {
  int runs = 0;
  EXPECT_FALSE(global_callback_run());
  global_callback_set([&] { ++runs; });
  EXPECT_TRUE(global_callback_run());
  global_callback_clear();
  EXPECT_FALSE(global_callback_run());
  EXPECT_EQ(runs, 1);
}

}  // namespace
