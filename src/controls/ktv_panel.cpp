/*
 * Implements a resizable, scrollable panel and an area that tracks a rubber band. The panel keeps
 * two rectangles: bbox is the current one, and layout_rect is the one last set by the owner,
 * against which resizing is limited, compared and restored. Drawing refreshes the screen
 * rectangle, on which the scrollbar test, the clipping and the band's conversion depend. Both
 * classes report child or pointer events to their parent under their own index, after updating
 * their own state.
 */
#include "controls/ktv_panel.h"

#include "core/ktv_frame_clock.h"
#include "gl/ktv_glstate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr float kScrollbarMinPanelPixels = 100;
constexpr double kScrollGlideMillis = 100;

// The limit may lie on either side of the layout edge, and std::clamp is undefined when its bounds
// are reversed.
float clamp_between(float v, float a, float b) {
  if (b < a) std::swap(a, b);
  return std::clamp(v, a, b);
}

// Back to a remembered scissor state.
void restore_scissor_state(bool on, const t_bbox& b) {
  if (on) {
    gl_set_scissor({b.x1, b.y1, b.width(), b.height()});
  } else {
    gl_disable_scissor();
  }
}

bool nearly_same(float a, float b) { return std::fabs(a - b) <= std::numeric_limits<float>::epsilon(); }

}  // namespace

// ---- panel ----

ktv_panel::ktv_panel() {
  // Scrollbar value 1 is scroll position 0, so a new panel starts unscrolled.
  scrollbar.setValue(1.0f);
  scrollbar.set_thumb_size(4, 10);
  resizer.set_parent(ktv_wptr<ktv_widget>(this), 0);
}

ktv_panel::~ktv_panel() = default;

t_bbox& ktv_panel::set_bbox(const t_bbox& rect) {
  bbox = rect;
  layout_rect = bbox;
  resizer.y = bbox.y1;
  return bbox;
}

void ktv_panel::set_bbox_x2(float v) {
  bbox.x2 = v;
  layout_rect.x1 = bbox.x1;
  layout_rect.x2 = v;
  resizer.y = bbox.y1;
}

void ktv_panel::set_bbox_y2(float v) {
  layout_rect.y1 = bbox.y1;
  bbox.y2 = v;
  layout_rect.y2 = v;
  resizer.y = bbox.y1;
}

void ktv_panel::draw() {
  gl_push_matrix();
  gl_set_color(0, 0, 0, 0);  // no background: the base only records the screen rectangle
  ktv_widget::draw();
  float z = 0;
  if (show_scrollbar && screen_rect.height() > kScrollbarMinPanelPixels) {
    gl_translate(0, 0, 0.0001f);
    z += 0.0001f;
    gl_push_matrix();
    scrollbar.bbox = bbox;
    gl_translate(bbox.x2, 0, 0);
    scrollbar.draw();
    gl_pop_matrix();
  }
  if (!(lock_x && lock_y)) {
    gl_translate(0, 0, 0.0002f);
    z += 0.0002f;
    gl_push_matrix();
    resizer.x = bbox.x2;
    resizer.draw();
    gl_pop_matrix();
  }
  if (z != 0) gl_translate(0, 0, -z);
  gl_pop_matrix();
}

void ktv_panel::on_child_event(const t_widget_event& event) {
  // Index 0 belongs to the resizer, so other children need a different index or their drags would
  // resize the panel.
  if (event.child() == 0 && event.kind == t_widget_event_kind::POINTER_DRAG) {
    if (lock_x) {
      resizer.x = bbox.x2;
    } else {
      // The right edge stays between its layout place and the limit, and the handle is put back on
      // it: with a layout edge of 0.4 and a limit of 0.8, a handle at 0.9 returns to 0.8 and one
      // at 0.3 to 0.4.
      bbox.x2 = clamp_between(resizer.x, layout_rect.x2, resize_limit.x2);
      resizer.x = bbox.x2;
    }
    if (lock_y) {
      resizer.y = bbox.y1;
    } else {
      bbox.y1 = clamp_between(resizer.y, layout_rect.y1, resize_limit.y1);
      resizer.y = bbox.y1;
    }
  }
  if (parent) {
    t_widget_event up;
    up.index = static_cast<float>(parent_index);
    up.kind = event.kind;
    parent->on_child_event(up);
  }
}

float ktv_panel::get_scroll_position() const { return 1.0f - scrollbar.getValue(); }

void ktv_panel::scroll_to(float p) {
  // NaN would pass through std::clamp unchanged, so it is turned into position 0 first. Position
  // 0.25 gives the scrollbar target 0.75.
  const double target = 1.0 - std::clamp(std::isnan(p) ? 0.0f : p, 0.0f, 1.0f);
  scrollbar.get_animation().start(static_cast<double>(frame_clock_millis()), scrollbar.getValue(), 0,
                                  kScrollGlideMillis, target, ANIMATION_RAMP);
}

bool ktv_panel::is_x2_unchanged() const { return nearly_same(bbox.x2, layout_rect.x2); }
void ktv_panel::restore_x2() { bbox.x2 = layout_rect.x2; }
bool ktv_panel::is_y1_unchanged() const { return nearly_same(bbox.y1, layout_rect.y1); }
void ktv_panel::restore_y1() { bbox.y1 = layout_rect.y1; }

// Keeps x1 and y2 in place and moves the other two edges. layout_rect stays as it was, so
// restore_x2 and restore_y1 can still go back.
void ktv_panel::size_to_limit() {
  bbox.x2 = bbox.x1 + resize_limit.width();
  bbox.y1 = bbox.y2 - resize_limit.height();
  resizer.set_xy(bbox.x2, bbox.y1);
}

// Saves a single scissor state, so each call needs its restore_scissor before the next one. A 200
// by 100 pixel panel with a scrollbar at scale 1 leaves 182 by 98 pixels; the lower bound of 0
// keeps tiny panels from asking for a negative size.
void ktv_panel::scissor_inner() {
  saved_scissor_on = glstate_scissor_enabled();
  saved_scissor_box = gl_get_scissor_rect();
  const float right = show_scrollbar ? 17.0f * main_window_scale_factor() : 0.0f;
  const float w = std::max(0.0f, screen_rect.width() - 1.0f - right);
  const float h = std::max(0.0f, screen_rect.height() - 2.0f);
  gl_set_scissor({screen_rect.x1 + 1.0f, screen_rect.y1 + 1.0f, w, h});
  gl_enable_scissor();
}

void ktv_panel::restore_scissor() { restore_scissor_state(saved_scissor_on, saved_scissor_box); }

// ---- draggable area ----

ktv_draggeablearea::ktv_draggeablearea() = default;
ktv_draggeablearea::~ktv_draggeablearea() = default;

// Sorts the corners, then maps them linearly from screen_rect to bbox: pixel 150 on a screen range
// of 100..300 becomes 0.25 in a bbox of 0..1. Nothing is clamped, so a band dragged outside gives
// values beyond bbox. screen_rect must not be empty.
void ktv_draggeablearea::set_drag_rect(const t_bbox& r) {
  drag_rect_px = r;
  if (drag_rect_px.x2 < drag_rect_px.x1) std::swap(drag_rect_px.x1, drag_rect_px.x2);
  if (drag_rect_px.y1 > drag_rect_px.y2) std::swap(drag_rect_px.y1, drag_rect_px.y2);
  const t_bbox& s = screen_rect;
  const t_bbox& b = bbox;
  const auto map = [](float p, float s1, float s2, float b1, float b2) {
    return (p - s1) / (s2 - s1) * (b2 - b1) + b1;
  };
  drag_rect.x1 = map(drag_rect_px.x1, s.x1, s.x2, b.x1, b.x2);
  drag_rect.x2 = map(drag_rect_px.x2, s.x1, s.x2, b.x1, b.x2);
  drag_rect.y1 = map(drag_rect_px.y1, s.y1, s.y2, b.y1, b.y2);
  drag_rect.y2 = map(drag_rect_px.y2, s.y1, s.y2, b.y1, b.y2);
}

void ktv_draggeablearea::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  // One band for every area: only one press can be active at a time.
  static t_bbox band{0, 0, 0, 0};
  const auto x = static_cast<float>(event.x), y = static_cast<float>(event.y);
  switch (event.code) {
    case POINTER_PRESS:
      // One pixel wide and high from the start, which lets a user of the band tell a plain click
      // from a drag.
      band = t_bbox(x, y, x + 1, y + 1);
      set_drag_rect(band);
      break;
    case POINTER_DRAG:
      // Only the second corner moves. band stays unsorted, since sorting it would lose the press
      // point: a press at 100 dragged to 60 keeps 100..60 here and gives 60..100 in drag_rect_px.
      band.x2 = x;
      band.y2 = y;
      set_drag_rect(band);
      break;
    case POINTER_RELEASE:
      set_drag_rect(band);
      break;
    default:
      break;
  }
  if (parent) {
    t_widget_event up;
    up.index = static_cast<float>(parent_index);
    up.kind = widget_event_kind_of_pointer(event.code);
    parent->on_child_event(up);
  }
}

void ktv_draggeablearea::draw_area(bool show_band) {
  ktv_widget::draw();
  const bool edge_armed = option_bits[OPTION_ARMED_X1] || option_bits[OPTION_ARMED_X2] ||
                          option_bits[OPTION_ARMED_Y2] || option_bits[OPTION_ARMED_Y1];
  if (!show_band || edge_armed || !is_pressed()) return;
  const bool scissor_on = glstate_scissor_enabled();
  const t_bbox scissor_box = gl_get_scissor_rect();
  // The band may reach past the area, so it is clipped while drawn; the caller's scissor state is
  // put back afterwards.
  scissor_to_screen_rect();
  gl_translate(0, 0, 0.0001f);
  gl_set_color(0.3f, 0.3f, 0.3f, 0.3f);
  drag_rect.draw_filled();
  gl_translate(0, 0, 0.0001f);
  gl_set_color(0.75f, 0.75f, 0.75f, 1.0f);
  drag_rect.draw_outline();
  gl_translate(0, 0, -0.0002f);
  restore_scissor_state(scissor_on, scissor_box);
}
