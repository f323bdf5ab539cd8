#pragma once
// The integer entry field: a text button showing a caption and a number, followed by "-" and "+"
// buttons. The number changes by dragging up or down on the field, with the wheel or the arrow keys
// while the pointer is over it, with the two buttons, in the GUI form, or in the "Number Settings"
// dialog that a double click opens (where it may also be typed as a time or drawn from a number
// pool). Every way of setting it clamps it to min..max.
//
// The parent gets {index, 0, 0, EVENT_CHANGED} after every change of the number and
// {index, 0, 0, EVENT_DRAGGED} during a drag, and reads the number with get_value. While a pool
// expression is set, drags, the buttons and the GUI form leave the number alone; the wheel and the
// keys still change it.
//
// GUI thread.

#include "controls/ktv_button_family.h"
#include "widgets/ktv_eventreceiver.h"

class ktv_intcontrol : public ktv_textbutton, public ktv_mouse_receiver, public ktv_key_receiver {
 public:
  enum t_mode : int32_t { MODE_PLAIN = 0, MODE_POOL = 1, MODE_TIME = 2 };
  // It tells its parent NUMBER_DRAGGED and NUMBER_CHANGED (t_widget_event_kind).
  explicit ktv_intcontrol(int32_t mode);
  ~ktv_intcontrol() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_INTCONTROL; }

  void set_caption(const wxString& text);
  void set_range(int32_t min, int32_t max, int32_t step);
  void set_value(int32_t v);
  int32_t get_value() const { return value; }
  float get_value_float() const { return static_cast<float>(value); }
  void set_step_button_texts();
  // Rebuilds the shown text and tells the parent (kind); a disabled field only shows "---".
  void refresh(t_widget_event_kind kind);

  float getValue() const override { return static_cast<float>(value); }
  void setValue(float v) override;  // rounded and clamped; no text update, no report
  void set_value_from_io(const t_widget_io_value& v) override;
  std::string get_label() const override;            // the number in display_format
  void set_label(const std::string& text) override;  // a number or a time
  void set_enabled(bool on) override;
  float get_bbox_width() const override;
  void on_mouse(const t_pointer_event& event) override;
  void on_child_event(const t_widget_event& event) override;
  void draw() override;
  bool imgui_draw(const std::string& label, const ImVec2& size) override;

  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;

  // True when pointer, buttons and GUI form may change the number.
  bool is_free() const;
  // One wheel rotation (its sign counts) or one arrow key (toolkit key code).
  void wheel(int rotation);
  void arrow_key(int key_code);
  // The drag from the last press to the pointer height y (canvas pixels, upward).
  void drag_to(int32_t y);

  ktv_addbutton plus_button;
  ktv_subtractbutton minus_button;
  bool show_step_buttons = true;
  wxString shown_caption;
  wxString caption;
  int32_t value = 0;
  int32_t min = 0;
  int32_t max = 100;
  int32_t step = 1;
  int32_t press_y = 0;
  int32_t press_value = 0;
  bool pool_allowed;
  wxString pool_expression;
  bool time_value;
  int32_t display_format = 0;  // 0 number, 1 time with units, 2 timecode

 private:
  void open_settings();
  int32_t clamped(int64_t v) const;
};
