#pragma once
// Pointer input of widgets: the per-frame pick list of what the widgets drew, picking at a point,
// hover tracking, the pointer dispatch that turns the canvas's mouse events into pointer events of
// the widgets, and the pointer positions the widgets read.
//
// The pointer dispatch keeps the registry's active widget (holds the pointer from a press to the
// release), focus widget (last pressed or dragged) and hover widget (under the pointer during one
// dispatch). While a widget is active every pointer event goes to it, wherever the pointer is.
//
// GUI thread only, no locks.

#include "widgets/ktv_widget.h"

#include <deque>
#include <functional>
#include <utility>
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
inline void set_hovered_widget(const ktv_wptr<ktv_widget>& widget) { widget_hover_track(widget); }

// The stock cursor (wxStockCursor) the widgets asked the main window for last.
int widget_requested_cursor();
// Asks the main window for a stock cursor (wxStockCursor); wxCURSOR_ARROW is its default.
void widget_set_main_window_cursor(int stock_cursor);

// The widget pointer dispatch for one mouse event of the canvas that the GUI windows did not claim.
// button: 0 left, 1 middle, 2 right, -1 none; code: a t_pointer_code the canvas passes (-2 move,
// -1 drag, 0 and 6 press, 1 and 7 release, 2 double click, 10 wheel at rest). The widget under the
// pointer (the nearest picked one, or the active widget while one holds the pointer) gets the
// event; a drag out of the canvas ends the press with POINTER_DRAGGED_OUT.
void widgets_dispatch_mouse(int32_t button, int32_t code);

// Linked transform sliders follow a changed slider only while this is set; the canvas's key handlers
// clear it while Ctrl is held, so one linked value can be moved alone. GUI thread.
extern bool g_transform_link_enabled;

// Canvas pixels (y from the bottom, clamped to the canvas) of the last left or middle press and of
// the pointer at the last press or drag, and the distance between the two.
std::pair<float, float> widget_press_position();
std::pair<float, float> widget_pointer_position();
double widget_drag_distance();

// Whether Shift is held now (the toolkit's key state); tests put their own answer here (an empty
// function restores the toolkit's).
bool widget_shift_down();
void set_widget_shift_source(std::function<bool()> source);
// The same for Control.
bool widget_control_down();
void set_widget_control_source(std::function<bool()> source);
// Moves the mouse pointer to a point of the main frame's client area (pixels, y from the top);
// tests put their own receiver here (an empty function restores the toolkit's warp).
void warp_main_frame_pointer(int x, int y);
void set_pointer_warp_sink(std::function<void(int, int)> sink);
