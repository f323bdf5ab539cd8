#pragma once
// A small text field that shows the scaled value of another widget (its target) and edits it from
// the keyboard while the pointer is over it: typed numbers applied with Enter, Up and Down that step
// the digit left of the cursor, the wheel, and Tab to move to a linked field. In time-code mode the
// value is a frame count shown as "hh:mm:ss:ff".
//
// The parent gets {index, 0, 0, EVENT_EDITED} after every Backspace or Delete, after an Enter that set the
// target and after every step. While the field edits, every key is its own: no other key receiver
// sees the keyboard.
//
// GUI thread.

#include "widgets/ktv_eventreceiver.h"
#include "widgets/ktv_widget.h"

#include <wx/string.h>

class ktv_spinctrl : public ktv_widget, public ktv_mouse_receiver, public ktv_key_receiver {
 public:
  // It tells its parent SPIN_EDITED (t_widget_event_kind).

  ktv_spinctrl();
  ~ktv_spinctrl() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_SPINCTRL; }

  // Follows the target's scaled value (buttons and sliders only); mode 0 number, 1 time code.
  void set_target(const ktv_wptr<ktv_widget>& target, int32_t mode, float frame_ms);
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  float getValue() const override;  // the text as a number; 0 in time-code mode

  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;

  // One character event: the toolkit key code (the character for printable keys) and Shift.
  void handle_key(int key_code, bool shift);
  // A wheel rotation as the Up or Down key.
  void wheel(int rotation);
  // Takes the mouse and key grabs (the field edits).
  void activate();
  bool is_editing() const { return ktv_key_receiver::has_grab(); }
  // The text as drawn: with "|" at the cursor while editing; rebuilt from the target otherwise.
  wxString shown_text();
  // The character index under the pointer x (canvas pixels).
  int char_index_at(int32_t pointer_x) const;

  wxString text;
  ktv_wptr<ktv_widget> target;
  int32_t cursor = 0;
  int32_t max_chars = 32;
  int32_t mode = 0;
  float frame_ms = 0;
  float frames = 0;
  int32_t sel_end = 0;
  int32_t sel_anchor = 0;
  float hl_end = 0;
  float hl_anchor = 0;
  ktv_wptr<ktv_spinctrl> tab_field;
  ktv_wptr<ktv_spinctrl> shift_tab_field;

 private:
  void notify_parent();
  void move_to_other_field(bool shift);
  // Steps the target; false when nothing changed.
  bool step_number(bool up, bool shift, wxString& candidate, int& candidate_cursor);
  bool step_timecode(bool up, wxString& candidate, int& candidate_cursor);
  float pixels_to_units(float pixels) const;
};
