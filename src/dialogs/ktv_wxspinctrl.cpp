#include "dialogs/ktv_wxspinctrl.h"

#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "platform/toolkit_fields.h"

#include "core/ktv_muparser.h"

#include <algorithm>
#include <cmath>
#include <limits>

static constexpr ktv_logger logger{"number field"};

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_wxspinctrl, wxSpinCtrl)
  EVT_KILL_FOCUS(ktv_wxspinctrl::OnKillFocus)
  EVT_TEXT_ENTER(wxID_ANY, ktv_wxspinctrl::OnTextEnter)
  EVT_KEY_DOWN(ktv_wxspinctrl::OnKeyDown)
wxEND_EVENT_TABLE()
// clang-format on

std::optional<int> evaluate_spin_expression(const std::string& text, std::string& error) {
  try {
    mu::Parser parser;
    parser.SetExpr(text);
    const double result = parser.Eval();
    if (!std::isfinite(result)) {
      error = "The result is not a finite number";
      return std::nullopt;
    }
    const double cut = std::trunc(result);
    if (cut >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (cut <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(cut);
  } catch (const mu::Parser::exception_type& e) {
    error = e.GetMsg();
  } catch (...) {
    logger.debug_caught("reading the text");
    error.clear();
  }
  return std::nullopt;
}

ktv_wxspinctrl::ktv_wxspinctrl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position,
                               const wxSize& size, long style, int min, int max, int initial, const wxString& name)
    : wxSpinCtrl(parent, id, value, position, size, style | wxTE_PROCESS_ENTER, min, max, initial, name) {
  ktv::platform::let_spin_field_take_any_text(GetHandle());
  focus_watch_ = ktv::platform::watch_field_focus_left(GetHandle(), &ktv_wxspinctrl::on_focus_left, this);
  last_value_ = wxSpinCtrl::GetValue();
}

ktv_wxspinctrl::~ktv_wxspinctrl() { ktv::platform::forget_field_focus_left(GetHandle(), focus_watch_); }

void ktv_wxspinctrl::on_focus_left(void* self) {
  // Where the window has the keyboard focus the focus-out event came first and the text is a number
  // by now: computing it again changes nothing.
  auto* field = static_cast<ktv_wxspinctrl*>(self);
  if (!field->IsBeingDeleted()) field->apply_typed_expression();
}

void ktv_wxspinctrl::SetValue(int value) {
  wxSpinCtrl::SetValue(value);
  last_value_ = wxSpinCtrl::GetValue();
}

void ktv_wxspinctrl::SetValue(const wxString& text) {
  wxSpinCtrl::SetValue(text);
  last_value_ = wxSpinCtrl::GetValue();
}

void ktv_wxspinctrl::GTKValueChanged() {
  wxSpinCtrl::GTKValueChanged();
  last_value_ = wxSpinCtrl::GetValue();
}

void ktv_wxspinctrl::report_error(const wxString& message) const {
  ktv_messagebox box(nullptr, message, wxString(), wxOK);
  box.ShowModal();
}

void ktv_wxspinctrl::apply_typed_expression() {
  const wxString text = GetTextValue();
  std::string error;
  if (const std::optional<int> result = evaluate_spin_expression(text.utf8_string(), error)) {
    SetValue(*result);
    return;
  }
  // The field shows its previous value again at once; the message follows once the toolkit has
  // finished moving the focus.
  SetValue(last_value_);
  if (!error.empty()) CallAfter([this, message = wxString::FromUTF8(error)] { report_error(message); });
}

wxSpinCtrlGTKBase::GTKInputResult ktv_wxspinctrl::GTKInput(double* value) const {
  // Called while the text is typed, too: an unfinished expression keeps the value and says nothing.
  std::string error;
  const std::optional<int> result = evaluate_spin_expression(GetTextValue().utf8_string(), error);
  *value = result ? std::clamp(*result, GetMin(), GetMax()) : last_value_;
  if (result) last_value_ = static_cast<int>(*value);
  return GTKInput_Converted;
}

void ktv_wxspinctrl::OnKeyDown(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) {
    apply_typed_expression();
    return;
  }
  event.Skip();
}

void ktv_wxspinctrl::OnKillFocus(wxFocusEvent& event) {
  apply_typed_expression();
  // The toolkit's own handling of the focus change goes on.
  event.Skip();
}

void ktv_wxspinctrl::OnTextEnter(wxCommandEvent&) { apply_typed_expression(); }
