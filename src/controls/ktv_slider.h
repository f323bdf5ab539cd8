#pragma once
// The value slider: a filled bar with a handle that takes its value from the pointer, the wheel (while
// the pointer is over it) and the arrow keys (when an owner makes it the key receiver), and sends
// every change to its parent ({index, value, 0, 4}) and its routes. Every slider is a transform-set
// member, so linked sliders move by the same amount. Also here: the output fader with its level
// meter, the labelled slider with its number field, the scroll bar and the interface zoom slider.
//
// GUI thread.

#include "controls/ktv_button.h"
#include "controls/ktv_spinctrl.h"
#include "controls/ktv_transformset_member.h"
#include "widgets/ktv_eventreceiver.h"

// The value a pointer at (x, y) gives on a slider drawn at rect (pixels, y upward): along the longer
// side (y for a square), clamped and cut to thousandths.
float slider_value_at(const t_bbox& rect, float x, float y);
// The handle in pixels from the slider's lower-left corner: {x, y, width, height}.
t_bbox slider_handle_pixels(float w, float h, float v, bool horizontal);

class ktv_slider : public ktv_widget_transformset_member, public ktv_mouse_receiver, public ktv_key_receiver {
 public:
  ktv_slider();
  ~ktv_slider() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  void save_xml(TiXmlNode* parent) override;  // "Slider" with "value" and "InnerWidget"
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void setValue(float v) override;
  // A slider or scroll bar dropped on with Shift gets a route from this one; an IO key is connected.
  bool drop_widget(const ktv_wptr<ktv_widget>& dropped, uint32_t index) override;
  virtual bool imgui_slider(const std::string& label, const ImVec2& size, bool flag);

  void set_value_from_pointer(const t_pointer_event& event);
  // One wheel rotation; 0.01 a notch, 0.1 with Shift.
  void wheel(int rotation, bool shift);
  void arrow_key(int key_code, bool shift);
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;

  bool horizontal = false;

 protected:
  void report(t_widget_event_kind kind);
  // What a pointer code does to the value; on_mouse around it holds the pointer while over the
  // widget, lets it go when it leaves, and reports the code to the parent.
  virtual void follow_pointer(const t_pointer_event& event);
  void draw_bar();  // the slider's own layers, without the modelview push
};

// An output fader with the level of its channel as a green, yellow and red meter.
class ktv_audioslider : public ktv_slider {
 public:
  ktv_audioslider();
  void draw() override;
  bool imgui_draw(const std::string& label, const ImVec2& size) override;

  double level = 0;
  float peak = 0;
};

// A label, the slider and a number field side by side (37.5 %, 37.5 %, 25 % of the width).
class ktv_slider_ext : public ktv_slider {
 public:
  ktv_slider_ext();
  void set_label(const std::string& text) override { label = wxString::FromUTF8(text); }
  std::string get_label() const override { return label.utf8_string(); }
  // Tab goes from this slider's number field to the other's, Shift+Tab back.
  void link(ktv_slider_ext* other);
  void set_bbox_x2(float x) override;
  void set_bbox_y2(float y) override;
  float get_bbox_width() const override;
  void draw() override;
  bool imgui_draw(const std::string& label, const ImVec2& size) override;

  ktv_spinctrl spin;
  t_bbox label_rect;
  wxString label;
};

// Where a scroll bar of length L pixels (scale s) puts its arrows and thumb for value v.
struct t_scrollbar_layout {
  float arrow = 0;        // length of each arrow cell; 0 on bars of 150 pixels or less
  float thumb_start = 0;  // from the start of the bar
  float thumb_length = 0;
};
t_scrollbar_layout scrollbar_layout(float length, float scale, float thumb_size, float v);

class ktv_scrollbar : public ktv_slider {
 public:
  ktv_scrollbar();
  t_widget_type get_type() const override { return WIDGET_TYPE_SCROLLBAR; }
  void set_thumb_size(int visible, int total);
  void draw() override;
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  using ktv_slider::handle_event;
  // One wheel rotation while the pointer is over the bar.
  void wheel_over(int rotation);
  float length_pixels() const;

  double press_x = 0, press_y = 0;
  bool dragging = false;
  float thumb_size = 1.0f;
  float press_value = 0;

 protected:
  void follow_pointer(const t_pointer_event& event) override;
};

// The size of the file browser's items, with a small reset button.
class ktv_slider_ui_zoom : public ktv_slider {
 public:
  ktv_slider_ui_zoom();
  void on_child_event(const t_widget_event& event) override;
  float get_bbox_width() const override;
  void set_bbox_x2(float x) override { bbox.x2 = x; }
  void draw() override;
  // The reset button as a square GUI image button of the side (its skin cell), for the row in which
  // the owner draws the slider's GUI form; a click sets the default value. True when clicked.
  bool imgui_draw_reset_button(float side);

  ktv_skinnedbutton reset_button;
};
