/*
 * Moves handles from pointer events, program calls, an ImGui window and IO receivers. The drags
 * share one path: start_move records start positions, move_by_units sets start plus the total
 * delta, and end_move stores the undo steps. Pointer drags rely on an earlier draw, because the
 * conversion from pixels to units uses the screen rectangle and the pixel scale of the last
 * drawing. The selection is one global set of raw pointers, from which a pivot removes itself when
 * it is destroyed.
 */
#include "controls/ktv_pivot.h"

#include "widgets/ktv_ioreceiver_widget.h"

#include "core/ktv_globals.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glstate.h"
#include "widgets/ktv_widget_input.h"

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <vector>

t_pivot_selection g_pivot_selection;

namespace {

// IO values reach a coordinate once they pause this long.
constexpr int32_t kReceiverDelayMs = 10;

bool inside_main_canvas(int px, int py) {
  return px >= 0 && py >= 0 && px <= g_canvas_width.load() && py <= g_canvas_height.load();
}

// Pixels per position unit along one axis of the last draw; 0 when the pivot has not been drawn.
double units_per_pixel(float s1, float s2, float b1, float b2, float scale, double pixel_scale) {
  const double pixels = static_cast<double>(s2) - s1;
  const double units = (static_cast<double>(b2) - b1) * scale;
  // Without an extent on screen or in units there is nothing to convert; the factor 0 then keeps
  // the pivot in place on this axis.
  if (pixels == 0 || units == 0) return 0;
  // The result is position units per pixel. A box of 1 unit at scale 1, shrunk by a pixel scale of
  // 0.1 and drawn 20 pixels wide, gives 0.1 / (20 / 1) = 0.005, so a drag of 10 pixels moves the
  // pivot by 0.05.
  return pixel_scale / (pixels / units);
}

void set_selection_colour(bool selected) {
  if (selected)
    gl_set_color(1.0f, 1.0f, 0.0f, 1.0f);
  else
    gl_set_color(0.75f, 0.75f, 0.75f, 1.0f);
}

}  // namespace

// (3, -5) becomes (0, -5), and the tie (4, 4) becomes (0, 4).
std::pair<double, double> pivot_dominant_axis(double dx, double dy) {
  if (std::fabs(dx) > std::fabs(dy)) return {dx, 0.0};
  return {0.0, dy};
}

ktv_pivot::ktv_pivot(bool alone) : moves_alone(alone) {
  x_receiver = std::make_unique<ktv_ioreceiver_widget>(kReceiverDelayMs);
  y_receiver = std::make_unique<ktv_ioreceiver_widget>(kReceiverDelayMs);
  // The index given here comes back in the receiver's events, and on_child_event picks the
  // coordinate by it.
  x_receiver->set_parent(ktv_wptr<ktv_widget>(this), PIVOT_RECEIVER_X);
  y_receiver->set_parent(ktv_wptr<ktv_widget>(this), PIVOT_RECEIVER_Y);
  add_child("xposition", x_receiver.get());
  add_child("yposition", y_receiver.get());
}

ktv_pivot::~ktv_pivot() {
  // The selection holds raw pointers, and move_selected tells a destroyed pivot by its absence
  // from the set, so leaving it here is essential.
  g_pivot_selection.erase(this);
  x_receiver.reset();
  y_receiver.reset();
}

// ---- history ----

std::shared_ptr<void> ktv_pivot::get_state() { return std::make_shared<t_pivot_state>(t_pivot_state{x, y}); }

// A null state leaves the position alone, but the parent is still notified.
void ktv_pivot::set_state(std::shared_ptr<void> state) {
  if (state) {
    const auto& s = *static_cast<const t_pivot_state*>(state.get());
    x = static_cast<float>(s.x);
    y = static_cast<float>(s.y);
  }
  notify_owner_primary();
}

void ktv_pivot::send_to_parent(t_widget_event_kind kind) const {
  if (!parent) return;
  t_widget_event e;
  e.index = static_cast<float>(parent_index);
  e.value = getValue();
  e.kind = kind;
  parent->on_child_event(e);
}

void ktv_pivot::notify_owner_primary(int32_t) { send_to_parent(t_widget_event_kind::PIVOT_MOVED); }
void ktv_pivot::notify_owner_secondary(int32_t) { send_to_parent(t_widget_event_kind::PIVOT_MOVING); }

void ktv_pivot::undo() { ktv_undoable::undo(); }
void ktv_pivot::redo() { ktv_undoable::redo(); }

// Records the step without notifying the parent; a caller that needs the owner to react has to do
// that itself.
void ktv_pivot::move_to(float ax, float ay) {
  set_xy(ax, ay);
  store_undo_step(UNDO_MODE_UNGROUPED);
}

// ---- selection ----

bool ktv_pivot::is_selected() const { return g_pivot_selection.count(const_cast<ktv_pivot*>(this)) != 0; }

void ktv_pivot::set_selected(bool on) {
  if (on)
    g_pivot_selection.insert(this);
  else
    g_pivot_selection.erase(this);
}

void ktv_pivot::clear_selection() { g_pivot_selection.clear(); }

void ktv_pivot::set_selection(const t_pivot_selection& selection) {
  if (&selection == &g_pivot_selection) return;
  g_pivot_selection = selection;
}

void ktv_pivot::record_move_start() {
  for (ktv_pivot* p : g_pivot_selection) {
    p->start_x = p->x;
    p->start_y = p->y;
  }
}

// dx and dy are the total offset since record_move_start, not a step since the last call. Clamping
// therefore loses nothing: from a start of 0.9, an offset of 0.3 stops at 1, and pulling back to
// 0.05 gives 0.95.
void ktv_pivot::move_selected(double dx, double dy, bool final) {
  // A copy: an owner reacting to the notification may change the selection.
  const std::vector<ktv_pivot*> selected(g_pivot_selection.begin(), g_pivot_selection.end());
  for (ktv_pivot* p : selected) {
    if (!g_pivot_selection.count(p)) continue;  // left the selection (destroyed) meanwhile
    p->x = static_cast<float>(dx + p->start_x);
    p->y = static_cast<float>(dy + p->start_y);
    if (p->clamp_to_unit) {
      p->x = std::clamp(p->x, 0.0f, 1.0f);
      p->y = std::clamp(p->y, 0.0f, 1.0f);
    }
    if (final) {
      // The step is stored before the owner is told, so whatever the owner does in response comes
      // after it in the history.
      p->store_undo_step(UNDO_MODE_NORMAL);
      p->notify_owner_primary();
    } else {
      p->notify_owner_secondary();
    }
  }
}

void ktv_pivot::start_move() {
  if (moves_alone) {
    start_x = x;
    start_y = y;
    return;
  }
  // With Control held the selection stays as it is here, and an unselected pivot does not join it.
  // Without Control, pressing an already selected pivot keeps the whole group, so that the group
  // can be dragged.
  if (!widget_control_down()) {
    if (!is_selected()) clear_selection();
    g_pivot_selection.insert(this);
  }
  record_move_start();
}

void ktv_pivot::move_by_units(double ux, double uy) {
  if (moves_alone) {
    x = static_cast<float>(start_x + ux);
    y = static_cast<float>(start_y + uy);
  } else {
    move_selected(ux, uy, false);
  }
}

void ktv_pivot::begin_drag(const std::pair<float, float>& at) {
  press_x = at.first;
  press_y = at.second;
  start_move();
}

// delta is the whole distance since begin_drag, because move_by_units adds it to the start
// position. An axis with 0 pixels per unit does not move; 30 pixels at 200 per unit move the pivot
// by 0.15.
void ktv_pivot::drag_by(const std::pair<float, float>& delta, const std::pair<float, float>& pixels_per_unit) {
  double dx = delta.first, dy = delta.second;
  if (widget_control_down()) std::tie(dx, dy) = pivot_dominant_axis(dx, dy);
  const double ux = pixels_per_unit.first != 0 ? dx / pixels_per_unit.first : 0;
  const double uy = pixels_per_unit.second != 0 ? dy / pixels_per_unit.second : 0;
  move_by_units(ux, uy);
}

void ktv_pivot::end_move() {
  if (!is_selected()) return;
  // Works on a copy, like move_selected, so the loop does not depend on the set staying unchanged
  // while steps are stored.
  const std::vector<ktv_pivot*> selected(g_pivot_selection.begin(), g_pivot_selection.end());
  for (ktv_pivot* p : selected) p->store_undo_step(UNDO_MODE_NORMAL);
}

// The press point becomes the centre of the handle. With the centre at 100 and a press at 104, a
// drag to 110 then counts as 10 pixels instead of 6. Zeroing the grab offset keeps a second call
// from shifting the point again.
void ktv_pivot::center_grab() {
  press_x -= grab_dx;
  press_y -= grab_dy;
  grab_dx = grab_dy = 0;
}

// ---- input ----

void ktv_pivot::on_mouse(const t_pointer_event& event) {
  // The button part reports the event first, so at that moment the parent still sees the position
  // from before this drag step.
  ktv_button::on_mouse(event);

  switch (event.code) {
    case POINTER_PRESS:
    case POINTER_RIGHT_PRESS: {
      press_x = event.x;
      press_y = event.y;
      const auto [cx, cy] = screen_rect.center();
      grab_dx = event.x - cx;
      grab_dy = event.y - cy;
      start_move();
      break;
    }
    case POINTER_RELEASE:
      end_move();
      break;
    case POINTER_DRAG: {
      // Outside the canvas the pivot waits at its last position. The press point is kept, so the
      // next event inside applies the full distance again.
      if (drag_blocked || !inside_main_canvas(event.x, event.y)) return;
      double dx = event.x - press_x, dy = event.y - press_y;
      if (widget_control_down()) std::tie(dx, dy) = pivot_dominant_axis(dx, dy);
      const t_bbox& s = screen_rect;
      const double ux = dx * units_per_pixel(s.x1, s.x2, bbox.x1, bbox.x2, scale, pixel_scale_x);
      const double uy = dy * units_per_pixel(s.y1, s.y2, bbox.y1, bbox.y2, scale, pixel_scale_y);
      move_by_units(ux, uy);
      break;
    }
    default:
      break;
  }
}

void ktv_pivot::on_child_event(const t_widget_event& event) {
  if (event.kind != t_widget_event_kind::VALUE_CHANGED) return;
  // Only the coordinate of the reporting receiver changes, and no undo step is stored. A changed
  // value from another child moves nothing but still notifies the parent.
  const int32_t index = event.child();
  if (index == PIVOT_RECEIVER_X) x = event.value;
  if (index == PIVOT_RECEIVER_Y) y = event.value;
  notify_owner_primary();
}

// ---- drawing ----

void ktv_pivot::apply_transform() {
  gl_translate(x, y, 0);
  gl_scale(scale, scale, 1);
}

// Without its own matrix the translation and scale stay on the current one, so the caller can go
// on drawing in the pivot's space.
void ktv_pivot::draw_transformed(bool own_matrix) {
  if (own_matrix) gl_push_matrix();
  gl_translate(x, y, z);
  gl_scale(scale, scale, 1);
  // This box is not fitted to pixels, so the factor left by an earlier draw_handle must not enter
  // the next drag.
  pixel_scale_x = pixel_scale_y = 1;
  ktv_widget::draw();
  if (own_matrix) gl_pop_matrix();
}

void ktv_pivot::draw_handle(float width_px, float height_px, bool outline) {
  gl_push_matrix();
  gl_translate(x, y, z);
  gl_scale(scale, scale, 1);
  if (!moves_alone) set_selection_colour(is_selected());
  // Elements 0 and 5 are the x and y scale. Read before and after scale_to_pixels, their ratio
  // tells how much the box was shrunk: from 200 to 20 gives 0.1. The pivot's own scale is already
  // in both readings, which is why units_per_pixel multiplies by it separately.
  const double m0x = gl_top_matrix(GL_MODELVIEW_MATRIX)[0], m0y = gl_top_matrix(GL_MODELVIEW_MATRIX)[5];
  const double f = main_window_scale_factor();
  scale_to_pixels(width_px * f, height_px * f);
  const double m1x = gl_top_matrix(GL_MODELVIEW_MATRIX)[0], m1y = gl_top_matrix(GL_MODELVIEW_MATRIX)[5];
  pixel_scale_x = m0x != 0 ? m1x / m0x : 1;
  pixel_scale_y = m0y != 0 ? m1y / m0y : 1;
  gl_disable(GL_TEXTURE_2D);
  gl_disable(GL_TEXTURE_RECTANGLE);
  ktv_widget::draw();
  if (outline) {
    gl_set_color(0.75f, 0.75f, 0.75f, 1.0f);
    ktv_widget::draw_outline();
  }
  gl_pop_matrix();
}

bool ktv_pivot::draw_imgui_handle(const std::string& window_name, bool bring_to_front, float size_px, float zoom) {
  // Leaves before anything is pushed or begun, so no ImGui call is left unpaired.
  if (!ImGui::GetCurrentContext() || zoom == 0) return imgui_dragging;
  const ImVec2 content = ImGui::GetWindowContentRegionMax();
  const ImVec2 origin = ImGui::GetWindowPos();
  const float px = content.x / zoom, py = content.y / zoom;

  const t_gl_color current = gl_get_color();
  ImVec4 c(current.r, current.g, current.b, current.a);
  if (!moves_alone) c = is_selected() ? ImVec4(1, 1, 0, 1) : ImVec4(0.75f, 0.75f, 0.75f, 1);

  // Pivot y grows upward, ImGui y downward. In a content area of 200 by 100 at origin 0 and zoom
  // 1, a 10 pixel handle at (0.5, 0.25) goes to (95, 70). During a drag ImGui moves the window
  // itself, and a forced position would work against that.
  if (!imgui_dragging)
    ImGui::SetNextWindowPos(ImVec2(origin.x + x * px - size_px / 2, origin.y + content.y - y * py - size_px / 2),
                            ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(size_px, size_px), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, c);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin(window_name.c_str(), nullptr, flags)) {
    if (bring_to_front) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    imgui_hovered = ImGui::IsWindowHovered();
    // ImGui makes the window's MoveId the active item while the mouse holds the window to move it.
    const bool held = ImGui::GetActiveID() == ImGui::GetCurrentWindow()->MoveId;
    if (held) {
      if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        if (!imgui_dragging) {
          const ImVec2 mouse = ImGui::GetMousePos();
          press_x = mouse.x;
          press_y = g_canvas_height.load() - mouse.y;
          start_move();
          imgui_dragging = true;
        }
        // The threshold 0 gives the full distance since the click, which is what move_by_units
        // expects; y is negated because the pivot's axis points up.
        const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
        double dx = d.x, dy = -d.y;
        if (widget_control_down()) std::tie(dx, dy) = pivot_dominant_axis(dx, dy);
        move_by_units(px != 0 ? dx / px : 0, py != 0 ? dy / py : 0);
        send_to_parent(t_widget_event_kind::POINTER_DRAG);
      }
    } else if (imgui_dragging) {
      end_move();
      imgui_dragging = false;
    }
  }
  // End is required even when Begin returned false, and the style colour pushed above must be
  // popped as well.
  ImGui::End();
  ImGui::PopStyleColor();
  return imgui_dragging;
}

// ---- XML ----

void ktv_pivot::save_xml(TiXmlNode* parent_node) {
  if (!parent_node) return;
  TiXmlElement element("Pivot");
  xml_attr_write_double(element, "scale", scale);
  xml_attr_write_double(element, "transX", x);
  xml_attr_write_double(element, "transY", y);
  xml_attr_write_double(element, "transZ", z);
  ktv_button::save_xml(&element);
  parent_node->InsertEndChild(element);
}

void ktv_pivot::load_xml(const TiXmlElement* element, uint32_t tag) {
  if (!element) return;
  // A coordinate that is missing or holds no finite number reads as 0.
  auto coordinate = [&](const char* attribute) {
    double v = 0;
    if (!xml_attr_read_double(*element, attribute, v) || !std::isfinite(v)) return 0.0f;
    return static_cast<float>(v);
  };
  x = coordinate("transX");
  y = coordinate("transY");
  z = coordinate("transZ");
  // Unlike the coordinates, a missing or unusable scale keeps the current value.
  double s = 0;
  if (element->Attribute("scale") && xml_attr_read_double(*element, "scale", s) && std::isfinite(s))
    scale = static_cast<float>(s);
  if (const TiXmlElement* button = element->FirstChildElement("Button")) ktv_button::load_xml(button, tag);
  // The first load gives the history a base state to which later moves can be undone; loading
  // again adds none.
  if (undo_state_count() == 0) store_undo_step(UNDO_MODE_UNGROUPED);
  notify_owner_primary();
}
