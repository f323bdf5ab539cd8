/*
 * Holds an integer that can be changed by dragging, wheel, arrow keys, step buttons, an ImGui
 * field or the settings dialog. Apart from setValue, the paths that change the number clamp it and
 * end in refresh, which rebuilds the label and notifies the parent. pool_expression decides
 * through is_free whether dragging and the step buttons may alter the number. Times and plain
 * numbers share one text conversion, get_label and set_label, which the dialog's answer also
 * passes through.
 */
#include "controls/ktv_intcontrol.h"

#include "controls/ktv_control_dialogs.h"
#include "controls/ktv_control_events.h"
#include "controls/ktv_number_pool.h"
#include "core/ktv_conversions.h"
#include "core/ktv_system.h"
#include "gl/ktv_glstate.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr int32_t kPlusIndex = 20, kMinusIndex = 21;
}  // namespace

ktv_intcontrol::ktv_intcontrol(int32_t mode) : pool_allowed(mode == MODE_POOL), time_value(mode == MODE_TIME) {
  bbox.x2 = 6.0f;
  plus_button.set_parent(this, kPlusIndex);
  minus_button.set_parent(this, kMinusIndex);
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}

ktv_intcontrol::~ktv_intcontrol() = default;

// Takes 64 bits so that callers can add a step to a value near the 32-bit limit without overflow.
// Reversed limits are sorted first, because std::clamp requires lo <= hi.
int32_t ktv_intcontrol::clamped(int64_t v) const {
  const int64_t lo = std::min(min, max), hi = std::max(min, max);
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// False only while a valid pool expression is in force; a time control is always free.
bool ktv_intcontrol::is_free() const {
  return time_value || pool_expression.empty() || !is_pool_expression(pool_expression.utf8_string());
}

void ktv_intcontrol::set_caption(const wxString& text) {
  caption = shown_caption = text;
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}

void ktv_intcontrol::set_range(int32_t lo, int32_t hi, int32_t s) {
  min = lo;
  max = hi;
  step = s;
  const int32_t before = value;
  value = clamped(value);
  // The parent hears of a new range only if it moved the value: 50 in a range of 0 to 10 becomes
  // 10 and is reported.
  if (value != before) refresh(t_widget_event_kind::NUMBER_CHANGED);
}

void ktv_intcontrol::set_value(int32_t v) {
  value = clamped(v);
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}

void ktv_intcontrol::set_step_button_texts() {
  plus_button.label = "+";
  minus_button.label = "-";
}

void ktv_intcontrol::refresh(t_widget_event_kind kind) {
  // A disabled control shows just its caption and does not notify the parent.
  if (!enabled) {
    label = shown_caption;
    return;
  }
  value = clamped(value);
  // While the control is free, the expression mirrors the number, so it never keeps an outdated
  // one.
  if (is_free()) pool_expression = wxString::Format("%d", value);
  const std::string pool = pool_expression.utf8_string();
  if (!time_value && is_pool_expression(pool)) {
    label = wxString::FromUTF8(get_label()) + " (" + pool_expression + ")";
  } else {
    label = shown_caption + " " + wxString::FromUTF8(get_label());
  }
  // Comes last, so a parent that reads the control in response finds value, expression and label
  // in agreement.
  tell_parent(*this, 0, kind);
}

// Stores without refresh: the label and the parent learn of the value at the next refresh. The
// limit of 4e18 keeps llround within 64 bits, even for infinity.
void ktv_intcontrol::setValue(float v) {
  if (std::isnan(v)) return;
  value = clamped(static_cast<int64_t>(std::llround(std::clamp(static_cast<double>(v), -4e18, 4e18))));
}

void ktv_intcontrol::set_value_from_io(const t_widget_io_value& v) {
  if (std::isfinite(v.raw_value)) {
    // The cast truncates, unlike setValue, which rounds: 2.7 becomes 2 here and 3 there. A value
    // that is not finite keeps the old number, but refresh still runs.
    value = clamped(static_cast<int64_t>(std::clamp(static_cast<double>(v.raw_value), -4e18, 4e18)));
  }
  refresh(t_widget_event_kind::NUMBER_CHANGED);
  // Called on the base class by name; this class's own setValue would overwrite the number just
  // stored.
  ktv_widget::setValue(v.value);
}

std::string ktv_intcontrol::get_label() const { return format_time_ms(value, display_format); }

void ktv_intcontrol::set_label(const std::string& text) {
  value = clamped(parse_time_ms(text));
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}

void ktv_intcontrol::set_enabled(bool on) {
  enabled = on;
  // caption itself stays untouched, so enabling the control again brings the text back.
  shown_caption = on ? caption : wxString("---");
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}

float ktv_intcontrol::get_bbox_width() const {
  float w = bbox.width();
  if (show_step_buttons) w += plus_button.get_bbox_width() + minus_button.get_bbox_width();
  return w;
}

void ktv_intcontrol::drag_to(int32_t y) {
  if (!is_free()) return;
  const int32_t s = step > 0 ? step : 1;
  // A full drag covers 50 steps or the whole range, whichever is smaller, over six control
  // heights. With step 1, range 0 to 1000 and height 20, moving 60 of 120 pixels gives t = 0.5 and
  // adds 25.
  const double range = std::min<double>(50.0 * s, static_cast<double>(max) - static_cast<double>(min));
  const double height = screen_rect.height();
  double t = height > 0 ? (static_cast<double>(y) - press_y) / (6.0 * height) : 0.0;
  t = std::clamp(t, -1.0, 1.0);
  const double whole = std::trunc(t * range + press_value);
  // Snaps down to a multiple of step counted from 0, not from min: with step 5, 37 becomes 35 and
  // -7 becomes -10.
  value = clamped(static_cast<int64_t>(std::floor(whole / s) * s));
  refresh(t_widget_event_kind::NUMBER_DRAGGED);
}

void ktv_intcontrol::on_mouse(const t_pointer_event& event) {
  ktv_textbutton::on_mouse(event);
  switch (event.code) {
    case 0:
      // Code 0 records the value and y from which drag_to measures, so it has to arrive before
      // code -1.
      press_value = value;
      press_y = event.y;
      break;
    case -1:
      drag_to(event.y);
      break;
    case 1:
      // Dragging reports NUMBER_DRAGGED; this sends the NUMBER_CHANGED that follows it.
      if (is_free()) refresh(t_widget_event_kind::NUMBER_CHANGED);
      break;
    case 2:
      open_settings();
      break;
    case -2:
      ktv_mouse_receiver::grab();
      ktv_key_receiver::grab();
      break;
    case 3:
      ktv_mouse_receiver::release();
      ktv_key_receiver::release();
      break;
    default:
      break;
  }
}

void ktv_intcontrol::wheel(int rotation) {
  if (rotation == 0) return;
  // Only the sign of the rotation counts, so one event moves the value by one step. Widening
  // before the negation avoids overflow for the lowest int32_t.
  int64_t delta = rotation > 0 ? step : -static_cast<int64_t>(step);
  if (is_mouse_wheel_reversed()) delta = -delta;
  value = clamped(static_cast<int64_t>(value) + delta);
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}

void ktv_intcontrol::arrow_key(int key_code) {
  int64_t delta = 0;
  if (key_code == WXK_LEFT || key_code == WXK_UP) delta = step;
  if (key_code == WXK_RIGHT || key_code == WXK_DOWN) delta = -static_cast<int64_t>(step);
  // Other keys, and a step of 0, end here without a notification.
  if (delta == 0) return;
  value = clamped(static_cast<int64_t>(value) + delta);
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}

t_eventreceiver_event_result ktv_intcontrol::handle_event(wxMouseEvent event) {
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) wheel(event.GetWheelRotation());
  return EVENT_PASSED_ON;
}

t_eventreceiver_event_result ktv_intcontrol::handle_event(ktv_wxkeyevent event) {
  // Reacts to the character event alone, so a key press that also produces down and up events
  // counts once.
  if (event.kind == ktv_wxkeyevent::KEY_CHAR) arrow_key(event.GetKeyCode());
  return EVENT_PASSED_ON;
}

void ktv_intcontrol::on_child_event(const t_widget_event& event) {
  // A double click on a step button counts as a second click.
  const t_widget_event_kind kind = event.kind;
  if (kind == t_widget_event_kind::POINTER_DOUBLE_CLICK) {
    t_widget_event again = event;
    // The changed kind ends the recursion, since the copy no longer enters this branch.
    again.kind = t_widget_event_kind::BUTTON_CLICKED;
    on_child_event(again);
    return;
  }
  if (!button_event_is_click(kind)) return;
  const int32_t index = event.child();
  if (index == kPlusIndex && is_free()) value = clamped(static_cast<int64_t>(value) + step);
  if (index == kMinusIndex && is_free()) value = clamped(static_cast<int64_t>(value) - step);
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}

void ktv_intcontrol::draw() {
  // Saved because the base drawing may leave another colour set; it is set again before each
  // button so that both start from the caller's colour.
  const t_gl_color entry = gl_get_color();
  ktv_textbutton::draw();
  if (!show_step_buttons) return;
  const float h = bbox.height();
  // Both buttons are squares as high as the control and share one box; the translations below set
  // them side by side, minus first.
  minus_button.bbox = {bbox.x1, bbox.y1, bbox.x1 + h, bbox.y2};
  plus_button.bbox = minus_button.bbox;
  gl_push_matrix();
  gl_translate(bbox.width(), 0, 0);
  gl_set_color(entry.r, entry.g, entry.b, entry.a);
  minus_button.draw();
  gl_translate(minus_button.bbox.width(), 0, 0);
  gl_set_color(entry.r, entry.g, entry.b, entry.a);
  plus_button.draw();
  gl_pop_matrix();
}

bool ktv_intcontrol::imgui_draw(const std::string&, const ImVec2&) {
  const std::string caption_text = shown_caption.utf8_string();
  int v = value;
  const std::string format = caption_text + " %d";
  // With a pool in force the widget still reacts, but its result is dropped. The text after "##"
  // is the hidden id, so controls in one window need different captions.
  if (ImGui::DragInt(("##" + caption_text).c_str(), &v, static_cast<float>(step), min, max, format.c_str(), 0) &&
      is_free()) {
    set_value_from_io({0, static_cast<float>(v), 0, 0});
  }
  // Asks about the item submitted last, so it must be read before InputInt becomes that item.
  bool edited = ImGui::IsItemDeactivatedAfterEdit();
  if (show_step_buttons) {
    ImGui::SameLine(0, 0);
    ImGui::PushItemWidth(1);
    // Starts again from the stored number, since DragInt may have left a rejected or differently
    // clamped one in v.
    v = value;
    if (ImGui::InputInt(("##ff" + caption_text).c_str(), &v, 1, 100, 0) && is_free()) {
      set_value_from_io({0, static_cast<float>(v), 0, 0});
      edited = true;
    }
    ImGui::PopItemWidth();
  }
  return edited;
}

void ktv_intcontrol::open_settings() {
  t_number_settings_request request;
  request.min = min;
  request.max = max;
  request.value = value;
  request.display_format = display_format;
  request.time_value = time_value;
  request.pool_allowed = pool_allowed;
  if (time_value) request.time_text = get_label();
  const std::string pool = pool_expression.utf8_string();
  if (pool_allowed && is_pool_expression(pool)) request.expression = pool;
  const t_number_settings_answer answer = control_dialogs().number_settings(request);
  if (!answer.confirmed) return;
  if (answer.pool_type) {
    pool_expression = wxString::FromUTF8(answer.text);
    // The number comes from the pool and is still clamped, so an entry outside the range ends at
    // the nearest limit.
    value = clamped(number_list_pick(answer.text));
    refresh(t_widget_event_kind::NUMBER_CHANGED);
  } else {
    // Set before set_label, whose refresh already formats the label with it.
    display_format = answer.display_format;
    set_label(answer.text);
    pool_expression.clear();
  }
  // Needed after the clear above: set_label refreshed while the old expression was still stored,
  // so its label could still show the pool. This pass finds the expression empty, rewrites it from
  // the number and rebuilds the label.
  refresh(t_widget_event_kind::NUMBER_CHANGED);
}
