#pragma once
// Framebuffer objects and renderbuffers for off-screen passes.
//
// Every FramebufferObject binding goes through one program-wide bind stack whose bottom entry is the
// window's framebuffer (0). bind() pushes and unbind() pops, and each binds GL only when the
// framebuffer on top changes, so a pass nested inside another (also one that binds the same object
// again, or constructs a temporary object while it draws) returns to the enclosing pass's framebuffer,
// never to the window. reset_bind_stack() ends a sequence of passes on the window framebuffer.
// GUI thread only, with the shared GL context current.

#include <GL/glew.h>

#include <vector>

class FramebufferObject {
 public:
  // Generates the framebuffer and makes GL create it; the current binding is kept.
  FramebufferObject();
  // Deletes the framebuffer; when it is still on the bind stack it leaves the stack, and the
  // framebuffer below it is bound again.
  virtual ~FramebufferObject();
  FramebufferObject(const FramebufferObject&) = delete;
  FramebufferObject& operator=(const FramebufferObject&) = delete;

  // attachment: e.g. GL_COLOR_ATTACHMENT0_EXT; texture 0 detaches. GL_TEXTURE_1D and GL_TEXTURE_3D
  // (with z_offset) use their own attach calls; every other target (2D, rectangle, cube faces) the 2D
  // one. The binding and the bind stack are as before.
  virtual void attach_texture(GLenum attachment, GLenum texture_target, GLuint texture, int mip_level = 0,
                              int z_offset = 0);
  virtual void attach_renderbuffer(GLenum attachment, GLuint renderbuffer);

  // Pushes this framebuffer on the bind stack (binding it unless it is on top already).
  void bind();
  // Pops the top of the bind stack and binds the framebuffer below it when that differs. With only
  // the window's entry left there is nothing to pop and nothing happens.
  void unbind();
  GLuint get_id() const { return id_; }

  // Empties the stack to [0] and binds the window framebuffer.
  static void reset_bind_stack();
  // The stack, bottom first (diagnostics and tests).
  static const std::vector<GLuint>& bind_stack();

 private:
  GLuint id_ = 0;
};

class Renderbuffer {
 public:
  Renderbuffer();
  ~Renderbuffer();
  Renderbuffer(const Renderbuffer&) = delete;
  Renderbuffer& operator=(const Renderbuffer&) = delete;

  // Allocates storage (e.g. GL_DEPTH_COMPONENT). A size beyond GL_MAX_RENDERBUFFER_SIZE_EXT allocates
  // nothing and says so on the debug log.
  void set(GLenum internal_format, int width, int height);
  GLuint get_id() const { return id_; }

 private:
  GLuint id_ = 0;
};
