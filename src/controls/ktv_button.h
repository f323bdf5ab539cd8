#pragma once
// The clickable widget of the program and its text and skin forms. A button does not act by
// itself: it tells its parent (by the index the parent gave it) what happened, and the parent
// decides.
//
// Reports to the parent's on_child_event {index, value, 0, kind}:
//  - every pointer event, before the button's own handling, with the kind of the event's code;
//  - every setValue: BUTTON_SET for a value above 0.001, BUTTON_CLICKED otherwise, so an IO key
//    mapped to a button presses it on key down and releases it on key up;
//  - a click of a text button's GUI form: BUTTON_CLICKED.
// The pointer never changes the value. So a press reaches the parent as POINTER_PRESS or BUTTON_SET
// and a click as POINTER_RELEASE or BUTTON_CLICKED: a parent acting on either takes both
// (button_event_is_press, button_event_is_click).
//
// GUI thread.

#include "widgets/ktv_widget.h"

#include <wx/filefn.h>
#include <wx/string.h>

#include <functional>
#include <string>

// A button's press: the pointer pressed on it, or its value set above 0.001.
constexpr bool button_event_is_press(t_widget_event_kind kind) {
  return kind == t_widget_event_kind::POINTER_PRESS || kind == t_widget_event_kind::BUTTON_SET;
}
// A button's click: the pointer released on it, its value set to (nearly) 0, or its GUI form clicked.
constexpr bool button_event_is_click(t_widget_event_kind kind) {
  return kind == t_widget_event_kind::POINTER_RELEASE || kind == t_widget_event_kind::BUTTON_CLICKED;
}

class ktv_button : public virtual ktv_widget {
 public:
  ktv_button();
  ~ktv_button() override = default;
  t_widget_type get_type() const override { return WIDGET_TYPE_BUTTON; }
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;  // in the colour the caller set; darker while pressed
  // A GUI button of that size (automatic when a component is negative); the bbox becomes the item's
  // rectangle in GUI screen coordinates. Reports nothing to the parent.
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  void save_xml(TiXmlNode* parent) override;  // "Button" with "value" and "InnerWidget"
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void setValue(float v) override;
  // Refuses itself and nothing; connects a dropped IO map key to this button.
  bool drop_widget(const ktv_wptr<ktv_widget>& dropped, uint32_t index) override;

  uint32_t hover_begin = 0;  // frame clock ms (low 32 bits) when the pointer came over it
  bool highlight = true;     // off: no pressed darkening, hover lightening, text offset or full label
  bool hovered = false;
  bool press_held = false;

 protected:
  void report_to_parent(t_widget_event_kind kind);
};

// Connects an IO map key (a widget of type WIDGET_TYPE_MAPFACET) to a target widget; the IO core
// installs it. Without one, a dropped key is accepted and nothing is connected.
using t_io_key_connector = std::function<void(ktv_widget& key, ktv_widget& target)>;
void button_set_io_key_connector(t_io_key_connector connector);
// Connects the key to the target through the installed connector (nothing without one).
void connect_io_key(ktv_widget& key, ktv_widget& target);

// The text a text button shows of its label in room for capacity characters: a path is cut to the
// part after its last separator (unless the full label is asked for), and what is still too long is
// either scrolled (full label: still for the first second of hovering, then one character every
// 250 ms until its end shows) or cut to capacity - 1 characters and "..".
wxString button_shown_label(const wxString& label, int capacity, bool show_full_label, int64_t hover_ms,
                            wxUniChar separator = wxFILE_SEP_PATH);

class ktv_textbutton : public virtual ktv_button {
 public:
  ktv_textbutton();
  ~ktv_textbutton() override = default;
  void on_mouse(const t_pointer_event& event) override;  // hovering shows the label in the status line
  void draw() override;
  // A GUI button labelled label + "##" + id; a click reports BUTTON_CLICKED.
  bool imgui_draw(const std::string& id, const ImVec2& size) override;
  void write_reply(osc::OutboundPacketStream& reply) override;  // the label as one string
  std::string get_label() const override;
  void set_label(const std::string& text) override;

  wxString get_text() const { return label; }
  void set_text(const wxString& text) { label = text; }
  void clear_text() { label.clear(); }

  int32_t font_size;
  wxString label;
  bool editing = false;
  bool show_full_label = false;
  int32_t alignment = 0;  // 0 left, 1 centred, 2 right
};

// One icon-font glyph as the label, centred, sized to the button.
class ktv_singlechar_textbutton : public ktv_textbutton {
 public:
  ktv_singlechar_textbutton();
  void draw() override;
  bool imgui_draw(const std::string& id, const ImVec2& size) override;

 private:
  void fit_font_size();
};

// A cell of the skin atlas, optionally fading out within one second after the pointer leaves.
class ktv_skinnedbutton : public ktv_button {
 public:
  ktv_skinnedbutton(int32_t x1, int32_t x2, int32_t y1, int32_t y2, bool fade);
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  // An image button of the cell (20 x 20 when a size component is negative), tinted with the text
  // colour while the value is above 0.5; a click toggles the value.
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  // The cell's alpha at the frame clock time now (ms).
  float fade_alpha(double now_ms) const;

  int32_t cell_x1, cell_x2, cell_y1, cell_y2;
  double hover_stamp = 0;
  bool fade_out;
};
