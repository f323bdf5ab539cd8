#pragma once
// The CPU-side mirror of the GL state the program changes everywhere: current colour, matrices,
// viewport, scissor box and enable flags. Redundant calls are skipped, and the matrices, viewport and
// scissor box are answered without glGet round trips. All GL colour, matrix, viewport, scissor and
// enable changes of the program go through these functions or the scope objects below, so the
// mirror stays equal to GL. GUI thread only, with the shared GL context current; nothing is locked.

#include "core/ktv_values.h"

#include <GL/glew.h>

#include <array>

class wxGLCanvas;

using t_gl_matrix = std::array<float, 16>;  // column-major, as GL stores it
struct t_gl_color {
  float r, g, b, a;
};

// Colour and viewport.
t_gl_color gl_get_color();
void gl_set_color(float r, float g, float b, float a);
std::array<float, 4> gl_get_viewport();
std::array<float, 4> gl_get_viewport_f();
void gl_set_viewport(float x, float y, float w, float h);
void gl_set_viewport_i(int x, int y, int w, int h);

// Matrix mode and matrices (on the stack of the cached mode).
void gl_matrix_mode_modelview();
void gl_matrix_mode_projection();
void gl_matrix_mode_texture();
void gl_push_matrix();
void gl_pop_matrix();
void gl_translate(float x, float y, float z);
void gl_scale(float x, float y, float z);
void gl_rotate(float degrees, float x, float y, float z);
void gl_load_identity();
void gl_mult_matrix(const t_gl_matrix& m);
void gl_load_matrix(const t_gl_matrix& m);
inline void glstate_load_matrix(const t_gl_matrix& m) { gl_load_matrix(m); }
void gl_ortho(double left, double right, double bottom, double top, double near_z, double far_z);

// Reading the mirror; pname is GL_MODELVIEW_MATRIX or GL_PROJECTION_MATRIX.
t_gl_matrix glstate_get_matrix(GLenum pname);
std::array<double, 16> gl_get_matrix_d(GLenum pname);
t_gl_matrix& gl_top_matrix(GLenum pname);

// Scissor.
std::array<float, 4> glstate_get_scissor();
t_bbox gl_get_scissor_rect();
void gl_set_scissor(const std::array<float, 4>& box);
void gl_enable_scissor();
void gl_disable_scissor();
bool glstate_scissor_enabled();

// Enable flags. gl_set_enabled returns the previous state.
bool gl_is_enabled(GLenum cap);
bool gl_set_enabled(GLenum cap, bool on);
inline bool gl_enable(GLenum cap) { return gl_set_enabled(cap, true); }
inline bool gl_disable(GLenum cap) { return gl_set_enabled(cap, false); }
// Forgets the mirrored enable flags; each is asked of GL again at its next use.
void gl_forget_enable_flags();

// The content scale factor of the main window: every pixel size of the interface is multiplied by it.
float main_window_scale_factor();
// Sets it (the main window does, once it exists; tests may).
void set_main_window_scale_factor(float factor);

void gl_reset_texture_units();
int gl_max_texture_size();
int gl_max_texture_coords();
float gl_max_anisotropy();

// ---- scopes: each sets one piece of state for a block and restores it at the end ----

struct ktv_gl_modelview_scope {
  ktv_gl_modelview_scope();
  ~ktv_gl_modelview_scope();
  ktv_gl_modelview_scope(const ktv_gl_modelview_scope&) = delete;
  ktv_gl_modelview_scope& operator=(const ktv_gl_modelview_scope&) = delete;
};

struct ktv_gl_projection_scope {
  ktv_gl_projection_scope();
  ~ktv_gl_projection_scope();
  ktv_gl_projection_scope(const ktv_gl_projection_scope&) = delete;
  ktv_gl_projection_scope& operator=(const ktv_gl_projection_scope&) = delete;
};

struct ktv_gl_texture_scope {
  ktv_gl_texture_scope();
  ~ktv_gl_texture_scope();
  ktv_gl_texture_scope(const ktv_gl_texture_scope&) = delete;
  ktv_gl_texture_scope& operator=(const ktv_gl_texture_scope&) = delete;
};

struct ktv_gl_z_offset_scope {
  explicit ktv_gl_z_offset_scope(float z);
  ~ktv_gl_z_offset_scope();
  ktv_gl_z_offset_scope(const ktv_gl_z_offset_scope&) = delete;
  ktv_gl_z_offset_scope& operator=(const ktv_gl_z_offset_scope&) = delete;
  float z;
};

struct ktv_gl_enable_scope {
  ktv_gl_enable_scope(GLenum cap, bool on);
  ~ktv_gl_enable_scope();
  ktv_gl_enable_scope(const ktv_gl_enable_scope&) = delete;
  ktv_gl_enable_scope& operator=(const ktv_gl_enable_scope&) = delete;
  GLenum cap;
  bool previous;
};

struct ktv_gl_scissor_scope {
  ktv_gl_scissor_scope();
  // rect: x1, y1, x2, y2 in window pixels; intersected with an enabled scissor box.
  explicit ktv_gl_scissor_scope(const t_bbox& rect);
  ~ktv_gl_scissor_scope();
  ktv_gl_scissor_scope(const ktv_gl_scissor_scope&) = delete;
  ktv_gl_scissor_scope& operator=(const ktv_gl_scissor_scope&) = delete;
  bool was_enabled;
  std::array<float, 4> box;
};

struct ktv_gl_2d_scope {
  ktv_gl_2d_scope();
  ~ktv_gl_2d_scope();
  ktv_gl_2d_scope(const ktv_gl_2d_scope&) = delete;
  ktv_gl_2d_scope& operator=(const ktv_gl_2d_scope&) = delete;
};

// The modelview, texture and projection matrices pushed and made identity, the projection matrix
// current; at the end they are popped and the modelview matrix is current.
struct ktv_gl_identity_scope {
  ktv_gl_identity_scope();
  ~ktv_gl_identity_scope();
  ktv_gl_identity_scope(const ktv_gl_identity_scope&) = delete;
  ktv_gl_identity_scope& operator=(const ktv_gl_identity_scope&) = delete;
};

struct ktv_gl_readbuffer_scope {
  explicit ktv_gl_readbuffer_scope(GLenum buffer);
  ~ktv_gl_readbuffer_scope();
  ktv_gl_readbuffer_scope(const ktv_gl_readbuffer_scope&) = delete;
  ktv_gl_readbuffer_scope& operator=(const ktv_gl_readbuffer_scope&) = delete;
};

struct ktv_gl_blend_equation_scope {
  ktv_gl_blend_equation_scope(GLenum rgb, GLenum alpha);
  ~ktv_gl_blend_equation_scope();
  ktv_gl_blend_equation_scope(const ktv_gl_blend_equation_scope&) = delete;
  ktv_gl_blend_equation_scope& operator=(const ktv_gl_blend_equation_scope&) = delete;
};

struct ktv_gl_blend_func_scope {
  ktv_gl_blend_func_scope(GLenum src_rgb, GLenum dst_rgb, GLenum src_alpha, GLenum dst_alpha);
  ~ktv_gl_blend_func_scope();
  ktv_gl_blend_func_scope(const ktv_gl_blend_func_scope&) = delete;
  ktv_gl_blend_func_scope& operator=(const ktv_gl_blend_func_scope&) = delete;
};

// Around all drawing of one canvas in a frame: the shared context current on the canvas, every GL
// attribute saved and restored, and the mirror brought back in step with GL at the end.
struct ktv_gl_canvas_scope {
  explicit ktv_gl_canvas_scope(wxGLCanvas* canvas);
  ~ktv_gl_canvas_scope();
  ktv_gl_canvas_scope(const ktv_gl_canvas_scope&) = delete;
  ktv_gl_canvas_scope& operator=(const ktv_gl_canvas_scope&) = delete;
  wxGLCanvas* canvas;
};

namespace ktv::glstate_detail {
// Brings the whole mirror back to GL's initial state (tests start from a known state; a new context).
void reset_to_gl_defaults();
}  // namespace ktv::glstate_detail
