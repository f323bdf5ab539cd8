// Pointer input of the widget base: picking, hover tracking and the base gestures of on_mouse
// (press and release, edge resizing, the show-wire toggle).

#include "widgets/ktv_widget_input.h"

#include "core/ktv_globals.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/window.h>

#include <algorithm>

static constexpr ktv_logger logger{"widgets"};

bool g_transform_link_enabled = true;

namespace {

std::vector<t_widget_pick_entry> g_widget_pick_list;
// Weak, so a widget destroyed while hovered reads as empty and gets no POINTER_LEFT.
ktv_wptr<ktv_widget> g_hover_previous;
int g_requested_cursor = wxCURSOR_ARROW;

// The main window's cursor; only where a GUI application with a top window runs.
void set_main_window_cursor(wxStockCursor cursor) {
  // Recorded before the application check, so widget_requested_cursor reports the request even
  // where no window exists.
  g_requested_cursor = cursor;
  auto* app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
  if (!app) return;
  if (wxWindow* top = app->GetTopWindow()) top->SetCursor(wxCursor(cursor));
}

void notify_parent(const ktv_widget& w, t_widget_event_kind kind) {
  if (!w.parent) return;
  t_widget_event event;
  event.index = static_cast<float>(w.parent_index);
  event.kind = kind;
  w.parent->on_child_event(event);
}

// The low four option bits say which edges may be resized, the high four which are armed for the
// current gesture.
constexpr unsigned long kResizableBits = 0x0f;
constexpr unsigned long kArmedBits = 0xf0;

}  // namespace

int widget_requested_cursor() { return g_requested_cursor; }
void widget_set_main_window_cursor(int stock_cursor) {
  set_main_window_cursor(static_cast<wxStockCursor>(stock_cursor));
}

// ---- pick list ----

const std::vector<t_widget_pick_entry>& widget_pick_list() { return g_widget_pick_list; }
void widget_pick_list_add(const t_widget_pick_entry& entry) { g_widget_pick_list.push_back(entry); }
void widget_pick_list_clear() { g_widget_pick_list.clear(); }
void widget_pick_list_reserve(size_t count) { g_widget_pick_list.reserve(count); }

// kept points into the pick list, so is_input_enabled must not add entries while this runs. The
// stable sort keeps drawing order at equal depth: ids 1, 2, 3 at depths 0.5, 0.2, 0.5 come out as
// 2, 1, 3.
std::deque<uint32_t> widget_pick_at(const t_pointer_event& event) {
  std::vector<const t_widget_pick_entry*> kept;
  for (const t_widget_pick_entry& e : g_widget_pick_list) {
    if (!e.rect.contains_point(event.x, event.y) || !g_widgetregistry) continue;
    const ktv_wptr<ktv_widget> w = g_widgetregistry->get_widget(e.id);
    if (w && w->is_input_enabled(event)) kept.push_back(&e);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->depth < b->depth; });
  std::deque<uint32_t> ids;
  for (const auto* e : kept) ids.push_back(e->id);
  return ids;
}

// The result has the length and order of ids; an unknown id leaves an empty pointer in its place,
// so callers must test the elements.
std::vector<ktv_wptr<ktv_widget>> widget_pick_list_widgets(const std::deque<uint32_t>& ids) {
  std::vector<ktv_wptr<ktv_widget>> widgets;
  widgets.reserve(ids.size());
  for (uint32_t id : ids)
    widgets.push_back(g_widgetregistry ? g_widgetregistry->get_widget(id) : ktv_wptr<ktv_widget>());
  return widgets;
}

std::vector<ktv_wptr<ktv_widget>> widget_pick_widgets_at(int x, int y) {
  t_pointer_event event;
  event.x = x;
  event.y = y;
  return widget_pick_list_widgets(widget_pick_at(event));
}

void widget_hover_track(const ktv_wptr<ktv_widget>& widget) {
  if (!g_hover_previous) {
    g_hover_previous = widget;
    return;
  }
  if (!g_hover_previous->is_other_widget(widget)) return;
  const ktv_wptr<ktv_widget> left = g_hover_previous;
  // Replaced before the handler runs, so the new state holds even if the handler throws or causes
  // another hover change. The copy in left keeps the receiver reachable.
  g_hover_previous = widget;
  t_pointer_event event;
  event.code = POINTER_LEFT;
  try {
    left->on_mouse(event);
  } catch (...) {
    // As in every pointer delivery: a failing widget loses only its own event.
    logger.caught("telling a widget the pointer left");
  }
}

// ---- the widget's pointer operations ----

bool ktv_widget::is_pointer_near() const {
  const auto [px, py] = mouse_position_gl_pixels();
  t_bbox near = screen_rect;
  near.outset(20);
  return near.contains_point(px, py);
}

// Tests this widget's rectangle but not what lies above it, so a covered widget counts as hovered
// too. hover_start is shared with get_drop_hover_frames, and either method resets it when its own
// test fails.
uint32_t ktv_widget::get_hover_frames() {
  const auto [px, py] = mouse_position_gl_pixels();
  t_pointer_event event;
  event.x = px;
  event.y = py;
  if (screen_rect.contains_point(px, py) && is_input_enabled(event)) {
    const auto now = static_cast<uint32_t>(frame_clock_millis());
    if (hover_start == 0) hover_start = now - 1;
    return std::max<uint32_t>(now - hover_start, 1);
  }
  hover_start = 0;
  return 0;
}

bool ktv_widget::is_topmost_under_pointer() const {
  const auto [px, py] = mouse_position_gl_pixels();
  t_pointer_event event;
  event.x = px;
  event.y = py;
  const std::deque<uint32_t> ids = widget_pick_at(event);
  return !ids.empty() && ids.front() == id;
}

// Chooses the edges a following drag will move and stores the pixel-to-layout mapping that
// on_mouse applies. It must therefore have run on a move before a drag can resize.
void ktv_widget::arm_resize_edges(const t_pointer_event& e) {
  if ((option_bits.to_ulong() & kResizableBits) == 0) return;
  if (e.code == POINTER_LEFT) {
    // Only the cursor is reset. The armed bits stay, so a resize continues when the pointer runs
    // off the widget during the drag.
    set_main_window_cursor(wxCURSOR_ARROW);
    return;
  }
  const double w = screen_rect.width(), h = screen_rect.height();
  // The grab strip is 20 pixels, or the whole side of a smaller widget. Where both strips cover
  // the pointer, x2 and y2 win because they are tested first.
  const double nx = std::min(w, 20.0), ny = std::min(h, 20.0);
  resize_scale_x = bbox.width() / w;
  resize_scale_y = bbox.height() / h;
  bool x1 = false, x2 = false, y1 = false, y2 = false;
  if (option_bits[OPTION_RESIZE_X2] && screen_rect.x2 - e.x < nx) {
    x2 = true;
    // The offset keeps the edge from jumping to the pointer. With x2 = 10, a scale of 0.05 and a
    // grab at pixel 190 it is 0.5; dragging to pixel 210 gives 10.5 + 0.5 = 11.
    resize_offset_x = bbox.x2 - e.x * resize_scale_x;
  } else if (option_bits[OPTION_RESIZE_X1] && e.x - screen_rect.x1 < nx) {
    x1 = true;
    resize_offset_x = bbox.x1 - e.x * resize_scale_x;
  }
  if (option_bits[OPTION_RESIZE_Y2] && screen_rect.y2 - e.y < ny) {
    y2 = true;
    resize_offset_y = bbox.y2 - e.y * resize_scale_y;
  } else if (option_bits[OPTION_RESIZE_Y1] && e.y - screen_rect.y1 < ny) {
    y1 = true;
    resize_offset_y = bbox.y1 - e.y * resize_scale_y;
  }
  // y grows upwards in window pixels, so y2 is the upper edge.
  const bool x_armed = x1 || x2, y_armed = y1 || y2;
  if (x_armed && y_armed) {
    set_main_window_cursor((x1 && y2) || (x2 && y1) ? wxCURSOR_SIZENWSE : wxCURSOR_SIZENESW);
  } else if (y_armed) {
    set_main_window_cursor(wxCURSOR_SIZENS);
  } else if (x_armed) {
    set_main_window_cursor(wxCURSOR_SIZEWE);
  } else {
    set_main_window_cursor(wxCURSOR_ARROW);
  }
  // All four bits are rewritten on each move, so an edge is disarmed once the pointer leaves its
  // strip.
  option_bits[OPTION_ARMED_X1] = x1;
  option_bits[OPTION_ARMED_X2] = x2;
  option_bits[OPTION_ARMED_Y2] = y2;
  option_bits[OPTION_ARMED_Y1] = y1;
  if (x_armed || y_armed) notify_parent(*this, t_widget_event_kind::EDGE_ARMED);
}

void ktv_widget::on_mouse(const t_pointer_event& e) {
  const unsigned long bits = option_bits.to_ulong();
  switch (e.code) {
    case POINTER_MOVE:
      arm_resize_edges(e);
      if (g_status_panel) g_status_panel->set_status_text(get_name());
      break;
    case POINTER_DRAG:
      if ((bits & kResizableBits) && (bits & kArmedBits)) {
        // Works on a copy so that set_layout_rect receives both axes in one change. At most one
        // edge per axis moves; the opposite one stays put.
        t_bbox box = bbox;
        const double x = e.x * resize_scale_x + resize_offset_x;
        const double y = e.y * resize_scale_y + resize_offset_y;
        if (option_bits[OPTION_ARMED_X2]) {
          box.x2 = static_cast<float>(x);
        } else if (option_bits[OPTION_ARMED_X1]) {
          box.x1 = static_cast<float>(x);
        }
        if (option_bits[OPTION_ARMED_Y2]) {
          box.y2 = static_cast<float>(y);
        } else if (option_bits[OPTION_ARMED_Y1]) {
          box.y1 = static_cast<float>(y);
        }
        set_layout_rect(box);
        notify_parent(*this, t_widget_event_kind::EDGE_DRAGGED);
      }
      break;
    case POINTER_PRESS:
      pressed = true;
      break;
    case POINTER_RELEASE: {
      if (bits & kResizableBits) {
        // Keeps the permissions and clears the armed edges. The parent gets EDGE_DRAG_END on every
        // release of a resizable widget, even if no edge was armed.
        option_bits &= std::bitset<8>(kResizableBits);
        notify_parent(*this, t_widget_event_kind::EDGE_DRAG_END);
      }
      pressed = false;
      // The release goes to the widget that held the pointer, so the parent of the widget beneath
      // it is told separately, with that child's index. widgets_dispatch_mouse has set
      // hover_widget for this delivery.
      const ktv_widget* hovered = g_widgetregistry ? g_widgetregistry->hover_widget.raw() : nullptr;
      if (hovered && hovered != this && hovered->parent) {
        t_widget_event event;
        event.index = static_cast<float>(hovered->parent_index);
        event.kind = t_widget_event_kind::RELEASED_OVER;
        hovered->parent->on_child_event(event);
      }
      break;
    }
    case POINTER_DOUBLE_CLICK:
      show_wire = !show_wire;
      break;
    case POINTER_LEFT:
      hover_start = 0;
      arm_resize_edges(e);
      break;
    default:
      break;
  }
}
