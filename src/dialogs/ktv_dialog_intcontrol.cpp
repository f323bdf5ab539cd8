/*
 * Asks for a number, a time or a random-pool expression in one modal dialog and hands the result
 * back as text. Control enters through ask, which builds the dialog on the stack, loads the
 * request through the setters, shows it and reads the answer out before the controls are
 * destroyed. Two pieces of state decide which field counts: the type choice, and the flag that
 * set_time keeps.
 */
#include "dialogs/ktv_dialog_intcontrol.h"

#include "core/ktv_host.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
// ToLong succeeds only if the whole text is one number within the range of long: "42" and "-5"
// pass, while "3x4", "2-4" and a number too big for long do not.
bool is_plain_integer(const wxString& text) {
  long v = 0;
  return !text.empty() && text.ToLong(&v);
}
}  // namespace

ktv_dialog_intcontrol::ktv_dialog_intcontrol(wxWindow* parent, int id, const wxString& title)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  auto* grid = new wxFlexGridSizer(2, 5, 5);
  auto add = [&](const char* label, wxWindow* control) {
    grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation(label)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(control, 1, wxEXPAND);
  };
  wxArrayString types;
  types.Add(wxGetTranslation("Number"));
  types.Add(wxGetTranslation("Number from random pool"));
  type_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, types);
  type_->SetSelection(0);
  number_ = new wxSpinCtrl(this, wxID_ANY);
  number_->SetRange(0, 100000000);
  time_ = new wxTextCtrl(this, wxID_ANY);
  // This text stays until set_expression replaces it, and value_text returns it if the user picks
  // the pool type without editing it.
  pool_ = new wxTextCtrl(this, wxID_ANY, "1,2,3,3x4,2-4,5x7-9");
  wxArrayString formats;
  formats.Add(wxGetTranslation("Milliseconds"));
  formats.Add(wxGetTranslation("Standard Time"));
  formats.Add(wxGetTranslation("SMTPE"));
  format_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, formats);
  format_->SetSelection(0);
  add("Type", type_);
  add("Number", number_);
  add("Time", time_);
  add("Random pool", pool_);
  add("Display", format_);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 1, wxEXPAND | wxALL, 10);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);
  // Both setters touch controls, so they run after everything is created. They give the starting
  // state: a plain number, with time and pool fields disabled.
  set_time(false);
  set_pool_allowed(false);
}

void ktv_dialog_intcontrol::set_range(int min, int max, int value) {
  number_->SetRange(min, max);
  number_->SetValue(value);
}

void ktv_dialog_intcontrol::set_time(bool time_value) {
  time_value_ = time_value;
  format_->Enable(time_value);
  time_->Enable(time_value);
  number_->Enable(!time_value);
}

// An index outside 0 to 2 is ignored, and the current selection stays.
void ktv_dialog_intcontrol::set_display_format(int format) {
  if (format >= 0 && format < 3) format_->SetSelection(format);
}

int ktv_dialog_intcontrol::get_display_format() const { return format_->GetSelection(); }

void ktv_dialog_intcontrol::set_pool_allowed(bool allowed) {
  type_->Enable(allowed);
  pool_->Enable(allowed);
  Fit();
}

// "42" goes to the spin control and leaves the type as it is; "2-4" goes to the pool field and
// switches the type to index 1, so value_text then returns the pool text.
void ktv_dialog_intcontrol::set_expression(const wxString& text) {
  long v = 0;
  if (is_plain_integer(text) && text.ToLong(&v)) {
    number_->SetValue(static_cast<int>(v));
  } else {
    pool_->SetValue(text);
    type_->SetSelection(1);
  }
}

void ktv_dialog_intcontrol::set_time_text(const wxString& text) { time_->SetValue(text); }

bool ktv_dialog_intcontrol::is_pool_type() const { return type_->GetSelection() != 0; }

// The pool type is tested first and so wins over a time value; the spin control is read when
// neither applies.
wxString ktv_dialog_intcontrol::value_text() const {
  if (is_pool_type()) return pool_->GetValue();
  if (time_value_) return time_->GetValue();
  return wxString::Format("%d", number_->GetValue());
}

t_number_settings_answer ktv_dialog_intcontrol::ask(const t_number_settings_request& request) {
  ktv_dialog_intcontrol dialog(ktv_host_main_window(), -1, wxGetTranslation("Number Settings"));
  // The range comes first because it also sets the value: a plain integer in the expression then
  // overwrites request.value and is held to the right limits.
  dialog.set_range(request.min, request.max, request.value);
  dialog.set_display_format(request.display_format);
  dialog.set_time(request.time_value);
  dialog.set_pool_allowed(request.pool_allowed);
  if (request.time_value) dialog.set_time_text(wxString::FromUTF8(request.time_text));
  if (request.pool_allowed && !request.expression.empty()) dialog.set_expression(wxString::FromUTF8(request.expression));
  t_number_settings_answer answer;
  // Any ending other than OK returns the answer as it was constructed, with none of the fields
  // below filled in.
  if (dialog.ShowModal() != wxID_OK) return answer;
  answer.confirmed = true;
  answer.pool_type = dialog.is_pool_type();
  answer.text = dialog.value_text().utf8_string();
  answer.display_format = dialog.get_display_format();
  return answer;
}
