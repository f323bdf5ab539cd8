#pragma once
// The integer field of the windows settings dialog that computes what is typed into it: "1920*2" or
// "1080/2" become 3840 and 540 (muParser, its standard operators, functions and constants, no
// variables; the result cut towards zero and kept within the field's range). The text is computed
// when the field loses the focus and when Enter is pressed in it (a text that is no expression then
// brings up one message box with the parser's words, and the field shows the value it had), and
// whenever its value is read (silently). Leaving the field counts also in a dialog that has no
// keyboard focus of its own (no window manager activated it; its keys still reach it), where the
// toolkit moves the focus between its fields without telling them. GUI thread.

#include <wx/spinctrl.h>

#include <optional>
#include <string>

class ktv_wxspinctrl : public wxSpinCtrl {
 public:
  ktv_wxspinctrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& value = wxEmptyString,
                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                 int min = 0, int max = 100, int initial = 0, const wxString& name = "wxSpinCtrl");
  ~ktv_wxspinctrl() override;

  // Computes the field's text: its result becomes the value, or, for a text that does not parse,
  // the message box and the previous value.
  void apply_typed_expression();

  // Sets the value (kept within the range) and remembers it as the one to fall back to.
  void SetValue(int value);
  void SetValue(const wxString& text) override;

  // The toolkit's conversion of the text to the value.
  GTKInputResult GTKInput(double* value) const override;
  void GTKValueChanged() override;

 private:
  void OnKillFocus(wxFocusEvent& event);
  // The toolkit's notice that the field is no longer its window's focus (see above).
  static void on_focus_left(void* self);
  void OnTextEnter(wxCommandEvent& event);
  // Enter computes the text (and does not confirm the dialog).
  void OnKeyDown(wxKeyEvent& event);
  void report_error(const wxString& message) const;

  mutable int last_value_ = 0;  // the value last set or computed (not the text typed since)
  unsigned long focus_watch_ = 0;
  wxDECLARE_EVENT_TABLE();
};

// What the expression spin makes of a text: the truncated result, or nothing with the parser's
// message.
std::optional<int> evaluate_spin_expression(const std::string& text, std::string& error);
