#pragma once
// The container rectangle of the main window's widget tree: a vertical scroll bar at its right edge
// (on panels taller than 100 pixels) and a corner handle that resizes it between the rectangle its
// owner laid out and a second, outer limit. The panel draws no background and places no children;
// its owners lay out their content in its box and read its scroll position.
//
// The draggable area keeps the rubber band the operator drags in it, in canvas pixels and in its own
// units, and shows it while the button is held.

#include "controls/ktv_slider.h"
#include "controls/ktv_panelresizerpivot.h"
#include "widgets/ktv_widget.h"

class ktv_panel : public ktv_widget {
 public:
  ktv_panel();
  ~ktv_panel() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_PANEL; }
  void set_bbox_x2(float v) override;
  void set_bbox_y2(float v) override;
  t_bbox& set_bbox(const t_bbox& rect) override;
  void draw() override;
  void on_child_event(const t_widget_event& event) override;

  float get_scroll_position() const;  // 0 = top, 1 = bottom
  void scroll_to(float p);            // a 100 ms glide on the frame clock
  bool is_x2_unchanged() const;       // the handle has not changed the width
  void restore_x2();
  bool is_y1_unchanged() const;
  void restore_y1();
  void size_to_limit();
  // The scissor box inside the panel's border and left of its scroll bar; restore_scissor undoes it.
  void scissor_inner();
  void restore_scissor();

  bool show_scrollbar = true;
  ktv_scrollbar scrollbar;
  ktv_panelresizerpivot resizer;
  bool lock_x = false;
  bool lock_y = false;
  t_bbox saved_scissor_box{0, 0, 0, 0};
  bool saved_scissor_on = false;
  t_bbox layout_rect{0, 0, 0, 0};
  t_bbox resize_limit{-1000, -1000, 1000, 1000};
};

class ktv_draggeablearea : public ktv_widget {
 public:
  ktv_draggeablearea();
  ~ktv_draggeablearea() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_DRAGGEABLEAREA; }
  void on_mouse(const t_pointer_event& event) override;
  void draw() override { draw_area(true); }
  virtual void draw_area(bool show_band);

  // Stores the rectangle (canvas pixels) with x1 <= x2 and y1 <= y2 and maps it into the area's units.
  void set_drag_rect(const t_bbox& r);

  t_bbox drag_rect_px{0, 0, 0, 0};
  t_bbox drag_rect{0, 0, 0, 0};
};
