#pragma once
// Test helper: an RGBA texture of a given size behind a framebuffer object, to draw into and read
// back pixels from; and the GL and mirror state the GL service tests start from.

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "core/ktv_globals.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_glstate.h"

namespace ktv::test {

struct rgba {
  uint8_t r, g, b, a;
  bool operator==(const rgba&) const = default;
};

class gl_render_target {
 public:
  gl_render_target(int width, int height) : width_(width), height_(height) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    fbo_.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture_);
  }
  ~gl_render_target() { glDeleteTextures(1, &texture_); }
  gl_render_target(const gl_render_target&) = delete;
  gl_render_target& operator=(const gl_render_target&) = delete;

  FramebufferObject& fbo() { return fbo_; }
  GLuint texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Binds the target, sets the viewport to it and clears it to transparent black.
  void begin() {
    fbo_.bind();
    gl_set_viewport_i(0, 0, width_, height_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void end() { fbo_.unbind(); }

  // Every pixel, bottom row first (GL's order).
  std::vector<rgba> pixels() {
    fbo_.bind();
    std::vector<rgba> out(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    fbo_.unbind();
    return out;
  }
  rgba pixel(int x, int y) {
    return pixels()[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  }

 private:
  int width_, height_;
  GLuint texture_ = 0;
  FramebufferObject fbo_;
};

// An RGBA texture of the given texels (bottom row first), sampled nearest, with one wrap mode.
inline GLuint make_rgba_texture(int width, int height, const std::vector<rgba>& texels, GLint wrap) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// GL's initial state on both sides of the mirror, an empty bind stack and a canvas of the given size.
inline void reset_gl_services_state(int canvas_width, int canvas_height) {
  glUseProgram(0);
  glColor4f(1, 1, 1, 1);
  for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
    glMatrixMode(mode);
    glLoadIdentity();
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  glScissor(0, 0, canvas_width, canvas_height);
  while (glGetError() != GL_NO_ERROR) {
  }
  ktv::glstate_detail::reset_to_gl_defaults();
  FramebufferObject::reset_bind_stack();
  g_canvas_width = canvas_width;
  g_canvas_height = canvas_height;
}

}  // namespace ktv::test
