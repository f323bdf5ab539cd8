/*
 * Keeps one rectangle, view, as the source from which the zoom, the translation and the pixel
 * marker are derived. Buttons, wheel, marker drags, rubber bands and double clicks edit view, and
 * apply_view has to follow such a write or the derived fields go stale. Pointer events first pass
 * through the draggable area, which supplies the band in pixels and in bbox units. A press saves
 * the whole state, and the release hands it to the undo history as the view before the change.
 */
#include "controls/ktv_navigator.h"

#include "core/ktv_system.h"
#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kStep = 0.1f;
constexpr float kNarrowest = 0.05f;
constexpr float kWidest = 20.0f;

bool same_rect(const t_bbox& a, const t_bbox& b) {
  const float e = std::numeric_limits<float>::epsilon();
  return std::fabs(a.x1 - b.x1) <= e && std::fabs(a.y1 - b.y1) <= e && std::fabs(a.x2 - b.x2) <= e &&
         std::fabs(a.y2 - b.y2) <= e;
}

bool contains_either_order(const t_bbox& r, float x, float y) {
  return x >= std::min(r.x1, r.x2) && x <= std::max(r.x1, r.x2) && y >= std::min(r.y1, r.y2) &&
         y <= std::max(r.y1, r.y2);
}

}  // namespace

ktv_navigator::ktv_navigator() {
  const ktv_wptr<ktv_widget> self(this);
  zoom_in_button.set_parent(self, INDEX_ZOOM_IN);
  zoom_out_button.set_parent(self, INDEX_ZOOM_OUT);
  right_button.set_parent(self, INDEX_RIGHT);
  left_button.set_parent(self, INDEX_LEFT);
  up_button.set_parent(self, INDEX_UP);
  down_button.set_parent(self, INDEX_DOWN);
  right_button.direction = 2;
  left_button.direction = 3;
  up_button.direction = 0;
  down_button.direction = 1;
  apply_view();
  view_at_press_ = *this;
}

ktv_navigator::~ktv_navigator() = default;

void ktv_navigator::reset_view() {
  view = view_clamped = view_full = t_bbox(0, 0, 1, 1);
  apply_view();
}

// Only view_clamped and the marker are limited to 0..1; view itself may reach outside after a pan
// or a zoom out, so moving back loses nothing. The longer side sets the zoom, and the translation
// is the zoom times the distance from the view's centre to 0.5. A view of 0..0.5 on both axes
// gives zoom 2 and a translation of 2 * (0.5 - 0.25) = 0.5.
void ktv_navigator::apply_view() {
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  view_clamped = t_bbox(unit(view.x1), unit(view.y1), unit(view.x2), unit(view.y2));
  const t_bbox& s = screen_rect;
  marker_px = t_bbox(s.x1 + s.width() * view_clamped.x1, s.y1 + s.height() * view_clamped.y1,
                     s.x1 + s.width() * view_clamped.x2, s.y1 + s.height() * view_clamped.y2);
  const float extent = std::max(view.x2 - view.x1, view.y2 - view.y1);
  // An empty or inverted view has no usable extent and takes the largest zoom instead of a
  // division by zero.
  zoom = extent > 0 ? std::clamp(1.0f / extent, 0.1f, 100.0f) : 100.0f;
  const double z = zoom;
  translate_x = z * 0.5 - (static_cast<double>(view.x1) + view.x2) * 0.5 * z;
  translate_y = z * 0.5 - (static_cast<double>(view.y1) + view.y2) * 0.5 * z;
}

// Each edge moves by a tenth of the size, so the centre stays put: a step in leaves 0.8 of the
// size, a step out makes it 1.2, and one of each gives 0.96. The limits look at the width before
// the step, so a width of 0.05 still shrinks to 0.04 and then stops.
void ktv_navigator::zoom_step(bool zoom_in) {
  const float w = view.x2 - view.x1, h = view.y2 - view.y1;
  if (zoom_in && w < kNarrowest) return;
  if (!zoom_in && w > kWidest) return;
  const float c = zoom_in ? kStep : -kStep;
  view.x1 += w * c;
  view.x2 -= w * c;
  view.y1 += h * c;
  view.y2 -= h * c;
  apply_view();
}

void ktv_navigator::pan(const t_pointer_event& event, float divisor, const t_bbox& s, const t_bbox&, float factor_x,
                        float factor_y) {
  // One drag at a time in the whole program.
  static int32_t press_x = 0, press_y = 0;
  static t_bbox start;
  if (event.code == POINTER_PRESS) {
    press_x = event.x;
    press_y = event.y;
    start = view;
  } else if (event.code == POINTER_DRAG) {
    // Travel counts from the press and is applied to the saved start, so rounding does not add up
    // over a long drag. With divisor and factor 1, 50 pixels to the right on a 200 pixel wide s
    // move the view by +0.25. A press must come first, and s needs a width and height other than
    // zero.
    const double du = static_cast<double>(press_x - event.x) / (s.x2 - s.x1) / divisor * factor_x;
    const double dv = static_cast<double>(press_y - event.y) / (s.y2 - s.y1) / divisor * factor_y;
    view.x1 = static_cast<float>(start.x1 - du);
    view.x2 = static_cast<float>(start.x2 - du);
    view.y1 = static_cast<float>(start.y1 - dv);
    view.y2 = static_cast<float>(start.y2 - dv);
    apply_view();
  }
}

void ktv_navigator::wheel(int rotation) {
  if (rotation == 0) return;
  zoom_step(is_mouse_wheel_reversed() ? rotation <= 0 : rotation > 0);
}

t_eventreceiver_event_result ktv_navigator::handle_event(wxMouseEvent event) {
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) wheel(event.GetWheelRotation());
  return EVENT_PASSED_ON;
}

void ktv_navigator::on_child_event(const t_widget_event& event) {
  if (!button_event_is_click(event.kind)) return;
  // Copied before the switch, because the cases change view in place and the undo history needs
  // the state from before.
  const t_ktv_navigator_undo_struct before = *this;
  const float w = view.x2 - view.x1, h = view.y2 - view.y1;
  switch (event.child()) {
    case INDEX_ZOOM_IN:
      zoom_step(true);
      break;
    case INDEX_ZOOM_OUT:
      zoom_step(false);
      break;
    case INDEX_RIGHT:
      // Arrows move by a tenth of the visible size, so the step shrinks with the view: 0..0.5
      // becomes 0.05..0.55.
      view.x1 += kStep * w;
      view.x2 += kStep * w;
      break;
    case INDEX_LEFT:
      view.x1 -= kStep * w;
      view.x2 -= kStep * w;
      break;
    case INDEX_UP:
      view.y1 -= kStep * h;
      view.y2 -= kStep * h;
      break;
    case INDEX_DOWN:
      view.y1 += kStep * h;
      view.y2 += kStep * h;
      break;
    default:
      break;
  }
  apply_view();
  if (undo_enabled) store_view_step(before);
}

void ktv_navigator::on_mouse(const t_pointer_event& event) {
  // Runs first because the release case below reads the band that the base class updates here.
  ktv_draggeablearea::on_mouse(event);
  switch (event.code) {
    case POINTER_PRESS:
      view_at_press_ = *this;
      // With the full view the marker covers the whole area, and a press would always catch it;
      // leaving that case out lets a rubber band start there.
      dragging_marker = !same_rect(view, t_bbox(0, 0, 1, 1)) &&
                        contains_either_order(marker_px, static_cast<float>(event.x), static_cast<float>(event.y));
      if (dragging_marker) pan(event, 1, screen_rect, bbox, 1, 1);
      break;
    case POINTER_DRAG:
      if (dragging_marker) pan(event, 1, screen_rect, bbox, 1, 1);
      break;
    case POINTER_RELEASE:
      // A click without movement leaves a band of one pixel; it is no region to zoom to.
      if (!dragging_marker && !(drag_rect_px.width() <= 1 && drag_rect_px.height() <= 1)) {
        // The band is in bbox units and is taken over as a view without conversion, which relies
        // on a bbox that spans 0..1.
        view = drag_rect;
        apply_view();
      }
      record_view(true, view_at_press_);
      break;
    case POINTER_DOUBLE_CLICK: {
      const t_ktv_navigator_undo_struct before = *this;
      reset_view();
      record_view(false, before);
      break;
    }
    case POINTER_MOVE:
      ktv_mouse_receiver::grab();
      break;
    case POINTER_LEFT:
      ktv_mouse_receiver::release();
      break;
    default:
      break;
  }
}

void ktv_navigator::store_view_step(const t_ktv_navigator_undo_struct& before) {
  if (undo_state_count() == 0) {
    // The first step of the history: the view before the change comes first, so that the first
    // change can be undone too.
    const t_ktv_navigator_undo_struct now = *this;
    set_state(before);
    store_undo_step(UNDO_MODE_NORMAL);
    set_state(now);
  }
  store_undo_step(UNDO_MODE_NORMAL);
}

void ktv_navigator::record_view(bool after_release, const t_ktv_navigator_undo_struct& before) {
  static t_ktv_navigator_undo_struct last{
      t_bbox(0, 0, 0, 0), t_bbox(0, 0, 0, 0), t_bbox(0, 0, 0, 0), t_bbox(0, 0, 0, 0), 0, 0, 1.0f};
  // A view equal to the last recorded one adds no step. The zero rectangle that last starts with
  // differs from the default view, so a first double click is recorded.
  if (same_rect(view, last.view)) return;
  if (after_release && drag_rect_px.width() == 1) return;
  if (undo_enabled) store_view_step(before);
  last = *this;
}

// Replaces only the view part of the object. The derived fields travel with it, so no apply_view
// is needed.
void ktv_navigator::set_state(t_ktv_navigator_undo_struct state) {
  static_cast<t_ktv_navigator_undo_struct&>(*this) = state;
}

void ktv_navigator::draw() {
  const bool depth_was_on = gl_disable(GL_DEPTH_TEST);
  gl_set_color(0.25f, 0.25f, 0.25f, 1.0f);
  draw_area(!dragging_marker);
  gl_set_color(0.8f, 0.8f, 0.8f, 0.8f);
  bbox.draw_outline();

  const float scale = main_window_scale_factor();
  if (g_glfont) {
    const bool scissor_on = glstate_scissor_enabled();
    const std::array<float, 4> scissor = glstate_get_scissor();
    scissor_to_visible_rect();
    gl_set_color(0.25f, 0.25f, 0.25f, 1.0f);
    gl_push_matrix();
    gl_translate(bbox.x1, bbox.y1, 0);
    scale_to_pixels(screen_rect.width(), screen_rect.height());
    gl_translate(5, 5, 0);
    g_glfont->draw_text(get_name(), static_cast<int>(18 * scale));
    gl_pop_matrix();
    gl_set_scissor(scissor);
    if (!scissor_on) gl_disable_scissor();
  }

  if (!same_rect(view_clamped, view_full)) {
    gl_set_color(0, 0, 0.3f, 0.3f);
    view_clamped.draw_filled();
    gl_set_color(0, 0, 0.8f, 0.8f);
    view_clamped.draw_outline();
  }

  static const int n = static_cast<int>(10 * scale);
  gl_translate(0, 0, 0.0001f);
  gl_push_matrix();
  scale_to_pixels(n, n);
  translate_pixels(0, screen_rect.height() - n);
  gl_push_matrix();
  // Six buttons of n pixels end at the right edge: with n = 10 the row starts 60 pixels before it,
  // and each button then shifts the origin by its own width.
  translate_pixels(screen_rect.width() - 6 * n, 0);
  for (ktv_button* b : std::initializer_list<ktv_button*>{&left_button, &right_button, &up_button, &down_button,
                                                          &zoom_in_button, &zoom_out_button}) {
    gl_set_color(0.45f, 0.45f, 0.45f, 0.5f);
    b->draw();
    gl_translate(b->get_bbox_width(), 0, 0);
  }
  gl_pop_matrix();
  gl_pop_matrix();
  gl_translate(0, 0, -0.0001f);
  if (depth_was_on) gl_enable(GL_DEPTH_TEST);
}
