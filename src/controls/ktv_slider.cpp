/*
 * Draws a value as a bar, fader, labelled field or scroll bar, and turns pointer, wheel and key
 * input into new values. Pointer events enter through on_mouse, which hands the value change to
 * the virtual follow_pointer and then reports to the parent; wheel and arrow keys arrive through
 * handle_event. Each of these paths ends in setValue, which stores the value and notifies the
 * parent, so the drawing code just reads getValue. Hit testing and handle placement work in screen
 * pixels from screen_rect, while fills use the widget's own bbox units. Each widget also has an
 * ImGui form that edits a copy of the value and writes it back through the same setters.
 */
#include "controls/ktv_slider.h"

#include "controls/ktv_control_events.h"
#include "controls/ktv_skin.h"
#include "core/ktv_system.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_value_widgets.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <GL/glew.h>
#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kBackground[4] = {0.45f, 0.45f, 0.45f, 1};
constexpr float kFill[4] = {1.0f, 0.631f, 0.0f, 1};

// Lifts the next layer slightly above the last one along z. The shifts add up on the current
// modelview, so the callers keep them between a matrix push and pop.
void in_front() { gl_translate(0, 0, 0.0001f); }

// A quad with one colour per corner (lower left, upper left, upper right, lower right).
void shaded_quad(const t_bbox& r, const float (&lower)[4], const float (&upper)[4]) {
  const float corners[8] = {r.x1, r.y1, r.x1, r.y2, r.x2, r.y2, r.x2, r.y1};
  // Same corner order as the positions: the first and last corners are the lower ones, the middle
  // two the upper ones. GL reads both local arrays during glDrawArrays, so they must live until
  // that call; the vertex array state has to be enabled already, as just the colour array is
  // switched here.
  const float colors[16] = {lower[0], lower[1], lower[2], lower[3], upper[0], upper[1], upper[2], upper[3],
                            upper[0], upper[1], upper[2], upper[3], lower[0], lower[1], lower[2], lower[3]};
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_FLOAT, 0, colors);
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_COLOR_ARRAY);
}

// Stacks three quads over the box: on a height of 100, green blends to yellow from 0 to 33, plain
// yellow runs to 66, and yellow blends to red up to 100. Neighbouring bands share the colour at
// their joint, so no edge shows.
void meter_bands(const t_bbox& b, float alpha) {
  const float h = b.height();
  const float green[4] = {0, 1, 0, alpha}, yellow[4] = {1, 1, 0, alpha}, red[4] = {1, 0, 0, alpha};
  shaded_quad({b.x1, b.y1, b.x2, b.y1 + 0.33f * h}, green, yellow);
  shaded_quad({b.x1, b.y1 + 0.33f * h, b.x2, b.y1 + 0.66f * h}, yellow, yellow);
  shaded_quad({b.x1, b.y1 + 0.66f * h, b.x2, b.y2}, yellow, red);
  // The colour array left the current colour undefined.
  const t_gl_color c = gl_get_color();
  glColor4f(c.r, c.g, c.b, c.a);
}

// The limit grows with the window scale: at scale 2 a height of 33 pixels still takes the small
// font and 34 takes the medium one.
int font_size_for(float height_pixels) {
  const float scale = main_window_scale_factor();
  return static_cast<int>(height_pixels < 17 * scale ? glfont_size_small() : glfont_size_medium());
}

}  // namespace

// On a bar 300 pixels wide, a pointer 100 pixels from the left gives 0.3333, cut to 0.333. Because
// the cut rounds down, 1 is reached just at the far end or beyond it.
float slider_value_at(const t_bbox& rect, float x, float y) {
  const float w = rect.x2 - rect.x1, h = rect.y2 - rect.y1;
  double v = 0;
  if (w > h) {
    v = w > 0 ? (x - rect.x1) / static_cast<double>(w) : 0;
  } else {
    // A rectangle without any extent ends up here and gives 0 instead of dividing by zero.
    v = h > 0 ? (y - rect.y1) / static_cast<double>(h) : 0;
  }
  v = std::clamp(v, 0.0, 1.0);
  return static_cast<float>(std::floor(v * 1000) / 1000);
}

// The handle ends at the value's position instead of being centred on it. For w = 200, h = 20 and
// v = 0.5 it is 10 pixels wide and spans 90 to 100; near zero it stops at the left edge, so v =
// 0.02 puts it at 0 and not at -6. A vertical handle is 3 pixels high whatever the size.
t_bbox slider_handle_pixels(float w, float h, float v, bool horiz) {
  if (horiz) {
    const float width = w / 20 < h ? w / 20 : std::max(3.0f, h);
    return {std::max(0.0f, w * v - width), 0, width, h};
  }
  return {0, std::max(0.0f, h * v - 3), w, 3};
}

// ---- ktv_slider ----

ktv_slider::ktv_slider() { ktv_slider::setValue(0.5f); }

ktv_slider::~ktv_slider() = default;

void ktv_slider::report(t_widget_event_kind kind) { tell_parent(*this, getValue(), kind); }

// The parent is told on each call, even when the value did not change, so a parent that sets the
// slider from its own handler must guard against a loop.
void ktv_slider::setValue(float v) {
  ktv_widget_transformset_member::setValue(v);
  report(t_widget_event_kind::VALUE_CHANGED);
}

void ktv_slider::set_value_from_pointer(const t_pointer_event& event) {
  setValue(slider_value_at(screen_rect, static_cast<float>(event.x), static_cast<float>(event.y)));
}

// The value is settled before the pointer kind is reported, so the parent receives the new one. A
// drag therefore sends two events: VALUE_CHANGED from setValue, then the kind for the pointer
// code.
void ktv_slider::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (event.code == POINTER_MOVE) ktv_mouse_receiver::grab();
  follow_pointer(event);
  if (event.code == POINTER_LEFT) ktv_mouse_receiver::release();
  report(widget_event_kind_of_pointer(event.code));
}

void ktv_slider::follow_pointer(const t_pointer_event& event) {
  switch (event.code) {
    case POINTER_DRAG:
      set_value_from_pointer(event);
      break;
    // Released over another widget, the drag was meant as a connection: that widget is handed to
    // drop_widget and the value stays where the last drag step left it. Released over the slider
    // itself or over no widget, it sets the value one last time.
    case POINTER_RELEASE: {
      const ktv_wptr<ktv_widget> over = g_widgetregistry ? g_widgetregistry->hover_widget : ktv_wptr<ktv_widget>();
      const bool taken = over && over.raw() != static_cast<ktv_widget*>(this) && drop_widget(over, 0);
      if (!taken) set_value_from_pointer(event);
      break;
    }
    case POINTER_DOUBLE_CLICK:
      reset_to_default();
      break;
    default:
      break;
  }
}

// Called both for a widget dropped here and from follow_pointer for the widget under a release, so
// in either case the route starts at this slider.
bool ktv_slider::drop_widget(const ktv_wptr<ktv_widget>& dropped, uint32_t) {
  if (!dropped || dropped.raw() == static_cast<ktv_widget*>(this)) return false;
  const int type = static_cast<int>(dropped->get_type());
  if ((type == WIDGET_TYPE_SLIDER || type == WIDGET_TYPE_SCROLLBAR) && widget_shift_down()) {
    store_w(dropped);
  } else if (type == WIDGET_TYPE_MAPFACET) {
    connect_io_key(*dropped, *this);
  }
  // True for any other widget, even if nothing was connected. follow_pointer depends on this to
  // tell a release elsewhere from one that should set the value.
  return true;
}

// Just the sign of the rotation counts, so a fast spin delivered as one large rotation still moves
// one step. After setValue has reported VALUE_CHANGED, a POINTER_DRAG goes out too, so the parent
// sees the same pair of events as for a drag.
void ktv_slider::wheel(int rotation, bool shift) {
  if (rotation == 0) return;
  float step = shift ? 0.1f : 0.01f;
  if (is_mouse_wheel_reversed()) step = -step;
  setValue(rotation > 0 ? getValue() + step : getValue() - step);
  report(t_widget_event_kind::POINTER_DRAG);
}

// Unlike the wheel, a key step sends VALUE_CHANGED alone. Keys other than the four arrows leave
// the value as it is.
void ktv_slider::arrow_key(int key_code, bool shift) {
  const float step = shift ? 0.1f : 0.01f;
  if (key_code == WXK_LEFT || key_code == WXK_DOWN) setValue(getValue() - step);
  if (key_code == WXK_UP || key_code == WXK_RIGHT) setValue(getValue() + step);
}

t_eventreceiver_event_result ktv_slider::handle_event(wxMouseEvent event) {
  if (event.GetEventType() != wxEVT_MOUSEWHEEL) return EVENT_PASSED_ON;
  wheel(event.GetWheelRotation(), event.ShiftDown());
  return EVENT_CONSUMED;
}

// The key is passed on even when it moved the slider, so other receivers can still react to it.
t_eventreceiver_event_result ktv_slider::handle_event(ktv_wxkeyevent event) {
  if (event.kind == ktv_wxkeyevent::KEY_CHAR) arrow_key(event.GetKeyCode(), event.ShiftDown());
  return EVENT_PASSED_ON;
}

// Paints from back to front: background, filled part, handle, border. It leaves the modelview
// shifted along z, so the caller has to push the matrix first. While the slider has the key grab
// its colours are raised by a tenth, for example the grey from 0.45 to 0.495.
void ktv_slider::draw_bar() {
  const float boost = ktv_key_receiver::has_grab() ? 1.1f : 1.0f;
  gl_set_color(kBackground[0] * boost, kBackground[1] * boost, kBackground[2] * boost, kBackground[3] * boost);
  ktv_widget::draw();
  const float v = getValue();
  in_front();
  gl_set_color(kFill[0] * boost, kFill[1] * boost, kFill[2] * boost, kFill[3] * boost);
  t_bbox fill = bbox;
  if (horizontal) {
    fill.x2 = bbox.x1 + bbox.width() * v;
  } else {
    fill.y2 = bbox.y1 + bbox.height() * v;
  }
  fill.draw_filled();
  in_front();
  gl_set_color(1, 1, 1, 0.6f);
  // The handle is computed in pixels and the unit square fitted to it, so its thickness does not
  // stretch with the bbox as the fill does.
  const t_bbox handle = slider_handle_pixels(screen_rect.width(), screen_rect.height(), v, horizontal);
  gl_push_matrix();
  gl_fit_content_to_rect(handle.x1, handle.y1, handle.x2, handle.y2, t_bbox(0, 0, 1, 1));
  t_bbox(0, 0, 1, 1).draw_filled();
  gl_pop_matrix();
  if (border_sides) {
    in_front();
    gl_set_color(0, 0, 0, 0.4f);
    draw_borders(1.0f);
  }
}

void ktv_slider::draw() {
  gl_push_matrix();
  draw_bar();
  gl_pop_matrix();
}

bool ktv_slider::imgui_draw(const std::string& label, const ImVec2& size) { return imgui_slider(label, size, false); }

bool ktv_slider::imgui_slider(const std::string& label, const ImVec2& size, bool level_style) {
  // Taken before the widget is submitted, because ImGui then moves the cursor on and the connector
  // belongs at this item's corner.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  float v = getValue();
  // Width and height fall back separately: a size of (60, 0) gives 60 by 100.
  const ImVec2 frame(size.x > 0 ? size.x : 20, size.y > 0 ? size.y : 100);
  bool changed = imgui_widget_slider(label.c_str(), frame, &v, 0.0f, 1.0f, "", 0, level_style);
  if (changed) setValue(v);
  // A widget dragged here (an IO map key) is dropped on the slider.
  if (ImGui::GetDragDropPayload()) imgui_drag_drop(nullptr, 0, true);
  show_status_on_hover();
  // Tested after the slider's own change was applied, so the default wins over the value that the
  // same click set. IsItemActive refers to the last submitted item, so no other item may be
  // submitted in between.
  if (ImGui::IsItemActive() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    reset_to_default();
    changed = true;
  }
  draw_route_connector(at.x + 4, at.y + 4);
  return changed;
}

void ktv_slider::save_xml(TiXmlNode* parent_node) {
  save_widget_element(*this, parent_node, "Slider", [&](TiXmlElement& e) { xml_attr_write_double(e, "value", value); });
}

// A missing or non-finite value keeps the current one, and the range is taken just when both of
// its ends are readable. The value goes through setValue, so loading also notifies the parent.
void ktv_slider::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  double v = 0;
  if (xml_attr_read_double(*element, "value", v) && std::isfinite(v)) setValue(static_cast<float>(v));
  double lo = 0, hi = 0;
  if (xml_attr_read_double(*element, "loval", lo) && xml_attr_read_double(*element, "hival", hi) && std::isfinite(lo) &&
      std::isfinite(hi)) {
    set_value_range(lo, hi);
  }
  load_inner_widget(*this, element, load_tag);
}

// ---- ktv_audioslider ----

ktv_audioslider::ktv_audioslider() { keep_unclamped = false; }

// The meter exists in the vertical form alone; a horizontal fader is drawn as a plain slider.
void ktv_audioslider::draw() {
  if (horizontal) {
    ktv_slider::draw();
    return;
  }
  gl_push_matrix();
  gl_set_color(0, 0, 0, 0);
  ktv_widget::draw();
  in_front();
  meter_bands(bbox, 0.4f);
  in_front();
  // The whole meter is drawn dim first, then again at full strength but clipped to the level.
  // Clipping keeps each colour at its fixed height; a shorter quad would squeeze all three bands
  // into it. A level of 0.5 on 200 pixels lights the lower 100, up to the middle of the yellow
  // band.
  const std::array<float, 4> scissor = glstate_get_scissor();
  const bool scissor_was_on = gl_is_enabled(GL_SCISSOR_TEST);
  const float lit = static_cast<float>(std::clamp(level, 0.0, 1.0)) * screen_rect.height();
  gl_set_scissor({screen_rect.x1, screen_rect.y1, screen_rect.width(), lit});
  gl_enable_scissor();
  meter_bands(bbox, 1.0f);
  // The rectangle and the enable flag are separate GL state, so both are put back for the widgets
  // drawn next.
  gl_set_scissor(scissor);
  if (!scissor_was_on) gl_disable_scissor();
  in_front();
  gl_set_color(1, 1, 1, 0.3f);
  // The fader value is a translucent column over the left half, which leaves the meter readable
  // beside and beneath it.
  t_bbox(bbox.x1, bbox.y1, bbox.x1 + 0.5f * bbox.width(), bbox.y1 + bbox.height() * getValue()).draw_filled();
  gl_pop_matrix();
}

bool ktv_audioslider::imgui_draw(const std::string& label, const ImVec2& size) {
  float v = getValue();
  // Here the default size replaces the given one as a whole unless both sides are positive. The
  // peak is passed by address and lives in the slider, so it lasts from frame to frame.
  bool changed = imgui_level_slider(label.c_str(), size.x > 0 && size.y > 0 ? size : ImVec2(20, 100), &v,
                                    static_cast<float>(level), &peak, 0, 1);
  if (changed) setValue(v);
  show_status_on_hover();
  if (ImGui::IsItemActive() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    reset_to_default();
    changed = true;
  }
  return changed;
}

// ---- ktv_slider_ext ----

ktv_slider_ext::ktv_slider_ext() {
  horizontal = true;
  border_sides = 2;
  // Mode 0 makes the field a plain number. It reads and writes this slider's scaled value
  // directly, so the two need no further synchronising. The field accepts the slider because its
  // type is WIDGET_TYPE_SLIDER.
  spin.set_target(ktv_wptr<ktv_widget>(this), 0, 1.0f);
  bbox = {0, 0, 7.5f, 1};
  label_rect = {0, 0, 7.5f, 1};
  spin.set_bbox_x2(5);
}

void ktv_slider_ext::link(ktv_slider_ext* other) {
  if (!other) return;
  other->spin.shift_tab_field = &spin;
  // Linking each slider to the next builds a chain. The last one has no tab_field, and Tab there
  // goes back to the first field of the chain.
  spin.tab_field = &other->spin;
}

// Divides the total width: 20 gives 7.5 for the label, 7.5 for the bar and 5 for the field. The
// bar's height is reset to 1, so set_bbox_y2 has to be called after this and not before.
void ktv_slider_ext::set_bbox_x2(float x) {
  bbox.y2 = 1;
  label_rect.x2 = 0.375f * x;
  bbox.x2 = 0.375f * x;
  spin.set_bbox_x2(0.25f * x);
}

void ktv_slider_ext::set_bbox_y2(float y) {
  bbox.y2 = y;
  spin.set_bbox_y2(y);
}

float ktv_slider_ext::get_bbox_width() const { return label_rect.width() + bbox.width() + spin.get_bbox_width(); }

void ktv_slider_ext::draw() {
  gl_push_matrix();
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  label_rect.draw_filled();
  ktv_widget::draw();  // the label's place
  if (g_glfont && !label.empty()) {
    const std::array<float, 4> scissor = glstate_get_scissor();
    const bool scissor_was_on = gl_is_enabled(GL_SCISSOR_TEST);
    scissor_to_visible_rect();
    gl_set_color(1, 1, 1, 1);
    g_glfont->draw_text_in_rect(label.utf8_string(), font_size_for(screen_rect.height()), screen_rect,
                                t_text_align::left);
    gl_set_scissor(scissor);
    if (!scissor_was_on) gl_disable_scissor();
  }
  // Each part draws from its own origin, so the modelview moves right by the width of the part
  // just drawn.
  gl_translate(label_rect.width(), 0, 0);
  draw_bar();
  gl_translate(bbox.width(), 0, 0);
  spin.draw();
  gl_pop_matrix();
}

bool ktv_slider_ext::imgui_draw(const std::string& id, const ImVec2&) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  float v = get_scaled_value();
  const auto [lo, hi] = get_value_range();
  // ImGui shows the text before "##" and builds the item's identity from the whole string, so
  // sliders with equal labels stay distinct through the id. The edit runs in scaled units, not in
  // 0 to 1.
  bool changed = imgui_slider_float((label.utf8_string() + "##" + id).c_str(), &v, static_cast<float>(lo),
                                    static_cast<float>(hi), "%.3f", 0);
  if (changed) set_scaled_value(v, true);
  if (ImGui::GetDragDropPayload()) imgui_drag_drop(nullptr, 0, true);
  show_status_on_hover();
  if (ImGui::IsItemActive() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    reset_to_default();
    changed = true;
  }
  draw_route_connector(at.x + 4, at.y + 4);
  return changed;
}

// ---- ktv_scrollbar ----

t_scrollbar_layout scrollbar_layout(float length, float scale, float thumb_size, float v) {
  // The thumb's start covers just the track the thumb leaves free, so at v = 1 its end meets the
  // far arrow. Length 300, scale 1 and thumb 0.25 give arrows of 32, a track of 236 and a thumb of
  // 59; v = 0.5 starts it at 120.5, and v = 1 at 209, ending at 268.
  t_scrollbar_layout l;
  l.arrow = length > 150 ? 32 * scale : 0;
  const float track = length - 2 * l.arrow;
  l.thumb_length = track * thumb_size;
  l.thumb_start = l.arrow + track * v * (1 - thumb_size);
  return l;
}

ktv_scrollbar::ktv_scrollbar() = default;

// The thumb is the visible share, but at least a tenth so that it can still be grabbed: 20 of 400
// lines gives 0.1, not 0.05. Counts of zero or less keep the previous size.
void ktv_scrollbar::set_thumb_size(int visible, int total) {
  if (visible <= 0 || total <= 0) return;
  thumb_size = std::clamp(static_cast<float>(visible) / static_cast<float>(total), 0.1f, 1.0f);
}

float ktv_scrollbar::length_pixels() const { return horizontal ? screen_rect.width() : screen_rect.height(); }

// Replaces the slider's absolute positioning: a press records where value and pointer stood, and
// each drag step is measured from there, so the thumb does not jump to the pointer.
void ktv_scrollbar::follow_pointer(const t_pointer_event& event) {
  switch (event.code) {
    case POINTER_MOVE:
      dragging = false;
      break;
    case POINTER_DRAG: {
      dragging = true;
      const t_scrollbar_layout l = scrollbar_layout(length_pixels(), main_window_scale_factor(), thumb_size, 0);
      // The pixels the thumb can move, matching scrollbar_layout. With length 300, scale 1 and
      // thumb 0.25 it is 177, so dragging 59 pixels adds a third. The layout is asked for value 0
      // since just its arrow length is used.
      const float travel = (1 - thumb_size) * (length_pixels() - 2 * l.arrow);
      const double moved = horizontal ? event.x - press_x : event.y - press_y;
      // A thumb that fills the track has no travel; the value from the press is kept instead of
      // dividing by zero.
      setValue(std::fabs(travel) <= 1e-6f ? press_value : static_cast<float>(press_value + moved / travel));
      break;
    }
    case POINTER_PRESS:
      press_value = getValue();
      press_x = event.x;
      press_y = event.y;
      break;
    default:
      break;
  }
}

void ktv_scrollbar::wheel_over(int rotation) {
  if (rotation == 0 || get_hover_frames() == 0) return;
  // The step shrinks as the thumb grows: 0.075 for a thumb of 0.25, and 0 when everything is
  // visible.
  float step = (1 - thumb_size) * 0.1f;
  if (is_mouse_wheel_reversed()) step = -step;
  setValue(rotation > 0 ? getValue() + step : getValue() - step);
}

t_eventreceiver_event_result ktv_scrollbar::handle_event(wxMouseEvent event) {
  if (event.GetEventType() != wxEVT_MOUSEWHEEL) return EVENT_PASSED_ON;
  wheel_over(event.GetWheelRotation());
  return EVENT_CONSUMED;
}

void ktv_scrollbar::draw() {
  const float s = main_window_scale_factor();
  gl_push_matrix();
  gl_set_color(1, 1, 1, 0.8f);
  ktv_widget::draw();
  const float length = length_pixels();
  const t_scrollbar_layout l = scrollbar_layout(length, s, thumb_size, getValue());
  const float thick = 17 * s;
  // Pixel rectangles along the bar, from its start.
  auto fill_pixels = [&](float from, float size, auto&& draw_cell) {
    gl_push_matrix();
    if (horizontal) {
      gl_fit_content_to_rect(from, 0, size, thick, t_bbox(0, 0, 1, 1));
    } else {
      gl_translate(0, bbox.y1, 0);
      gl_fit_content_to_rect(0, from, thick, size, t_bbox(0, 0, 1, 1));
    }
    draw_cell();
    gl_pop_matrix();
  };
  in_front();
  // Without a skin the arrows are left out, but the layout still reserves their space, so the
  // thumb stays where pointer dragging expects it.
  if (l.arrow > 0 && g_skin) {
    fill_pixels(0, l.arrow, [&] { horizontal ? g_skin->draw_scrollbar_left() : g_skin->draw_scrollbar_bottom(); });
    fill_pixels(length - l.arrow, l.arrow,
                [&] { horizontal ? g_skin->draw_scrollbar_right() : g_skin->draw_scrollbar_top(); });
  }
  in_front();
  gl_set_color(0, 0, 0, dragging ? 0.5f : 0.3f);
  fill_pixels(l.thumb_start, l.thumb_length, [] { t_bbox(0, 0, 1, 1).draw_filled(); });
  gl_pop_matrix();
}

// ---- ktv_slider_ui_zoom ----

ktv_slider_ui_zoom::ktv_slider_ui_zoom() : reset_button(443, 512, 64, 119, false) {
  horizontal = true;
  border_sides = 2;
  bbox = {0, 0, 1, 0.75f};
  default_value = 0.5f;
  set_name(wxGetTranslation("User Interface Zoom Slider").utf8_string());
  // Index 0 is what on_child_event looks for to recognise this button's click.
  reset_button.set_parent(ktv_wptr<ktv_widget>(this), 0);
  reset_button.set_name(get_name());
}

void ktv_slider_ui_zoom::on_child_event(const t_widget_event& event) {
  if (event.child() == 0 && button_event_is_click(event.kind)) setValue(default_value);
}

float ktv_slider_ui_zoom::get_bbox_width() const {
  const float w = screen_rect.width(), h = screen_rect.height();
  if (w == 0) return bbox.width();  // not drawn yet
  // Adds room for a square button as high as the bar plus 2 pixels, converted into bbox units: a
  // bbox width of 10 drawn 200 by 18 pixels gives 10 / 200 * 220 = 11.
  return bbox.width() / w * (w + h + 2);
}

void ktv_slider_ui_zoom::draw() {
  gl_push_matrix();
  ktv_slider::draw();
  gl_pop_matrix();
}

bool ktv_slider_ui_zoom::imgui_draw_reset_button(float side) {
  // A momentary button, drawn lit: its click turns it off, which reports the click (BUTTON_CLICKED)
  // to the slider, as a release on the drawn widget does, and the slider takes its default.
  reset_button.value = 1.0f;
  const bool clicked = reset_button.imgui_draw("##" + get_name() + " reset", ImVec2(side, side));
  // Lit again whatever the click left behind, so the next click is once more a switch-off.
  reset_button.value = 1.0f;
  return clicked;
}
