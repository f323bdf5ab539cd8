// The GL state mirror must always agree with GL itself.

#include "gl/ktv_glstate.h"

#include "gl/gl_render_target.h"
#include "support/ktv_gl_fixture.h"

#include <GL/glew.h>

namespace {

// The helpers ask the driver through glGet and compare the answer with the mirror's. Tests change
// state through the gl_ wrappers, which must update both sides; a raw GL call changes only the
// driver.
class glstate : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    // Back to GL's initial state on both sides.
    ktv::test::reset_gl_services_state(256, 256);
  }

  static void expect_matrix_matches_gl(GLenum pname) {
    GLfloat gl[16];
    glGetFloatv(pname, gl);
    const t_gl_matrix mirrored = glstate_get_matrix(pname);
    // A tolerance is needed because the mirror and the driver may round their products
    // differently.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mirrored[i], gl[i], 1e-5) << "element " << i;
  }
  static void expect_colour_matches_gl() {
    GLfloat gl[4];
    glGetFloatv(GL_CURRENT_COLOR, gl);
    const t_gl_color c = gl_get_color();
    EXPECT_NEAR(c.r, gl[0], 1e-6);
    EXPECT_NEAR(c.g, gl[1], 1e-6);
    EXPECT_NEAR(c.b, gl[2], 1e-6);
    EXPECT_NEAR(c.a, gl[3], 1e-6);
  }
};

TEST_F(glstate, starts_equal_to_gl_so_transparent_black_is_really_set) {
  expect_colour_matches_gl();
  // The reset left the colour opaque white. Had the mirror started at transparent black instead,
  // this call could pass for a repeat and be skipped, leaving GL white.
  gl_set_color(0, 0, 0, 0);
  expect_colour_matches_gl();
}

TEST_F(glstate, matrix_operations_match_gl) {
  gl_matrix_mode_projection();
  gl_load_identity();
  gl_ortho(0, 17, 0, 10, -1, 1);
  gl_matrix_mode_modelview();
  gl_load_identity();
  gl_push_matrix();
  gl_translate(1.5f, -2, 0.25f);
  gl_rotate(33, 0.2f, 1, 0.5f);
  gl_scale(2, 0.5f, 3);
  // Column by column, so 4, 5, 6 is the translation. The uneven off-diagonal values make a
  // transposed matrix or a swapped multiplication order show up.
  t_gl_matrix extra = {1, 0.1f, 0, 0, 0, 1, 0.2f, 0, 0.3f, 0, 1, 0, 4, 5, 6, 1};
  gl_mult_matrix(extra);
  expect_matrix_matches_gl(GL_MODELVIEW_MATRIX);
  // The modelview calls must have left the projection as gl_ortho set it.
  expect_matrix_matches_gl(GL_PROJECTION_MATRIX);
  // Returns to the identity saved by the push, dropping all four operations at once.
  gl_pop_matrix();
  expect_matrix_matches_gl(GL_MODELVIEW_MATRIX);
  gl_load_matrix(extra);
  expect_matrix_matches_gl(GL_MODELVIEW_MATRIX);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(glstate, enable_flags_and_scopes_match_gl) {
  EXPECT_FALSE(gl_is_enabled(GL_BLEND));
  {
    ktv_gl_enable_scope blend(GL_BLEND, true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
  }
  EXPECT_FALSE(glIsEnabled(GL_BLEND));

  // Set directly, so GL has texturing on without the mirror being told. A scope that merely put
  // back GL's earlier state would leave it on.
  glEnable(GL_TEXTURE_2D);
  { ktv_gl_enable_scope texturing(GL_TEXTURE_2D, true); }
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "a 2D texturing scope always switches it back off";
}

TEST_F(glstate, scissor_scopes_nest_and_intersect) {
  {
    ktv_gl_scissor_scope outer(t_bbox(10, 10, 100, 100));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    {
      // The bounds are left, bottom, right, top. Meeting the outer 10..100 square, 50..200 by
      // 0..60 becomes 50..100 by 10..60, which GL reports as origin (50, 10) and size 50 x 50.
      ktv_gl_scissor_scope inner(t_bbox(50, 0, 200, 60));
      GLint box[4];
      glGetIntegerv(GL_SCISSOR_BOX, box);
      EXPECT_EQ(box[0], 50);
      EXPECT_EQ(box[1], 10);
      EXPECT_EQ(box[2], 50);
      EXPECT_EQ(box[3], 50);
    }
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 10);
    // A width and not a right edge: 100 - 10 = 90.
    EXPECT_EQ(box[2], 90);
  }
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(glstate_scissor_enabled());
}

TEST_F(glstate, canvas_scope_leaves_the_mirror_equal_to_gl) {
  {
    ktv_gl_canvas_scope frame(canvas());
    // Each call in this block moves a state away from its value outside, so anything not restored
    // is caught below.
    gl_set_color(0.2f, 0.3f, 0.4f, 1);
    gl_enable(GL_BLEND);
    gl_matrix_mode_projection();
    gl_set_viewport_i(1, 2, 30, 40);
  }
  // The attribute pop restored GL; the mirror must know it.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(gl_is_enabled(GL_BLEND));
  // A mirror that still took blending to be on would treat this call as redundant.
  gl_enable(GL_BLEND);
  EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "an enable after the scope is not skipped";
  gl_disable(GL_BLEND);
  expect_colour_matches_gl();
  GLint mode;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const auto mirrored = gl_get_viewport();
  // The mirror keeps the viewport as floats, GL reports integers.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int>(mirrored[i]), viewport[i]);
}

TEST_F(glstate, read_buffer_scopes_restore_the_first_buffer) {
  GLint before;
  glGetIntegerv(GL_READ_BUFFER, &before);
  {
    // GL_FRONT and GL_BACK name buffers of the window's framebuffer, so no framebuffer object may
    // be bound here.
    ktv_gl_readbuffer_scope outer(GL_FRONT);
    { ktv_gl_readbuffer_scope inner(GL_BACK); }
    GLint now;
    glGetIntegerv(GL_READ_BUFFER, &now);
    // The inner scope must hand back the outer scope's choice, not the buffer from before both.
    EXPECT_EQ(now, GL_FRONT);
  }
  GLint after;
  glGetIntegerv(GL_READ_BUFFER, &after);
  EXPECT_EQ(after, before);
}

}  // namespace
