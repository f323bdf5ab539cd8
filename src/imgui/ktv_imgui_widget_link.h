#pragma once
// What the immediate-mode GUI layer needs of the widget framework, behind one small interface: the
// placeholder widgets that make GUI windows hit-test rectangles of the GL widget tree, the widget
// registry's active widget, and the questions whether the pointer is near a widget and what its
// address is. The widget framework installs its implementation once its registry exists; until then
// (and in tests that install none) the GUI layer creates no placeholders and sees no active widget.

#include "core/ktv_ptr.h"

#include <memory>
#include <string>

class ktv_widget;

// A placeholder widget of one GUI window (the widget framework's window dummy, widget type 60).
// draw() runs with the modelview set so that the widget's bounding box (0, 0, 1, -1) covers the
// window's rectangle; it records the rectangle and its depth for hit tests and fills nothing visible.
class ktv_imgui_placeholder {
 public:
  virtual ~ktv_imgui_placeholder() = default;
  virtual void draw() = 0;
};

class ktv_imgui_widget_link {
 public:
  virtual ~ktv_imgui_widget_link() = default;
  // A new placeholder for a GUI window; null when none can be made.
  virtual std::shared_ptr<ktv_imgui_placeholder> make_window_placeholder() = 0;
  // The registry's active widget (the one that holds the pointer since a press).
  virtual ktv_wptr<ktv_widget> get_active_widget() = 0;
  virtual ktv_widget* get_active_widget_raw() = 0;
  virtual void set_active_widget(const ktv_wptr<ktv_widget>& widget) = 0;
  // The pointer lies within 20 pixels of the widget's screen rectangle.
  virtual bool is_pointer_near(ktv_widget& widget) = 0;
  // The widget's address from the widget resolver; empty when it has none.
  virtual std::string get_address(ktv_widget& widget) = 0;
  // A dock layout was built from scratch: the main window's divider goes back to its default.
  virtual void reset_vertical_divider(float fraction) { (void)fraction; }
};

// Installs the link (not owned; null removes it). GUI thread only.
void set_imgui_widget_link(ktv_imgui_widget_link* link);
ktv_imgui_widget_link* imgui_widget_link();
