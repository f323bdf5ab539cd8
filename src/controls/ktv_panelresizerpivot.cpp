/*
 * Turns pointer drags on a panel's corner into position changes and draws the glyph there. The
 * pivot base updates the position before the parent is sent the drag event, so the parent can read
 * the new position at once. Drawing has two layers: a handle with zero alpha, which refreshes the
 * pixel scale that the next drag needs, and the glyph on top of it.
 */
#include "controls/ktv_panelresizerpivot.h"

#include "core/ktv_globals.h"
#include "gl/ktv_glstate.h"

namespace {

constexpr double kHandlePixels = 15;

bool inside_main_canvas(const t_pointer_event& e) {
  return e.x >= 0 && e.y >= 0 && e.x <= g_canvas_width.load() && e.y <= g_canvas_height.load();
}

std::function<void()>& grip_drawer() {
  // Built on first use, so a drawer can be installed even during static initialisation.
  static std::function<void()> draw;
  return draw;
}

// The resize glyph in content pixels 0..size: the skin's grip cell, or a plain square in the lower
// right quarter without a skin.
void draw_resize_glyph(double size) {
  const auto s = static_cast<float>(size);
  if (grip_drawer()) {
    gl_push_matrix();
    gl_scale(s, s, 1);
    grip_drawer()();
    gl_pop_matrix();
    return;
  }
  gl_set_color(0.75f, 0.75f, 0.75f, 1.0f);
  t_bbox(s * 0.5f, 0, s, s * 0.5f).draw_filled();
}

}  // namespace

void panelresizer_set_grip_drawer(std::function<void()> draw) { grip_drawer() = std::move(draw); }

ktv_panelresizerpivot::ktv_panelresizerpivot()
    : ktv_pivot(true),
      handle_width_px(kHandlePixels * main_window_scale_factor()),
      handle_height_px(kHandlePixels * main_window_scale_factor()) {}

void ktv_panelresizerpivot::on_mouse(const t_pointer_event& event) {
  if (!inside_main_canvas(event)) return;
  ktv_pivot::on_mouse(event);
  if (event.code == POINTER_DRAG) send_to_parent(t_widget_event_kind::POINTER_DRAG);
}

void ktv_panelresizerpivot::draw() {
  // draw_handle sets no selection colour for a pivot that moves alone, so this transparent colour
  // stays in force there.
  gl_set_color(0, 0, 0, 0);
  translate_pixels(-handle_width_px, 0);
  draw_handle(static_cast<float>(handle_width_px), static_cast<float>(handle_height_px), false);
  // The small step in z lifts the glyph above the handle; it is taken back at the end.
  gl_translate(0, 0, 0.0001f);
  gl_push_matrix();
  gl_translate(x, y, z);
  const double w = (static_cast<double>(bbox.x2) - bbox.x1) * kHandlePixels * main_window_scale_factor();
  gl_fit_content_to_rect(0, 0, w, w, bbox);
  draw_resize_glyph(w);
  gl_pop_matrix();
  gl_translate(0, 0, -0.0001f);
}
