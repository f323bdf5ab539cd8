#pragma once
// Small drawing and coordinate helpers of the GL user interface: the 17-unit space of the main
// canvas and the pointer in it, textured rectangles, a few figures (ruler cross, camera frustum,
// point marker, checkerboard) and the program-wide callback slot. Everything drawn goes through the
// GL state mirror (gl/ktv_glstate.h); the rectangles draw from client vertex arrays and leave the
// vertex array enabled, as all GL drawing of the program expects. GUI thread only.
//
// The user-interface space: the main canvas is 17 units wide, the height in units follows its aspect,
// x grows to the right and y upwards from the lower left corner. Window pixels come as canvas pixels
// (y down from the top, as the toolkit reports them) or GL pixels (y up from the bottom).

#include "core/ktv_values.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glstate.h"

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <utility>

// ---- canvas and pointer ----

// Main canvas width / 17, and its inverse (0 while the canvas has no width).
double pixels_per_ui_unit();
double ui_units_per_pixel();

// The pointer in main canvas pixels (times the window scale factor), computed once per frame: again
// only when g_frame_counter has moved on or a pointer event came (pointer_event_arrived).
std::pair<int, int> mouse_position_canvas_pixels();
// A pointer event is handled (between frames): the pointer is read again from its source, so the
// event acts where the pointer is, not where the last frame saw it before it moved.
void pointer_event_arrived();
// The same with y from the bottom.
std::pair<int, int> mouse_position_gl_pixels();
// The same clamped to the canvas (before y is turned).
std::pair<int, int> mouse_position_gl_pixels_clamped();
std::pair<double, double> mouse_position_gl_pixels_clamped_d();
// Puts the pointer at a fixed point in GL pixels (y from the bottom): a pointer source for tests and
// for input replayed from elsewhere.
void set_mouse_position_gl_pixels(int x, int y);

// A rectangle in UI units as canvas pixels (y down).
t_bbox ortho_rect_to_pixels(const t_bbox& rect_units);
// The pointer relative to a rectangle in GL pixels, scaled to the size of the mirrored viewport: for
// picking inside a view that is drawn into that rectangle.
std::pair<int, int> mouse_pixel_in_rect(const t_bbox& rect_gl_pixels);
// Pixels per unit of the current drawing scale in x and y (from the mirrored modelview).
std::pair<double, double> gl_pixel_scale();

// Where the pointer is, in main canvas client pixels before the scale factor. The default asks the
// toolkit for the pointer and the main window's canvas; tests put their own source here.
using t_pointer_source = std::function<std::pair<int, int>()>;
void set_pointer_source(t_pointer_source source);

// ---- textured rectangles ----
// Corners (x1, y1), (x1, y2), (x2, y2), (x2, y1) as one triangle fan; texture coordinates in the same
// corner order. GL_TEXTURE_2D is on for the draw and off after it; a texture id of 0 binds nothing,
// so whatever is bound to unit 0 is drawn.

inline constexpr t_gl_color kDefaultOutlineColor{0.25f, 0.25f, 0.25f, 1};

enum class t_outline { none, drawn };

void draw_textured_rect(const t_bbox& rect, double u, double v, GLuint texture);
void draw_textured_rect_uv(const t_bbox& rect, const t_bbox& texture_rect, GLuint texture, t_outline outline,
                           const t_gl_color& color, const t_gl_color& outline_color = kDefaultOutlineColor);
void draw_textured_rect_uv_white(const t_bbox& rect, const t_bbox& texture_rect, GLuint texture);
void draw_textured_rect_d(const t_bbox& rect, double u, double v, GLuint texture, t_outline outline,
                          const t_gl_color& color, const t_gl_color& outline_color = kDefaultOutlineColor);
// The content (width x height) fitted with its aspect into the target (window pixels), only the depth
// of the caller's modelview kept; set_up runs just before the draw (callers bind a shader there).
void draw_textured_rect_transformed(GLuint texture, int content_width, int content_height, const t_bbox& target_pixels,
                                    t_outline outline, const std::function<void()>& set_up = {});
// The position rectangle with the texture rectangle on texture units 0 .. n-1 (0 = every unit the
// driver has coordinates for). Texturing and binding are left to the caller.
void draw_textured_quad(int texture_units, const t_bbox& position, const t_bbox& texture_rect);

// Makes texture (made when the handle holds none) an RGBA8 texture of width x height with linear
// filtering, unless it already is one of that size (width and height record the size it has);
// texture 0 stays bound.
void gl_ensure_rgba_texture(ktv_gl_texture& texture, int& width, int& height, int wanted_width, int wanted_height);
// A w x h checkerboard centred on the origin, one cell per unit, with the media cache's 2 x 2
// repeating checker texture (g_checker_texture).
void draw_checkerboard(double width, double height, GLuint checker_texture);

// ---- figures ----

void gl_draw_ruler_cross(float size);
enum class t_fill_faces : unsigned { none = 0, far_face = 1, near_face = 2, sides = 4 };
constexpr t_fill_faces operator|(t_fill_faces a, t_fill_faces b) { return t_fill_faces(unsigned(a) | unsigned(b)); }
constexpr bool has(t_fill_faces set, t_fill_faces face) { return (unsigned(set) & unsigned(face)) != 0; }
void gl_draw_frustum(float fov_y_degrees, float aspect, float near_z, float far_z, const t_gl_color& line_color,
                     const t_gl_color& fill_color, t_fill_faces fill);
void draw_point_marker(float radius, int segments);

// ---- the program-wide callback slot ----
// The 3D projection element puts its view reset here while it is in calibration mode.
void global_callback_set(std::function<void()> callback);
void global_callback_clear();
// Runs the callback when one is set; false when none is.
bool global_callback_run();
