/*
 * Binds each kind of GL object to the calls that make and delete it, for ktv_gl_object to call
 * through its Kind parameter. The functions keep no state and need a current context with GLEW's
 * entry points loaded.
 */
#include "gl/ktv_gl_object.h"

#include <GL/glew.h>

namespace ktv_gl_kind {

unsigned int texture::create() {
  // Starting from 0 means that a failed call leaves the empty name, which the handle treats as
  // holding nothing.
  GLuint n = 0;
  glGenTextures(1, &n);
  return n;
}
void texture::destroy(unsigned int name) { glDeleteTextures(1, &name); }

unsigned int framebuffer::create() {
  GLuint n = 0;
  glGenFramebuffers(1, &n);
  return n;
}
void framebuffer::destroy(unsigned int name) { glDeleteFramebuffers(1, &name); }

unsigned int renderbuffer::create() {
  GLuint n = 0;
  glGenRenderbuffers(1, &n);
  return n;
}
void renderbuffer::destroy(unsigned int name) { glDeleteRenderbuffers(1, &name); }

unsigned int buffer::create() {
  GLuint n = 0;
  glGenBuffers(1, &n);
  return n;
}
void buffer::destroy(unsigned int name) { glDeleteBuffers(1, &name); }

unsigned int vertex_array::create() {
  GLuint n = 0;
  glGenVertexArrays(1, &n);
  return n;
}
void vertex_array::destroy(unsigned int name) { glDeleteVertexArrays(1, &name); }

unsigned int sampler::create() {
  GLuint n = 0;
  glGenSamplers(1, &n);
  return n;
}
void sampler::destroy(unsigned int name) { glDeleteSamplers(1, &name); }

unsigned int program::create() { return glCreateProgram(); }
void program::destroy(unsigned int name) { glDeleteProgram(name); }

unsigned int shader::create(unsigned int type) { return glCreateShader(type); }
// GL keeps a shader that is still attached until its program lets go of it, so a handle may be
// reset while the program lives on.
void shader::destroy(unsigned int name) { glDeleteShader(name); }

__GLsync* sync::create() { return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0); }
void sync::destroy(__GLsync* fence) { glDeleteSync(fence); }

unsigned int display_list::create() { return glGenLists(1); }
void display_list::destroy(unsigned int name) { glDeleteLists(name, 1); }

}  // namespace ktv_gl_kind
