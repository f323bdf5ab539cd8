// Drawing of the widget base: the screen rectangle and pick entry of every draw, borders, scissor
// boxes and the pixel-size helpers.

#include "widgets/ktv_widget.h"

#include "core/ktv_globals.h"
#include "gl/ktv_glstate.h"
#include "widgets/ktv_widget_input.h"

#include <GL/glew.h>

namespace {

// Pixels per GL unit in x and y under the current modelview matrix.
std::pair<double, double> pixels_per_unit() {
  const t_gl_matrix& mv = gl_top_matrix(GL_MODELVIEW_MATRIX);
  const double canvas = static_cast<double>(g_canvas_width.load()) / 17.0;
  return {mv[0] * canvas, mv[5] * canvas};
}

// GL scale so that a rectangle of the given size in GL units spans w x h pixels (factor 1 on an axis
// whose pixel size is negative).
void scale_rect_to_pixels(double w, double h, double rect_w, double rect_h) {
  const auto [sx, sy] = pixels_per_unit();
  const double fx = w < 0 ? 1.0 : w / (rect_w * sx);
  const double fy = h < 0 ? 1.0 : h / (rect_h * sy);
  gl_scale(static_cast<float>(fx), static_cast<float>(fy), 1);
}

}  // namespace

t_window_point project_to_window(double x, double y, double z, const std::array<float, 16>& mv,
                                 const std::array<float, 16>& pr, const std::array<float, 4>& viewport) {
  const double in[4] = {x, y, z, 1};
  double eye[4], clip[4];
  for (int row = 0; row < 4; ++row) {
    eye[row] = mv[0 * 4 + row] * in[0] + mv[1 * 4 + row] * in[1] + mv[2 * 4 + row] * in[2] + mv[3 * 4 + row] * in[3];
  }
  for (int row = 0; row < 4; ++row) {
    clip[row] =
        pr[0 * 4 + row] * eye[0] + pr[1 * 4 + row] * eye[1] + pr[2 * 4 + row] * eye[2] + pr[3 * 4 + row] * eye[3];
  }
  const double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
  return {viewport[0] + viewport[2] * (nx / 2 + 0.5), viewport[1] + viewport[3] * (ny / 2 + 0.5), nz / 2 + 0.5};
}

void gl_fit_content_to_rect(double offset_x, double offset_y, double size_x, double size_y, const t_bbox& rect) {
  const auto [sx, sy] = pixels_per_unit();
  gl_translate(static_cast<float>(offset_x / sx), static_cast<float>(offset_y / sy), 0);
  scale_rect_to_pixels(size_x, size_y, static_cast<double>(rect.x2) - rect.x1, static_cast<double>(rect.y2) - rect.y1);
}

void ktv_widget::draw() {
  const t_gl_matrix& modelview = gl_top_matrix(GL_MODELVIEW_MATRIX);
  const t_gl_matrix& projection = gl_top_matrix(GL_PROJECTION_MATRIX);
  const auto viewport = gl_get_viewport_f();
  const t_window_point a = project_to_window(bbox.x1, bbox.y1, 0, modelview, projection, viewport);
  const t_window_point b = project_to_window(bbox.x2, bbox.y2, 0, modelview, projection, viewport);
  screen_rect = {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x), static_cast<float>(b.y)};

  const t_bbox picked = glstate_scissor_enabled() ? screen_rect.intersect(gl_get_scissor_rect()) : screen_rect;
  widget_pick_list_add({picked, a.z, id});

  // Transparent black means "no fill": a widget that wants only its screen rectangle sets it.
  const t_gl_color c = gl_get_color();
  const bool no_fill = nearly_equal_float(c.r, 0) && nearly_equal_float(c.g, 0) && nearly_equal_float(c.b, 0) &&
                       nearly_equal_float(c.a, 0);
  if (!no_fill) bbox.draw_filled();
}

void ktv_widget::draw_outline() { bbox.draw_outline(); }

void ktv_widget::draw_borders(float t) {
  const float dx = bbox.width() / screen_rect.width();
  const float dy = bbox.height() / screen_rect.height();
  const t_bbox& b = bbox;
  // Every bar is t pixels thick and one pixel short of both corners.
  if (border_sides & BORDER_RIGHT) t_bbox(b.x2 - t * dx, b.y1 + dy, b.x2, b.y2 - dy).draw_filled();
  if (border_sides & BORDER_LOWER) t_bbox(b.x1 + dx, b.y1, b.x2 - dx, b.y1 + t * dy).draw_filled();
  if (border_sides & BORDER_LEFT) t_bbox(b.x1, b.y1 + dy, b.x1 + t * dx, b.y2 - dy).draw_filled();
  if (border_sides & BORDER_UPPER) t_bbox(b.x1 + dx, b.y2 - t * dy, b.x2 - dx, b.y2).draw_filled();
}

void ktv_widget::scissor_to_screen_rect() {
  gl_set_scissor({screen_rect.x1, screen_rect.y1, screen_rect.width(), screen_rect.height()});
  gl_enable_scissor();
}

void ktv_widget::scissor_to_visible_rect() {
  const t_bbox r = screen_rect.intersect(gl_get_scissor_rect());
  gl_set_scissor({r.x1, r.y1, r.width(), r.height()});
  gl_enable_scissor();
}

void ktv_widget::scale_to_pixels(double w, double h) {
  scale_rect_to_pixels(w, h, get_bbox_width(), get_bbox_height());
}

void ktv_widget::set_size_pixels(double w, double h) {
  const auto [sx, sy] = pixels_per_unit();
  bbox.x2 = static_cast<float>(bbox.x1 + w / sx);
  bbox.y2 = static_cast<float>(bbox.y1 + h / sy);
}

void ktv_widget::translate_pixels(double dx, double dy) {
  const auto [sx, sy] = pixels_per_unit();
  gl_translate(static_cast<float>(dx / sx), static_cast<float>(dy / sy), 0);
}

t_bbox ktv_widget::get_screen_rect_topdown() const {
  const float h = static_cast<float>(g_canvas_height.load());
  return {screen_rect.x1, h - screen_rect.y2, screen_rect.x2, h - screen_rect.y1};
}
