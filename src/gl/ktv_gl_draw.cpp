/*
 * Converts pointer positions and rectangles between canvas pixels, GL pixels and the 17-unit
 * space, and draws textured rectangles and line figures from client arrays. Except for the
 * multi-unit quad, the textured rectangles end in one helper that sets the colour, draws a
 * four-vertex fan and may add an outline. The figures collect xyz floats and hand them to a shared
 * point drawer. Pointer queries share one cached position, which is read again when the frame
 * counter differs or when an event or a new source has dropped it.
 */
#include "gl/ktv_gl_draw.h"

#include "core/ktv_host.h"
#include "core/ktv_globals.h"
#include "core/ktv_frame_clock.h"

#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr double kUiWidthUnits = 17.0;
constexpr t_gl_color kWhite{1, 1, 1, 1};

// The pointer cache of the current frame and where its inputs come from. GUI thread only.
struct t_pointer_state {
  // Empty means the toolkit is asked.
  t_pointer_source pointer;
  // The frame the position belongs to. Empty compares unequal to every frame number, so a reset
  // forces the next query to read the source.
  std::optional<int32_t> computed_in_frame;
  std::pair<int, int> position{0, 0};
};

t_pointer_state& pointer_state() {
  static t_pointer_state s;
  return s;
}

std::pair<int, int> toolkit_pointer() {
  const wxPoint screen = wxGetMousePosition();
  ktv_host* host = ktv_get_host();
  // Without a host or canvas the position stays in screen coordinates.
  wxWindow* canvas = host ? host->host_main_canvas() : nullptr;
  const wxPoint client = canvas ? canvas->ScreenToClient(screen) : screen;
  return {client.x, client.y};
}

std::function<void()>& global_callback() {
  static std::function<void()> callback;
  return callback;
}

void set_color(const t_gl_color& c) { gl_set_color(c.r, c.g, c.b, c.a); }

// One rectangle as a triangle fan from client arrays, texture coordinates on unit 0.
void draw_fan(const t_bbox& r, const t_bbox& t) {
  // GL keeps only the addresses of these arrays and reads them during glDrawArrays, so locals are
  // enough. No array buffer may be bound, or the addresses would be taken as offsets into it.
  const float position[8] = {r.x1, r.y1, r.x1, r.y2, r.x2, r.y2, r.x2, r.y1};
  const float texcoord[8] = {t.x1, t.y1, t.x1, t.y2, t.x2, t.y2, t.x2, t.y1};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, position);
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, texcoord);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  // Left on, this array would make later draws without texture coordinates, such as draw_points,
  // read from a stack array that is gone.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void draw_textured(const t_bbox& rect, const t_bbox& texture_rect, GLuint texture, t_outline outline,
                   const t_gl_color& color, const t_gl_color& outline_color) {
  set_color(color);
  {
    ktv_gl_enable_scope texturing(GL_TEXTURE_2D, true);
    if (texture) glBindTexture(GL_TEXTURE_2D, texture);
    draw_fan(rect, texture_rect);
    // Only a texture bound here is unbound; with id 0 the caller's own binding outlives the draw.
    if (texture) glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The texturing scope has closed, so the outline takes its plain colour, which also stays
  // current afterwards. The depth offset keeps the lines from coinciding with the rectangle's
  // plane.
  if (outline == t_outline::drawn) {
    ktv_gl_z_offset_scope nearer(0.0001f);
    set_color(outline_color);
    rect.draw_outline();
  }
}

void draw_points(GLenum mode, const std::vector<float>& xyz) {
  if (xyz.empty()) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glDrawArrays(mode, 0, static_cast<GLsizei>(xyz.size() / 3));
}

// The modelview maps the unit square onto a rectangle in window pixels.
void fit_unit_square_to_pixels(const t_bbox& pixels) {
  // Expects a modelview without rotation. With 100 pixels per unit, a rectangle from x 200 to 500
  // gives a translation of 2 and a scale of 3. A zero scale, as on a canvas without width, leaves
  // the modelview alone.
  const auto [sx, sy] = gl_pixel_scale();
  if (sx == 0 || sy == 0) return;
  gl_translate(static_cast<float>(pixels.x1 / sx), static_cast<float>(pixels.y1 / sy), 0);
  const double w = pixels.width(), h = pixels.height();
  gl_scale(static_cast<float>(w < 0 ? 1 : w / sx), static_cast<float>(h < 0 ? 1 : h / sy), 1);
}

}  // namespace

// ---- canvas and pointer ----

double pixels_per_ui_unit() { return g_canvas_width.load() / kUiWidthUnits; }

double ui_units_per_pixel() {
  const int w = g_canvas_width.load();
  return w > 0 ? kUiWidthUnits / w : 0.0;
}

void set_pointer_source(t_pointer_source source) {
  pointer_state().pointer = std::move(source);
  // Otherwise a position cached earlier in this frame would hide the new source until the next
  // one.
  pointer_state().computed_in_frame.reset();
}

std::pair<int, int> mouse_position_canvas_pixels() {
  t_pointer_state& s = pointer_state();
  const int32_t frame = g_frame_counter.load();
  if (s.computed_in_frame != frame) {
    const auto [x, y] = s.pointer ? s.pointer() : toolkit_pointer();
    const float scale = main_window_scale_factor();
    s.position = {static_cast<int>(x * scale), static_cast<int>(y * scale)};
    s.computed_in_frame = frame;
  }
  return s.position;
}

void pointer_event_arrived() { pointer_state().computed_in_frame.reset(); }

// The source undoes what the readers do later: it turns y and divides by the scale. With height
// 600, scale 2 and y 100 it returns 250, which is read as canvas y 500 and turned back to 100.
// Height and scale are fetched when the source runs, so the point keeps its distance from the
// bottom after a resize.
void set_mouse_position_gl_pixels(int x, int y) {
  set_pointer_source([x, y] {
    const float scale = main_window_scale_factor();
    return std::pair<int, int>{static_cast<int>(x / scale), static_cast<int>((g_canvas_height.load() - y) / scale)};
  });
}

std::pair<int, int> mouse_position_gl_pixels() {
  const auto [x, y] = mouse_position_canvas_pixels();
  return {x, g_canvas_height.load() - y};
}

std::pair<int, int> mouse_position_gl_pixels_clamped() {
  auto [x, y] = mouse_position_canvas_pixels();
  const int w = g_canvas_width.load(), h = g_canvas_height.load();
  // std::clamp needs an upper bound not below the lower one, hence the max. The bounds are
  // inclusive, so x can equal the canvas width.
  x = std::clamp(x, 0, std::max(w, 0));
  y = std::clamp(y, 0, std::max(h, 0));
  return {x, h - y};
}

std::pair<double, double> mouse_position_gl_pixels_clamped_d() {
  const auto [x, y] = mouse_position_gl_pixels_clamped();
  return {x, y};
}

// Turning y swaps the edges, so y1 stays the smaller one. On a 1700 x 1000 canvas, (1, 2)-(3, 4)
// becomes x 100 to 300 and y 600 to 800.
t_bbox ortho_rect_to_pixels(const t_bbox& r) {
  const double p = pixels_per_ui_unit();
  const double h = g_canvas_height.load();
  return {static_cast<float>(r.x1 * p), static_cast<float>(h - r.y2 * p), static_cast<float>(r.x2 * p),
          static_cast<float>(h - r.y1 * p)};
}

// With a rectangle from x 200 to 600 and a viewport 800 wide, a pointer at 300 gives 200. Nothing
// is clamped: a pointer outside the rectangle gives values below 0 or beyond the viewport size. An
// axis without extent gives 0.
std::pair<int, int> mouse_pixel_in_rect(const t_bbox& r) {
  const auto [px, py] = mouse_position_gl_pixels();
  const auto viewport = gl_get_viewport();
  const double w = r.width(), h = r.height();
  const double x = w != 0 ? (px - r.x1) / w * viewport[2] : 0.0;
  const double y = h != 0 ? (py - r.y1) / h * viewport[3] : 0.0;
  return {static_cast<int>(x), static_cast<int>(y)};
}

std::pair<double, double> gl_pixel_scale() {
  const t_gl_matrix m = glstate_get_matrix(GL_MODELVIEW_MATRIX);
  const double p = pixels_per_ui_unit();
  // These are the diagonal elements of the matrix, so the result is the scale only while the
  // modelview has no rotation; a quarter turn about z would give 0.
  return {m[0] * p, m[5] * p};
}

// ---- textured rectangles ----

void draw_textured_rect(const t_bbox& rect, double u, double v, GLuint texture) {
  draw_textured(rect, {0, 0, static_cast<float>(u), static_cast<float>(v)}, texture, t_outline::none, kWhite,
                kDefaultOutlineColor);
}

void draw_textured_rect_uv(const t_bbox& rect, const t_bbox& texture_rect, GLuint texture, t_outline outline,
                           const t_gl_color& color, const t_gl_color& outline_color) {
  draw_textured(rect, texture_rect, texture, outline, color, outline_color);
}

void draw_textured_rect_uv_white(const t_bbox& rect, const t_bbox& texture_rect, GLuint texture) {
  draw_textured(rect, texture_rect, texture, t_outline::none, kWhite, kDefaultOutlineColor);
}

void draw_textured_rect_d(const t_bbox& rect, double u, double v, GLuint texture, t_outline outline,
                          const t_gl_color& color, const t_gl_color& outline_color) {
  draw_textured(rect, {0, 0, static_cast<float>(u), static_cast<float>(v)}, texture, outline, color, outline_color);
}

void draw_textured_rect_transformed(GLuint texture, int content_width, int content_height, const t_bbox& target,
                                    t_outline outline, const std::function<void()>& set_up) {
  if (content_width <= 0 || content_height <= 0) return;
  t_bbox fitted(0, 0, static_cast<float>(content_width), static_cast<float>(content_height));
  fitted.fit_aspect(target);
  const auto [cx, cy] = target.center();
  fitted.center_on(cx, cy);

  ktv_gl_modelview_scope keep;
  // Only the depth of the caller's transform survives.
  t_gl_matrix depth_only = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Element 14 is the z translation in GL's column order. It has to be read before the load below
  // replaces the matrix. With x and y back at identity, the fit that follows sees the plain canvas
  // scale.
  depth_only[14] = gl_top_matrix(GL_MODELVIEW_MATRIX)[14];
  gl_load_matrix(depth_only);
  fit_unit_square_to_pixels(fitted);
  if (set_up) set_up();
  const t_bbox unit(0, 0, 1, 1);
  draw_textured(unit, unit, texture, outline, kWhite, kDefaultOutlineColor);
}

void draw_textured_quad(int texture_units, const t_bbox& p, const t_bbox& t) {
  const int available = std::max(gl_max_texture_coords(), 1);
  // With 8 units available, a request for 0 or 12 gives 7 as the highest index, and a request for
  // 3 gives 2.
  const int highest = (texture_units <= 0 ? available : std::min(texture_units, available)) - 1;
  const float position[8] = {p.x1, p.y1, p.x1, p.y2, p.x2, p.y2, p.x2, p.y1};
  const float texcoord[8] = {t.x1, t.y1, t.x1, t.y2, t.x2, t.y2, t.x2, t.y1};
  for (int unit = highest; unit >= 0; --unit) {
    glClientActiveTexture(GL_TEXTURE0 + unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoord);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, position);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  // Both loops count down so that unit 0 is the active client unit when they end.
  for (int unit = highest; unit >= 0; --unit) {
    glClientActiveTexture(GL_TEXTURE0 + unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

void draw_checkerboard(double width, double height, GLuint checker_texture) {
  const t_bbox rect(static_cast<float>(-width / 2), static_cast<float>(-height / 2), static_cast<float>(width / 2),
                    static_cast<float>(height / 2));
  // The 2 x 2 texture spans two units, so an 8 x 6 board repeats it 4 by 3 times and shows 8 by 6
  // cells.
  draw_textured_rect(rect, width / 2, height / 2, checker_texture);
}

// ---- figures ----

void gl_draw_ruler_cross(float size) {
  ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  ktv_gl_enable_scope smooth(GL_LINE_SMOOTH, true);
  std::vector<float> arm;
  // The arm starts one unit from the centre and stops before size / 2: a size of 10 gives ticks
  // from 1.0 to 4.9. Whole units get the widest ticks, halves a medium one and the other tenths
  // the shortest. One arm is built and drawn in four quarter turns.
  for (int b = 1; b < size / 2; ++b) {
    for (int i = 0; i < 10; ++i) {
      const float y = static_cast<float>(b) + 0.1f * static_cast<float>(i);
      const float half = i == 0 ? 0.4f : (i == 5 ? 0.3f : 0.2f);
      arm.insert(arm.end(), {-half, y, 0, half, y, 0});
    }
  }
  for (int quarter = 0; quarter < 4; ++quarter) {
    ktv_gl_modelview_scope keep;
    gl_rotate(90.0f * static_cast<float>(quarter), 0, 0, 1);
    draw_points(GL_LINES, arm);
  }
}

void gl_draw_frustum(float fov_y_degrees, float aspect, float near_z, float far_z, const t_gl_color& line_color,
                     const t_gl_color& fill_color, t_fill_faces fill) {
  // Half the opening angle in radians. For 90 degrees the tangent is 1, so with aspect 2 a near
  // distance of 1 gives half extents of 2 by 1, and a far distance of 10 gives 20 by 10.
  const float t = std::tan(fov_y_degrees * 0.5f * 0.017453292f);
  const float hn = t * near_z, wn = hn * aspect, hf = t * far_z, wf = hf * aspect;
  // Vertex 0 is the apex, which is not drawn.
  const float c[9][3] = {{0, 0, 0},           {wn, hn, -near_z},  {-wn, hn, -near_z},
                         {-wn, -hn, -near_z}, {wn, -hn, -near_z}, {wf, hf, -far_z},
                         {-wf, hf, -far_z},   {-wf, -hf, -far_z}, {wf, -hf, -far_z}};
  // Corners 1 to 4 are the near face and 5 to 8 the far face, both starting at the upper right and
  // passing the upper left. Corner n and n + 4 lie on the same edge, which is why the lines below
  // pair them.
  auto points = [&c](std::initializer_list<int> ids) {
    std::vector<float> xyz;
    for (int id : ids) xyz.insert(xyz.end(), {c[id][0], c[id][1], c[id][2]});
    return xyz;
  };
  set_color(line_color);
  draw_points(GL_LINES, points({1, 5, 2, 6, 3, 7, 4, 8}));
  draw_points(GL_LINE_LOOP, points({5, 6, 7, 8}));
  draw_points(GL_LINE_LOOP, points({1, 2, 3, 4}));
  set_color(fill_color);
  if (has(fill, t_fill_faces::far_face)) draw_points(GL_TRIANGLE_FAN, points({5, 6, 7, 8}));
  if (has(fill, t_fill_faces::near_face)) draw_points(GL_TRIANGLE_FAN, points({1, 2, 3, 4}));
  if (has(fill, t_fill_faces::sides)) {
    draw_points(GL_TRIANGLE_FAN, points({1, 2, 6, 5}));
    draw_points(GL_TRIANGLE_FAN, points({1, 5, 8, 4}));
    draw_points(GL_TRIANGLE_FAN, points({2, 6, 7, 3}));
    draw_points(GL_TRIANGLE_FAN, points({3, 7, 8, 4}));
  }
}

void draw_point_marker(float radius, int segments) {
  ktv_gl_enable_scope smooth(GL_POINT_SMOOTH, true);
  // Read before black is set, so that the circle gets the caller's colour and that colour is
  // current again on return.
  const t_gl_color color = gl_get_color();
  const std::vector<float> origin{0, 0, 0};
  glPointSize(5);
  draw_points(GL_POINTS, origin);
  gl_set_color(0, 0, 0, 1);
  // The smaller black point covers the middle of the first, leaving a rim in the caller's colour.
  glPointSize(3);
  draw_points(GL_POINTS, origin);
  set_color(color);
  std::vector<float> circle;
  for (int i = 0; i < segments; ++i) {
    // The angle runs clockwise from the top: 4 segments give top, right, bottom and left. The line
    // loop closes the figure, so the first point is not repeated.
    const double a = static_cast<double>(i) / segments * 2 * M_PI;
    circle.insert(circle.end(),
                  {static_cast<float>(radius * std::sin(a)), static_cast<float>(radius * std::cos(a)), 0});
  }
  glLineWidth(3);
  draw_points(GL_LINE_LOOP, circle);
  // Both sizes go back to 1, not to what the caller had set.
  glLineWidth(1);
  glPointSize(1);
}

// ---- callback slot ----

void global_callback_set(std::function<void()> callback) { global_callback() = std::move(callback); }
void global_callback_clear() { global_callback() = {}; }
bool global_callback_run() {
  if (!global_callback()) return false;
  // The callback stays in the slot and runs again on the next call, until it is replaced or
  // cleared.
  global_callback()();
  return true;
}

void gl_ensure_rgba_texture(ktv_gl_texture& texture, int& width, int& height, int wanted_width, int wanted_height) {
  if (texture && width == wanted_width && height == wanted_height) return;
  glBindTexture(GL_TEXTURE_2D, texture.ensure());
  // A null pointer allocates storage without filling it, so the contents are undefined until
  // something is drawn or uploaded.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, wanted_width, wanted_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // GL's default minifying filter wants mipmaps. With level 0 alone the texture would be
  // incomplete and could not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  width = wanted_width;
  height = wanted_height;
}
