/*
 * Pans and zooms its owner's drawing from a small pad with a percent field beside it. on_mouse
 * notes where a press began and which half it hit, draw then calls drag_step for as long as the
 * pad is pressed, and the owner applies the result through apply_transform. Changes to zoom or pan
 * are reported to the parent, whether they come from a drag or from the percent field.
 */
#include "controls/ktv_zoompanctrl.h"

#include "controls/ktv_control_events.h"
#include "controls/ktv_skin.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"

#include <cfloat>
#include <cmath>

ktv_zoompanctrl::ktv_zoompanctrl() : percent_field(ktv_intcontrol::MODE_PLAIN) {
  bbox = {0, 0, 2, 1};
  percent_field.bbox.x2 = 3.0f;
  percent_field.set_range(50, 1000, 5);
  percent_field.set_caption("%");
  percent_field.show_step_buttons = false;
  percent_field.set_parent(this, 0);
  percent_field.set_value(100);
}

float ktv_zoompanctrl::get_bbox_width() const { return percent_field.get_bbox_width() + bbox.width(); }

void ktv_zoompanctrl::report(float v, t_widget_event_kind kind) { tell_parent(*this, v, kind); }

void ktv_zoompanctrl::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  report(getValue(), widget_event_kind_of_pointer(event.code));
  const int middle = static_cast<int>(screen_rect.x1 + (screen_rect.x2 - screen_rect.x1) * 0.5f);
  if (event.code == 0) {
    press_x = event.x;
    press_y = event.y;
    // The right half of the pad zooms and the left half pans; the resets below use the same split.
    zoom_drag = press_x > middle;
  } else if (event.code == 2) {
    const bool in_rows = event.y >= screen_rect.y1 && event.y <= screen_rect.y2;
    if (in_rows && event.x >= screen_rect.x1 && event.x <= middle) {
      reset(1);
    } else if (in_rows && event.x >= middle && event.x <= screen_rect.x2) {
      reset(2);
    } else {
      reset(0);
    }
  }
}

// Mode 1 clears the pan, 2 the zoom and 0 both; higher values do nothing.
void ktv_zoompanctrl::reset(unsigned mode) {
  if (mode > 2) return;
  if (mode == 0 || mode == 1) pan_x = pan_y = 0;
  if (mode == 0 || mode == 2) {
    zoom_x = default_zoom_x;
    zoom_y = default_zoom_y;
    percent_field.set_value(static_cast<int32_t>(default_zoom_x * 100));
  }
}

void ktv_zoompanctrl::apply_transform(bool centre) {
  // Keeps the middle of the unit square fixed: at zoom 2 the shift is -0.5, and 0.5 maps to 2 *
  // 0.5 - 0.5 = 0.5. The pan is applied inside the scale, so a pan of 0.1 then moves the picture
  // by 0.2.
  if (centre) gl_translate(static_cast<float>(0.5 - zoom_x * 0.5), static_cast<float>(0.5 - zoom_y * 0.5), 0);
  gl_scale(static_cast<float>(zoom_x), static_cast<float>(zoom_y), 1);
  gl_translate(static_cast<float>(pan_x), static_cast<float>(pan_y), 0);
}

void ktv_zoompanctrl::drag_step(int32_t px, int32_t py) {
  // Measured from the press and not from the last step, so holding the mouse still away from that
  // point keeps the movement going with each draw.
  const int32_t dx = px - press_x, dy = py - press_y;
  const float dist = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  if (zoom_drag) {
    double factor = 0;
    // Within 3 pixels of the press nothing zooms; beyond that each draw changes the zoom by 5
    // percent, so 100 becomes 105.
    if (dy > 3) factor = static_cast<double>(1.05f);
    if (dy < -3) factor = static_cast<double>(0.95f);
    if (factor == 0) return;
    zoom_x *= factor;
    zoom_y = zoom_x;
    // Clamped first because converting a double outside the int32_t range is undefined.
    percent_field.set_value(static_cast<int32_t>(std::clamp(zoom_x * 100, -2e9, 2e9)));
    report(0, t_widget_event_kind::ZOOM_CHANGED);
    return;
  }
  const int32_t percent = percent_field.get_value();
  if (percent == 0) return;
  // Grows with the distance and shrinks with the zoom: 6 pixels sideways at 100 percent give a
  // step of 0.01 and a pan of 0.06, at 200 percent half of that.
  const float step = static_cast<float>((1.0f / static_cast<float>(percent)) * (dist / 6.0));
  if (std::fabs(step) <= FLT_EPSILON) return;
  if (std::abs(dx) > std::abs(dy)) {
    pan_x += step * dx;
  } else {
    pan_y += step * dy;
  }
  report(0, t_widget_event_kind::PAN_CHANGED);
}

void ktv_zoompanctrl::draw() {
  gl_push_matrix();
  gl_translate(0, 0, 0.0001f);
  percent_field.draw();
  gl_translate(percent_field.get_bbox_width(), 0, 0);
  gl_translate(0, 0, 0.0001f);
  ktv_widget::draw();
  gl_translate(0, 0, 0.0001f);
  gl_push_matrix();
  gl_scale(bbox.width(), bbox.height(), 1);
  if (g_skin) g_skin->draw_zoompan_background();
  if (is_pressed()) {
    const auto [px, py] = mouse_position_gl_pixels();
    drag_step(px, py);
  }
  gl_pop_matrix();
  gl_pop_matrix();
}

void ktv_zoompanctrl::on_child_event(const t_widget_event& event) {
  // Child 0 is the percent field, by the index given to set_parent in the constructor.
  if (event.child() != 0 || event.kind != t_widget_event_kind::NUMBER_CHANGED) return;
  zoom_x = zoom_y = percent_field.get_value() * 0.01;
  report(0, t_widget_event_kind::ZOOM_CHANGED);
}
