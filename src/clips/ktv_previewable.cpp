#include "clips/ktv_previewable.h"

#include <cstdlib>

#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"

namespace {

ktv_previewable::t_preview_sink& preview_sink() {
  static ktv_previewable::t_preview_sink sink;
  return sink;
}

}  // namespace

ktv_previewable::~ktv_previewable() {
  if (preview_framebuffer_ && glDeleteFramebuffers) glDeleteFramebuffers(1, &preview_framebuffer_);
  if (preview_texture_) glDeleteTextures(1, &preview_texture_);
}

void ktv_previewable::set_preview_reply_sink(t_preview_sink sink) { preview_sink() = std::move(sink); }

void ktv_previewable::alloc_preview_texture(int width, int height) {
  width = std::max(1, std::abs(width));
  height = std::max(1, std::abs(height));
  gl_ensure_rgba_texture(preview_texture_, preview_width_, preview_height_, width, height);
}

void ktv_previewable::render_texture_to_preview(GLuint texture, int width, int height, bool use_uniforms) {
  alloc_preview_texture(width, height);
  if (!preview_framebuffer_) glGenFramebuffers(1, &preview_framebuffer_);
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, preview_framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, preview_texture_, 0);
  const auto viewport = gl_get_viewport();
  gl_set_viewport_i(0, 0, preview_width_, preview_height_);
  {
    ktv_gl_2d_scope scope;
    gl_matrix_mode_projection();
    gl_ortho(0, 1, 0, 1, -1, 1);
    gl_matrix_mode_modelview();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (use_uniforms) bind_preview_uniforms(true);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    const bool textured = gl_enable(GL_TEXTURE_2D);
    gl_set_color(1, 1, 1, 1);
    const float u0 = width < 0 ? 1.f : 0.f, v0 = height < 0 ? 1.f : 0.f;
    draw_textured_quad(1, t_bbox{0, 0, 1, 1}, t_bbox{u0, v0, 1 - u0, 1 - v0});
    gl_set_enabled(GL_TEXTURE_2D, textured);
    if (use_uniforms) bind_preview_uniforms(false);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  gl_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

void ktv_previewable::send_preview_reply(const std::string& address, const std::string& id_string) {
  render_preview(128, 128);
  if (!preview_texture_ || !preview_sink()) return;
  std::vector<uint8_t> rgba(static_cast<size_t>(preview_width_) * preview_height_ * 4);
  glBindTexture(GL_TEXTURE_2D, preview_texture_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  preview_sink()(address, id_string, preview_width_, preview_height_, rgba);
}
