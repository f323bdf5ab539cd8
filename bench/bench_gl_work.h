#pragma once
// The GL work of the program's frames, counted by the phase of the frame that does it: render-target
// switches (a framebuffer bound or given another attachment, a context made current on another
// window), passes (the draws, clears and copies into one target between two switches) and those of
// them that cover at least the output's area, flushes, fence waits, read-backs and presented
// buffers. The program's GL entry points are taken over here (the executable's definitions come
// first; GLEW's pointers are replaced), counted, and handed to the library's own.
//
// The profile mode (KTV_BENCH_FLUSH_PASSES=1) also flushes after every draw, clear and copy, so that
// Mesa's llvmpipe, run with LP_NUM_THREADS=0, rasterizes each pass inside the code that drew it.
//
// One source file of a program includes this header: its definitions are the program's GL entry
// points.

#include <GL/glew.h>
#include <GL/glx.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct t_gl_work {
  long switches = 0, passes = 0, full_passes = 0, clears = 0, flushes = 0, fence_waits = 0, readbacks = 0, swaps = 0;
  t_gl_work& operator+=(const t_gl_work& o) {
    switches += o.switches, passes += o.passes, full_passes += o.full_passes, clears += o.clears;
    flushes += o.flushes, fence_waits += o.fence_waits, readbacks += o.readbacks, swaps += o.swaps;
    return *this;
  }
};

namespace gl_work {

inline bool g_flush_each_pass = false;
inline long g_full_area = 1;                                    // pixels of the output picture
inline const char* g_phase = "outside";                         // the frame phase running (set by the bench's observer)
inline std::vector<std::pair<std::string, t_gl_work>> g_table;  // by phase, in the order first seen
inline Window g_output_window = 0;                              // the output window's X window
inline std::vector<std::chrono::steady_clock::time_point> g_output_presents;

// The target the next draw goes into.
struct t_target {
  GLXContext context = nullptr;
  GLXDrawable drawable = 0;
  GLuint framebuffer = 0;
  bool operator==(const t_target&) const = default;
};
inline t_target g_target;
inline std::vector<std::pair<GLXContext, GLuint>> g_bound;  // each context's draw framebuffer
inline bool g_pass_open = false;

inline t_gl_work& counts() {
  for (auto& [name, work] : g_table)
    if (name == g_phase) return work;
  g_table.emplace_back(g_phase, t_gl_work{});
  return g_table.back().second;
}

inline void switch_to(const t_target& target) {
  if (target == g_target) return;
  g_target = target;
  g_pass_open = false;
  ++counts().switches;
}

inline GLuint& bound_of(GLXContext context) {
  for (auto& [c, framebuffer] : g_bound)
    if (c == context) return framebuffer;
  g_bound.emplace_back(context, 0);
  return g_bound.back().second;
}

inline bool viewport_is_full() {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  return static_cast<long>(viewport[2]) * viewport[3] >= g_full_area;
}

// A draw or clear into the current target.
inline void drawn() {
  if (!g_pass_open) {
    g_pass_open = true;
    t_gl_work& c = counts();
    ++c.passes;
    if (viewport_is_full()) ++c.full_passes;
  }
}

// A copy or blit: a pass of its own into the texture or framebuffer it writes.
inline void copied(long width, long height) {
  t_gl_work& c = counts();
  ++c.passes;
  if (width * height >= g_full_area) ++c.full_passes;
}

template <class F>
F library_entry(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

inline void flush_pass() {
  static const auto real = library_entry<void(GLAPIENTRY*)()>("glFlush");
  if (g_flush_each_pass) real();
}

// GLEW's entry points as the library gave them, before they were taken over.
inline PFNGLBINDFRAMEBUFFERPROC g_bind_framebuffer = nullptr;
inline PFNGLBINDFRAMEBUFFEREXTPROC g_bind_framebuffer_ext = nullptr;
inline PFNGLFRAMEBUFFERTEXTURE2DPROC g_framebuffer_texture = nullptr;
inline PFNGLFRAMEBUFFERTEXTURE2DEXTPROC g_framebuffer_texture_ext = nullptr;
inline PFNGLBLITFRAMEBUFFERPROC g_blit_framebuffer = nullptr;
inline PFNGLCLEARTEXIMAGEPROC g_clear_tex_image = nullptr;
inline PFNGLWAITSYNCPROC g_wait_sync = nullptr;
inline PFNGLCLIENTWAITSYNCPROC g_client_wait_sync = nullptr;

inline void bound(GLenum target, GLuint framebuffer) {
  if (target != GL_FRAMEBUFFER && target != GL_DRAW_FRAMEBUFFER) return;
  const GLXContext context = glXGetCurrentContext();
  bound_of(context) = framebuffer;
  switch_to({context, glXGetCurrentDrawable(), framebuffer});
}
inline void attached(GLenum target) {
  if (target != GL_FRAMEBUFFER && target != GL_DRAW_FRAMEBUFFER) return;
  // Another texture in the bound framebuffer: another target.
  g_pass_open = false;
  ++counts().switches;
}

inline void GLAPIENTRY counting_bind_framebuffer(GLenum target, GLuint framebuffer) {
  g_bind_framebuffer(target, framebuffer);
  bound(target, framebuffer);
}
inline void GLAPIENTRY counting_bind_framebuffer_ext(GLenum target, GLuint framebuffer) {
  g_bind_framebuffer_ext(target, framebuffer);
  bound(target, framebuffer);
}
inline void GLAPIENTRY counting_framebuffer_texture(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                                    GLint level) {
  g_framebuffer_texture(target, attachment, textarget, texture, level);
  attached(target);
}
inline void GLAPIENTRY counting_framebuffer_texture_ext(GLenum target, GLenum attachment, GLenum textarget,
                                                        GLuint texture, GLint level) {
  g_framebuffer_texture_ext(target, attachment, textarget, texture, level);
  attached(target);
}
inline void GLAPIENTRY counting_blit_framebuffer(GLint x0, GLint y0, GLint x1, GLint y1, GLint dx0, GLint dy0,
                                                 GLint dx1, GLint dy1, GLbitfield mask, GLenum filter) {
  g_blit_framebuffer(x0, y0, x1, y1, dx0, dy0, dx1, dy1, mask, filter);
  copied(std::abs(dx1 - dx0), std::abs(dy1 - dy0));
  flush_pass();
}
inline void GLAPIENTRY counting_clear_tex_image(GLuint texture, GLint level, GLenum format, GLenum type,
                                                const void* data) {
  g_clear_tex_image(texture, level, format, type, data);
  ++counts().clears;
  flush_pass();
}
inline void GLAPIENTRY counting_wait_sync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  g_wait_sync(sync, flags, timeout);
  ++counts().fence_waits;
}
inline GLenum GLAPIENTRY counting_client_wait_sync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  ++counts().fence_waits;
  return g_client_wait_sync(sync, flags, timeout);
}

template <class F>
void take_over(F& pointer, F& kept, F mine) {
  if (!pointer || pointer == mine) return;
  kept = pointer;
  pointer = mine;
}

}  // namespace gl_work

// Takes over GLEW's entry points (again after a glewInit), with the current context's target as the
// start; output_window is the X window whose presented buffers are timed.
inline void bench_gl_work_install(long full_area, Window output_window) {
  using namespace gl_work;
  g_full_area = full_area;
  g_output_window = output_window;
  g_target = {glXGetCurrentContext(), glXGetCurrentDrawable(), 0};
  take_over(__glewBindFramebuffer, g_bind_framebuffer, counting_bind_framebuffer);
  take_over(__glewBindFramebufferEXT, g_bind_framebuffer_ext, counting_bind_framebuffer_ext);
  take_over(__glewFramebufferTexture2D, g_framebuffer_texture, counting_framebuffer_texture);
  take_over(__glewFramebufferTexture2DEXT, g_framebuffer_texture_ext, counting_framebuffer_texture_ext);
  take_over(__glewBlitFramebuffer, g_blit_framebuffer, counting_blit_framebuffer);
  take_over(__glewClearTexImage, g_clear_tex_image, counting_clear_tex_image);
  take_over(__glewWaitSync, g_wait_sync, counting_wait_sync);
  take_over(__glewClientWaitSync, g_client_wait_sync, counting_client_wait_sync);
}

// The counts by phase since the last call, emptied; and the output window's presents.
inline std::vector<std::pair<std::string, t_gl_work>> bench_gl_work_take() {
  std::vector<std::pair<std::string, t_gl_work>> table;
  table.swap(gl_work::g_table);
  return table;
}

extern "C" {
void GLAPIENTRY glClear(GLbitfield mask) {
  static const auto real = gl_work::library_entry<void(GLAPIENTRY*)(GLbitfield)>("glClear");
  real(mask);
  gl_work::drawn();
  ++gl_work::counts().clears;
  gl_work::flush_pass();
}
void GLAPIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static const auto real = gl_work::library_entry<void(GLAPIENTRY*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  real(mode, first, count);
  gl_work::drawn();
  gl_work::flush_pass();
}
void GLAPIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  static const auto real =
      gl_work::library_entry<void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  real(mode, count, type, indices);
  gl_work::drawn();
  gl_work::flush_pass();
}
void GLAPIENTRY glEnd() {
  static const auto real = gl_work::library_entry<void(GLAPIENTRY*)()>("glEnd");
  real();
  gl_work::drawn();
  gl_work::flush_pass();
}
void GLAPIENTRY glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
  static const auto real = gl_work::library_entry<void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf");
  real(x1, y1, x2, y2);
  gl_work::drawn();
  gl_work::flush_pass();
}
void GLAPIENTRY glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                    GLsizei width, GLsizei height) {
  static const auto real =
      gl_work::library_entry<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
          "glCopyTexSubImage2D");
  real(target, level, xoffset, yoffset, x, y, width, height);
  gl_work::copied(width, height);
  gl_work::flush_pass();
}
void GLAPIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             void* pixels) {
  static const auto real =
      gl_work::library_entry<void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  real(x, y, width, height, format, type, pixels);
  ++gl_work::counts().readbacks;
}
void GLAPIENTRY glFlush() {
  static const auto real = gl_work::library_entry<void(GLAPIENTRY*)()>("glFlush");
  real();
  ++gl_work::counts().flushes;
}
void GLAPIENTRY glFinish() {
  static const auto real = gl_work::library_entry<void(GLAPIENTRY*)()>("glFinish");
  real();
  ++gl_work::counts().flushes;
}
Bool glXMakeCurrent(Display* display, GLXDrawable drawable, GLXContext context) {
  static const auto real = gl_work::library_entry<Bool (*)(Display*, GLXDrawable, GLXContext)>("glXMakeCurrent");
  const Bool made = real(display, drawable, context);
  if (made) gl_work::switch_to({context, drawable, gl_work::bound_of(context)});
  return made;
}
Bool glXMakeContextCurrent(Display* display, GLXDrawable draw, GLXDrawable read, GLXContext context) {
  static const auto real =
      gl_work::library_entry<Bool (*)(Display*, GLXDrawable, GLXDrawable, GLXContext)>("glXMakeContextCurrent");
  const Bool made = real(display, draw, read, context);
  if (made) gl_work::switch_to({context, draw, gl_work::bound_of(context)});
  return made;
}
void glXSwapBuffers(Display* display, GLXDrawable drawable) {
  static const auto real = gl_work::library_entry<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
  real(display, drawable);
  ++gl_work::counts().swaps;
  gl_work::g_pass_open = false;
  if (drawable == gl_work::g_output_window) gl_work::g_output_presents.push_back(std::chrono::steady_clock::now());
}
}
