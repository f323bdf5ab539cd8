#pragma once
// The drop-down list: a main button shows the selected element of a list of texts (owned by the
// caller), a release opens a list of a fixed number of rows with a scroll bar when the elements do
// not fit, and while it is open the list takes the wheel and the keyboard (arrow keys and type-ahead
// search). The parent gets {index, 0, 0, kind}: COMBO_SELECTED when an element was chosen by IO, OSC
// or the keyboard, and the kinds its main and row buttons report, so a click on a row reaches it as
// that button's click (combo_event_is_selection).
//
// GUI thread.

#include "controls/ktv_slider.h"
#include "widgets/ktv_eventreceiver.h"

#include <wx/arrstr.h>

#include <set>
#include <vector>

// A combo's selection: COMBO_SELECTED, or the click of its main or a row button that it passes on.
constexpr bool combo_event_is_selection(t_widget_event_kind kind) {
  return kind == t_widget_event_kind::COMBO_SELECTED || button_event_is_click(kind);
}

class ktv_combo : public ktv_widget, public ktv_mouse_receiver, public ktv_key_receiver {
 public:
  ktv_combo();
  ~ktv_combo() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_COMBO; }

  void set_elements(const wxArrayString* list);
  void set_visible_rows(int64_t n);
  void set_selection(int index);
  void set_selection_by_text(const wxString& text);
  int get_selection() const { return selected; }
  wxString get_text() const { return main_button.label; }
  static void refresh_all();
  void reset();
  void refresh_rows();
  void refresh_text();
  void notify_parent(t_widget_event_kind kind);
  void close();

  void set_bbox_x2(float x) override;
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  bool imgui_draw(const std::string& id, const ImVec2& size) override;
  void on_child_event(const t_widget_event& event) override;
  void write_reply(osc::OutboundPacketStream& reply) override;
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  void save_xml(TiXmlNode* parent) override;  // "Choice2" with the selected index
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  float getValue() const override;  // selected / count
  void set_value_from_io(const t_widget_io_value& v) override;
  void setValue(float v) override;

  // While open: a wheel rotation over the combo, and one character key.
  void on_wheel(int rotation, bool over_combo);
  void on_key(int key_code);
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;
  // The first row's element index for the scroll bar's value (when the list is open).
  void follow_scroll_bar();

  // Row i of the open list (made with the others on first use); null past the last row.
  ktv_textbutton* row(size_t i);

  // The row buttons: empty until the list is first drawn open or a row is asked for.
  std::vector<ktv_wptr<ktv_textbutton>> rows;
  ktv_textbutton main_button;
  bool open = false;
  bool opens_upward = false;
  t_bbox list_rect;
  bool scroll_shown = false;
  int32_t saved_first = -1;
  ktv_scrollbar scroll_bar;
  int64_t visible_rows = 0;
  float first = 0;
  int32_t selected = 0;
  bool selection_made = false;
  const wxArrayString* elements = nullptr;
  int32_t match_cycle = 0;

  static std::set<ktv_combo*>& all_combos();
  static wxString type_ahead;
  static int keyboard_mode;

 private:
  int count() const { return elements ? static_cast<int>(elements->size()) : 0; }
  bool select_index(int index);  // selected := first := index when valid
  void remove_rows();
  void make_rows();                    // rows for visible_rows, labelled from first
  wxString row_label(size_t i) const;  // what row i shows, whether or not the rows are made
};
