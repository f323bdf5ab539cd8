#pragma once
// A compact zoom-and-pan control: a number field with the zoom in percent, followed by a drag pad
// whose left half pans and whose right half zooms like a joystick (the farther the pointer is from
// where it was pressed, the faster, frame after frame while the button is held). It holds the zoom
// and pan of its owner's content and applies them to the GL matrix on request.
//
// The owner gets every pointer code (kind = code), ZOOM_CHANGED when the zoom changed and PAN_CHANGED when the pan
// changed. The zoom is always the field's whole, clamped percentage (50..1000).
//
// GUI thread.

#include "controls/ktv_intcontrol.h"

class ktv_zoompanctrl : public ktv_widget {
 public:
  ktv_zoompanctrl();
  t_widget_type get_type() const override { return WIDGET_TYPE_ZOOMPANCTRL; }
  float get_bbox_width() const override;
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  void on_child_event(const t_widget_event& event) override;

  // Scales and moves the current GL matrix; with centre the zoom keeps the middle of a unit square.
  void apply_transform(bool centre);
  // 0 pan and zoom, 1 pan only, 2 zoom only; other modes change nothing.
  void reset(unsigned mode);
  // One frame of a held press with the pointer at (px, py) (canvas pixels, y upward).
  void drag_step(int32_t px, int32_t py);

  double pan_x = 0, pan_y = 0;
  double zoom_x = 1.0, zoom_y = 1.0;
  double default_zoom_x = 1.0, default_zoom_y = 1.0;
  int32_t press_x = 0, press_y = 0;
  bool zoom_drag = false;
  ktv_intcontrol percent_field;

 private:
  void report(float value, t_widget_event_kind kind);
};
