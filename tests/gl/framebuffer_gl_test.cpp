// Framebuffer objects: nested passes return to the enclosing framebuffer, never to the window.

#include "gl/ktv_framebuffer.h"

#include "gl/gl_render_target.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_log_capture.h"

namespace {

using ktv::test::gl_render_target;

GLuint bound_framebuffer() {
  GLint id = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &id);
  return static_cast<GLuint>(id);
}

void clear_to(float r, float g, float b) {
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

class framebuffer : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(64, 64);
  }
};

TEST_F(framebuffer, binds_nest_and_unbinds_return_to_the_enclosing_pass) {
  FramebufferObject a, b;
  a.bind();
  b.bind();
  EXPECT_EQ(bound_framebuffer(), b.get_id());
  b.unbind();
  EXPECT_EQ(bound_framebuffer(), a.get_id());
  a.unbind();
  EXPECT_EQ(bound_framebuffer(), 0u);
  EXPECT_EQ(FramebufferObject::bind_stack(), std::vector<GLuint>{0});

  // An inner pass that binds the same object again: its unbind must leave the outer pass bound.
  a.bind();
  a.bind();
  a.unbind();
  EXPECT_EQ(bound_framebuffer(), a.get_id());
  a.unbind();
  EXPECT_EQ(bound_framebuffer(), 0u);
  EXPECT_EQ(FramebufferObject::bind_stack(), std::vector<GLuint>{0});

  // An unbalanced unbind changes nothing.
  a.unbind();
  EXPECT_EQ(FramebufferObject::bind_stack(), std::vector<GLuint>{0});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(framebuffer, objects_made_or_attached_during_a_pass_keep_the_pass_bound) {
  gl_render_target outer(8, 8);
  outer.begin();
  clear_to(1, 0, 0);
  {
    gl_render_target temporary(4, 4);  // a drawing routine makes one while it draws
    EXPECT_EQ(bound_framebuffer(), outer.fbo().get_id());
    temporary.begin();
    clear_to(0, 1, 0);
    temporary.end();
    EXPECT_EQ(bound_framebuffer(), outer.fbo().get_id());
    EXPECT_EQ(temporary.pixel(1, 1).g, 255);
  }
  {
    // One that is destroyed while it is still bound (a routine that returned early).
    gl_render_target forgotten(4, 4);
    forgotten.fbo().bind();
  }
  EXPECT_EQ(bound_framebuffer(), outer.fbo().get_id());
  EXPECT_EQ(FramebufferObject::bind_stack(), (std::vector<GLuint>{0, outer.fbo().get_id()}));
  // The outer pass goes on drawing into its own target, not into the window.
  clear_to(0, 0, 1);
  outer.end();
  EXPECT_EQ(bound_framebuffer(), 0u);
  const ktv::test::rgba p = outer.pixel(3, 3);
  EXPECT_EQ(p.b, 255);
  EXPECT_EQ(p.r, 0);

  // Attaching to an object that is not bound leaves binding and stack as they were.
  FramebufferObject other;
  outer.fbo().bind();
  const std::vector<GLuint> stack_before = FramebufferObject::bind_stack();
  other.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, outer.texture());
  EXPECT_EQ(bound_framebuffer(), outer.fbo().get_id());
  EXPECT_EQ(FramebufferObject::bind_stack(), stack_before);
  other.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0);
  outer.fbo().unbind();

  outer.fbo().bind();
  FramebufferObject::reset_bind_stack();
  EXPECT_EQ(bound_framebuffer(), 0u);
  EXPECT_EQ(FramebufferObject::bind_stack(), std::vector<GLuint>{0});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(framebuffer, renderbuffer_storage_and_the_size_limit) {
  Renderbuffer depth;
  depth.set(GL_DEPTH_COMPONENT, 16, 8);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth.get_id());
  GLint width = 0;
  glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
  EXPECT_EQ(width, 16);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);

  gl_render_target target(16, 8);
  target.fbo().attach_renderbuffer(GL_DEPTH_ATTACHMENT_EXT, depth.get_id());
  target.fbo().bind();
  EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  target.fbo().unbind();

  GLint max_size = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &max_size);
  ktv::test::log_capture log;
  Renderbuffer too_big;
  too_big.set(GL_DEPTH_COMPONENT, max_size + 1, 4);
  EXPECT_TRUE(
      log.contains("Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (" + std::to_string(max_size + 1) + ", 4)"));
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, too_big.get_id());
  glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
  EXPECT_EQ(width, 0) << "nothing allocated";
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
