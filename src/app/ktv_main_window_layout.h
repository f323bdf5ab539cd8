#pragma once
// The main window layout, drawn by the main canvas in the frames that draw the operator's window,
// after it has begun the GUI frame: a vertical splitter divides the window into the editor on the
// left (with the status panel below it) and a docked column of panels on the right (output render,
// layer manager, file browser, track manager). The layout places the editor and the status panel,
// runs the registry's draw pass (the updates ran in the show's step before it), starts the drag of a
// widget pressed and moved far enough and draws the route-making line while Shift is held over a
// slider.
//
// The splitter is a GUI window: a 6-pixel grip at the divider that, once the pointer reaches it,
// widens to the whole window so that its column border can be dragged anywhere; both sides keep
// at least 300 pixels. Without a GUI frame in progress the layout does everything else.
//
// The right column is the GUI layer's dock layout "right_panels" (ktv_right_panels_dock below),
// which that layer installs; without one the column stays empty.
//
// GUI thread only.

#include "core/ktv_values.h"
#include "widgets/ktv_main_split.h"

class ktv_widget;

// The docked right column, as the GUI layer provides it: a dock layout named "right_panels" with
// the tab-bar flag set. The GUI layer owns the object, installs it with
// main_window_set_right_panels_dock and removes it (nullptr) before destroying it.
class ktv_right_panels_dock {
 public:
  virtual ~ktv_right_panels_dock() = default;
  // Called once per installed dock, at the first frame at which the output render, the layer
  // manager and the track manager exist, in docking order: output render, layer manager, file
  // browser (when it exists by then), track manager; each docked into the
  // remaining node (direction -1) with ratio 0.5 and the normal tab bar (mode 1); the first added
  // is the layout's first member. A panel that is no dock member is ignored.
  virtual void add_member(ktv_widget* panel, int dock_direction, float dock_ratio, int tab_bar_mode) = 0;
  // Every frame, inside the GUI frame: the host window with its dock space over the rectangle (GUI
  // pixels, y down, already moved by the main viewport's work position), on the main viewport.
  virtual void draw_dockspace(const t_bbox& rect_gui_pixels) = 0;
};
void main_window_set_right_panels_dock(ktv_right_panels_dock* dock);

// The show's part of a frame, run in every frame before the layout and outside any GUI frame: it
// records the frame time (the frame rate the status strip shows), runs the registry's updates
// (animations, routes, conditions), then the output render's frame (clips, tracks, mix, final
// effect, mapping, sharing). A fault of the render ends only its frame, said once.
void main_window_show_step();

// The per-frame layout. Throws "Null pointer" when the active widget vanishes while its drag is
// handled; the canvas's frame catches it.
void main_window_layout_draw();

// The splitter's state from the previous frame, for tests and the status display.
struct t_main_splitter_state {
  bool hovered = false;
  bool focused = false;
  bool button_down = false;
  bool active = false;
  bool active_changed = false;
};
const t_main_splitter_state& main_window_splitter_state();
// Back to the start state (splitter idle, right column not built).
void main_window_layout_reset();
