#include "gl/ktv_framebuffer.h"

#include "core/ktv_log.h"

#include <string>

namespace {

// Framebuffer ids, bottom first; the bottom entry is the window's framebuffer 0. GUI thread only.
std::vector<GLuint>& stack() {
  static std::vector<GLuint> s;
  return s;
}

std::vector<GLuint>& stack_with_bottom() {
  if (stack().empty()) stack().push_back(0);
  return stack();
}

}  // namespace

FramebufferObject::FramebufferObject() {
  glGenFramebuffersEXT(1, &id_);
  // A bind makes GL create the object; the balanced pair leaves the enclosing binding in place.
  bind();
  unbind();
}

FramebufferObject::~FramebufferObject() {
  if (!id_) return;
  // Deleting a bound framebuffer binds the window's in GL; the stack forgets this one too and the
  // enclosing pass's framebuffer is bound again, so nothing draws into a deleted name or the window.
  std::vector<GLuint>& s = stack_with_bottom();
  const bool was_on_top = s.back() == id_;
  std::erase_if(s, [this](GLuint id) { return id == id_; });
  if (s.empty()) s.push_back(0);
  glDeleteFramebuffersEXT(1, &id_);
  if (was_on_top && s.back() != 0) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s.back());
}

void FramebufferObject::bind() {
  std::vector<GLuint>& s = stack_with_bottom();
  if (s.back() != id_) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, id_);
  s.push_back(id_);
}

void FramebufferObject::unbind() {
  std::vector<GLuint>& s = stack_with_bottom();
  if (s.size() < 2) {
    KTV_DEBUG("FramebufferObject::unbind without a matching bind");
    return;
  }
  const GLuint popped = s.back();
  s.pop_back();
  if (s.back() != popped) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s.back());
}

void FramebufferObject::attach_texture(GLenum attachment, GLenum texture_target, GLuint texture, int mip_level,
                                       int z_offset) {
  bind();
  if (texture_target == GL_TEXTURE_1D) {
    glFramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_1D, texture, mip_level);
  } else if (texture_target == GL_TEXTURE_3D) {
    glFramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_3D, texture, mip_level, z_offset);
  } else {
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, texture_target, texture, mip_level);
  }
  unbind();
}

void FramebufferObject::attach_renderbuffer(GLenum attachment, GLuint renderbuffer) {
  bind();
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, renderbuffer);
  unbind();
}

void FramebufferObject::reset_bind_stack() {
  stack().assign(1, 0);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

const std::vector<GLuint>& FramebufferObject::bind_stack() { return stack_with_bottom(); }

Renderbuffer::Renderbuffer() { glGenRenderbuffersEXT(1, &id_); }

Renderbuffer::~Renderbuffer() {
  if (id_) glDeleteRenderbuffersEXT(1, &id_);
}

void Renderbuffer::set(GLenum internal_format, int width, int height) {
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &max_size);
  if (width > max_size || height > max_size) {
    KTV_DEBUG("Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (" + std::to_string(width) + ", " +
              std::to_string(height) + ")\n");
    return;
  }
  GLint bound = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &bound);
  const bool rebind = static_cast<GLuint>(bound) != id_;
  if (rebind) glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, id_);
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal_format, width, height);
  if (rebind) glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}
