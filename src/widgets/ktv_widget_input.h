#pragma once
// Pointer input of widgets: the per-frame pick list of what the widgets drew, picking at a point,
// hover tracking, and the pointer position the widgets read.
//
// GUI thread only, no locks.

#include "widgets/ktv_widget.h"

#include <deque>
#include <vector>

#include "gl/ktv_gl_draw.h"

// The pointer position in main canvas pixels with y from the bottom (mouse_position_gl_pixels of the
// GL drawing helpers), the convention of the widgets' screen rectangles.

// What one widget drew this frame: its screen rectangle (already clipped to the scissor box it drew
// with), the window depth of its first corner and its registry id.
struct t_widget_pick_entry {
  t_bbox rect;
  double depth = 0;
  uint32_t id = 0;
};
// The list keeps its capacity from frame to frame, so drawing does not allocate in the steady state.
const std::vector<t_widget_pick_entry>& widget_pick_list();
void widget_pick_list_add(const t_widget_pick_entry& entry);
void widget_pick_list_clear();
void widget_pick_list_reserve(size_t count);

// The ids of the widgets whose rectangle holds the event's point and that accept the event, nearest
// first.
std::deque<uint32_t> widget_pick_at(const t_pointer_event& event);
// The same widgets as weak pointers (empty where an id is no longer registered).
std::vector<ktv_wptr<ktv_widget>> widget_pick_list_widgets(const std::deque<uint32_t>& ids);
// Both steps for a point in canvas pixels, y from the bottom.
std::vector<ktv_wptr<ktv_widget>> widget_pick_widgets_at(int x, int y);

// Hover tracking (the canvas's set_hovered_widget): when the widget under the pointer changes, the
// previous one gets one POINTER_LEFT event. An empty pointer means nothing is under the pointer.
void widget_hover_track(const ktv_wptr<ktv_widget>& widget);

// The stock cursor (wxStockCursor) the widgets asked the main window for last.
int widget_requested_cursor();
