#pragma once
// Mapping in GL: the mapping state on a test GL context, and one output frame of a surface as the
// output render asks for it.

#include <GL/glew.h>

#include <vector>

#include "gl/gl_render_target.h"
#include "gl/ktv_framebuffer.h"
#include "mapping/ktv_keystone2.h"
#include "mapping_test_support.h"
#include "support/ktv_gl_fixture.h"

namespace ktv::test {

// A GL test starting from the mapping state, with the GL services reset for a 200 x 200 canvas.
class mapping_gl_test : public ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    reset_gl_services_state(200, 200);
    state_.begin();
  }
  void TearDown() override { state_.end(); }

  mapping_state state_;
};

// A unit-square projection over a square viewport of the size.
inline void unit_square_view(int size) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glViewport(0, 0, size, size);
}

// One output frame of the surface into a square target of the size: the program's blending on
// (and its depth test, when asked for), the picture bound on unit 0, a unit-square projection.
inline std::vector<rgba> render_surface_output(ktv_keystone2& surface, GLuint picture, int size, bool depth_test) {
  gl_render_target target(size, size);
  unit_square_view(size);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (depth_test) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  }
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, picture);
  surface.render_output(target.texture());
  FramebufferObject::reset_bind_stack();
  if (depth_test) glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  return target.pixels();
}

}  // namespace ktv::test
