/*
 * Runs a modal dialog in which one number is entered as an integer, a time text or a pool
 * expression, and returns what the controls hold once it closes. ask drives it from start to end:
 * it creates the dialog on the stack, loads the request step by step, shows it and reads the
 * result. The loading steps and both event handlers go through update_controls, which enables one
 * of the three inputs according to the type box and time_mode. The mode flags, display_format and
 * pool_text carry state between these calls, so they have to be set before update_controls runs.
 */
#include "controls/ktv_dialog_intcontrol.h"

#include "controls/ktv_number_pool.h"
#include "core/ktv_conversions.h"
#include "core/ktv_host.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_intcontrol, wxDialog)
  EVT_RADIOBOX(ktv_dialog_intcontrol::kTypeId, ktv_dialog_intcontrol::OnSelectType)
  EVT_RADIOBOX(ktv_dialog_intcontrol::kFormatId, ktv_dialog_intcontrol::OnDisplayFormat)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_intcontrol::ktv_dialog_intcontrol(wxWindow* parent, wxWindowID id, const wxString& title,
                                             const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {
  // The static box is the parent of the controls; their command events travel up from it to the
  // dialog, where the event table picks them up. Parent windows delete their children, so nothing
  // here needs an explicit delete.
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Enter Number"));
  wxWindow* box = group->GetStaticBox();
  const wxString types[] = {wxGetTranslation("Number"), wxGetTranslation("Number from random pool")};
  radiobox_type = new wxRadioBox(box, kTypeId, wxGetTranslation("Select Type"), wxDefaultPosition, wxDefaultSize, 2,
                                 types, 0, wxRA_SPECIFY_COLS);
  spin_number =
      new wxSpinCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100000000, 0);
  text_time = new wxTextCtrl(box, wxID_ANY, wxEmptyString);
  text_pool = new wxTextCtrl(box, wxID_ANY, "1,2,3,3x4,2-4,5x7-9");
  const wxString formats[] = {wxGetTranslation("Milliseconds"), wxGetTranslation("Standard Time"),
                              wxGetTranslation("SMTPE")};
  radiobox_format = new wxRadioBox(box, kFormatId, wxGetTranslation("Display Format"), wxDefaultPosition, wxDefaultSize,
                                   3, formats, 0, wxRA_SPECIFY_COLS);
  auto* ok = new wxButton(box, wxID_OK);

  SetTitle(wxGetTranslation("Integer Settings"));
  radiobox_type->SetSelection(0);
  spin_number->SetMinSize(wxSize(150, -1));
  text_time->SetMinSize(wxSize(165, 21));
  text_pool->SetToolTip(
      wxGetTranslation("Enter eg. '1-3,4,5,2x6-8'\nThis will form a pool of numbers\nfrom which one is chosen"));
  radiobox_format->SetSelection(0);

  group->Add(radiobox_type, 0, 0, 0);
  group->Add(spin_number, 0, wxEXPAND | wxALL, 5);
  group->Add(text_time, 0, wxEXPAND | wxALL, 5);
  group->Add(text_pool, 0, wxEXPAND | wxALL, 5);
  group->Add(radiobox_format, 0, wxBOTTOM, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, 0, 0);
  group->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  SetSizerAndFit(group);
  Layout();
  Centre();
  // random_pool_mode is still false here, so this pass selects "Number" and moves the sample text
  // out of the pool field into pool_text.
  update_controls(false);
  ok->SetDefault();
  ok->SetFocus();
}

// With from_event false the radio boxes are first set from the fields; with true the user's click
// in the type box stands. A pool is preselected only when random_pool_mode is on and pool_text is
// a valid pool expression.
void ktv_dialog_intcontrol::update_controls(bool from_event) {
  if (!from_event) {
    const bool pool = random_pool_mode && is_pool_expression(pool_text.utf8_string());
    radiobox_type->SetSelection(pool ? 1 : 0);
    if (display_format >= 0 && display_format < 3) radiobox_format->SetSelection(display_format);
  }
  spin_number->Disable();
  text_time->Disable();
  text_pool->Disable();
  if (is_random_pool_selected()) {
    text_pool->Enable();
    text_pool->SetValue(pool_text);
    text_pool->SetFocus();
    text_pool->SelectAll();
    return;
  }
  if (time_mode) {
    text_time->Enable();
    text_time->SetFocus();
    text_time->SelectAll();
  } else {
    spin_number->Enable();
    spin_number->SetFocus();
    spin_number->SetSelection(-1, -1);
  }
  // Keeps the typed expression before the field is emptied: "1-3" moves to pool_text here, and the
  // pool branch above puts it back.
  pool_text = text_pool->GetValue();
  text_pool->Clear();
}

void ktv_dialog_intcontrol::set_random_pool_allowed(bool allowed) {
  // The flag first means that a pool is allowed; OnSelectType later overwrites it with the user's
  // choice.
  random_pool_mode = allowed;
  radiobox_type->Show(allowed);
  text_pool->Show(allowed);
  // Hidden windows take no room in a sizer, so the fit has to be computed again after Show.
  GetSizer()->Fit(this);
  update_controls(false);
}

void ktv_dialog_intcontrol::apply_time_mode() {
  radiobox_format->Show(time_mode);
  text_time->Show(time_mode);
  spin_number->Show(!time_mode);
  GetSizer()->Fit(this);
}

void ktv_dialog_intcontrol::set_value_text(const wxString& text) {
  const std::string utf8 = text.utf8_string();
  if (!utf8.empty() && !is_pool_expression(utf8)) {
    long v = 0;
    // Text that is not a whole number fails ToLong and leaves the spin value as it was.
    if (text.ToLong(&v)) spin_number->SetValue(static_cast<int>(v));
  } else {
    text_pool->SetValue(text);
  }
  // Must come before update_controls, which reads pool_text to choose the type and copies it into
  // the field when a pool is selected.
  pool_text = text;
  update_controls(false);
}

wxString ktv_dialog_intcontrol::get_value_text() const {
  if (is_random_pool_selected()) return text_pool->GetValue();
  if (time_mode) return text_time->GetValue();
  return wxString::Format("%d", spin_number->GetValue());
}

bool ktv_dialog_intcontrol::is_random_pool_selected() const { return radiobox_type->GetSelection() != 0; }

void ktv_dialog_intcontrol::OnSelectType(wxCommandEvent& event) {
  random_pool_mode = radiobox_type->GetSelection() != 0;
  // Passing false would derive the type from pool_text again and flip the box back to "Number"
  // while no valid expression is stored.
  update_controls(true);
  event.Skip();
}

void ktv_dialog_intcontrol::OnDisplayFormat(wxCommandEvent& event) {
  if (time_mode) {
    // The text field holds the user's latest edit, so it is read back to milliseconds before being
    // rewritten in the new format.
    const int32_t ms = parse_time_ms(text_time->GetValue().utf8_string());
    display_format = radiobox_format->GetSelection();
    text_time->SetValue(wxString::FromUTF8(format_time_ms(ms, display_format)));
  }
  update_controls(false);
  event.Skip();
}

t_number_settings_answer ktv_dialog_intcontrol::ask(const t_number_settings_request& request) {
  ktv_dialog_intcontrol dialog(ktv_host_main_window(), -1, wxGetTranslation("Number Settings"));
  // The range goes first: the spin control starts with 0 to 100000000, and a value such as -5
  // would lie outside it.
  dialog.spin_number->SetRange(request.min, request.max);
  dialog.spin_number->SetValue(request.value);
  dialog.update_controls(false);
  dialog.display_format = request.display_format;
  if (request.display_format >= 0 && request.display_format < 3)
    dialog.radiobox_format->SetSelection(request.display_format);
  dialog.time_mode = request.time_value;
  dialog.apply_time_mode();
  dialog.update_controls(false);
  dialog.set_random_pool_allowed(request.pool_allowed);
  if (request.time_value) {
    dialog.text_time->SetValue(wxString::FromUTF8(request.time_text));
    dialog.update_controls(false);
  }
  dialog.set_random_pool_allowed(request.pool_allowed);
  // random_pool_mode must already be on at this point, or update_controls inside set_value_text
  // would select "Number" despite the expression.
  if (request.pool_allowed && is_pool_expression(request.expression)) {
    dialog.set_value_text(wxString::FromUTF8(request.expression));
  }
  dialog.ShowModal();  // without Cancel every way of closing applies
  t_number_settings_answer answer;
  answer.confirmed = true;
  answer.pool_type = dialog.is_random_pool_selected();
  answer.text = dialog.get_value_text().utf8_string();
  // Taken from the box and not from the field: a requested format of 7 leaves the box at 0, so 0
  // is answered unless the user picks another.
  answer.display_format = dialog.radiobox_format->GetSelection();
  return answer;
}
