#pragma once
// Selection switches: the on/off choice drawn as a skin cell while it is on (a check box in the GUI),
// the disclosure-triangle choice (a collapsing header in the GUI) and the text button that toggles.
//
// GUI thread.

#include "controls/ktv_button.h"

class ktv_choice : public ktv_skinnedbutton {
 public:
  ktv_choice(int32_t x1, int32_t x2, int32_t y1, int32_t y2);
  t_widget_type get_type() const override { return WIDGET_TYPE_CHOICE; }
  void on_mouse(const t_pointer_event& event) override;  // a release toggles the value
  void draw() override;                                  // the cell only while on
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  void save_xml(TiXmlNode* parent) override;  // "Choice" with "value" and "InnerWidget"
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
};

// A triangle pointing right while closed and down while open.
class ktv_openpanelchoice : public ktv_choice {
 public:
  ktv_openpanelchoice();
  void draw() override;
  bool imgui_draw(const std::string& label, const ImVec2& size) override;  // true while open
};

// A text button whose release toggles its value; red while on. Saved as a "Choice".
class ktv_toggleabletextbutton : public virtual ktv_textbutton, public virtual ktv_choice {
 public:
  ktv_toggleabletextbutton();
  t_widget_type get_type() const override { return WIDGET_TYPE_CHOICE; }
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  void save_xml(TiXmlNode* parent) override { ktv_choice::save_xml(parent); }
  void load_xml(const TiXmlElement* element, uint32_t tag) override { ktv_choice::load_xml(element, tag); }
  void setValue(float v) override { ktv_choice::setValue(v); }
  bool drop_widget(const ktv_wptr<ktv_widget>&, uint32_t) override { return false; }
};
