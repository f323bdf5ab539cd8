/*
 * Collects the settings of a time warp and keeps them in the configuration between runs.
 * timewarp_setup_dialog drives it: it loads the stored values into the public controls, brings the
 * enabled states in line, shows the dialog and writes the values back after OK. The dialog class
 * itself builds the controls and reacts to the start type, while timewarp_date_seconds turns the
 * chosen day into the number that is stored.
 */
#include "dialogs/ktv_dialog_timewarp.h"

#include "core/ktv_configuration.h"
#include "core/ktv_host.h"

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <climits>
#include <ctime>

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_timewarp, wxDialog)
  EVT_RADIOBOX(wxID_ANY, ktv_dialog_timewarp::OnStartTimeType)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_timewarp::ktv_dialog_timewarp(wxWindow* parent, wxWindowID id, const wxString& title,
                                         const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {
  auto* start_group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Start time"));
  // Controls inside a static box sizer take its box as parent, not the dialog; the same goes for
  // the second group below.
  wxWindow* start_box = start_group->GetStaticBox();
  const wxString types[] = {wxGetTranslation("Now"), wxGetTranslation("Date")};
  radiobox_start_type = new wxRadioBox(start_box, wxID_ANY, wxGetTranslation("Start time type"), wxDefaultPosition,
                                       wxDefaultSize, 2, types, 0, wxRA_SPECIFY_COLS);
  calendar_start_date = new wxCalendarCtrl(start_box, wxID_ANY, wxDateTime::Today(), wxDefaultPosition, wxDefaultSize,
                                           wxCAL_SHOW_HOLIDAYS);
  text_start_time = new wxTextCtrl(start_box, wxID_ANY, "00:00:00");
  auto* run_group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Run behaviour"));
  wxWindow* run_box = run_group->GetStaticBox();
  auto* speed_label = new wxStaticText(run_box, wxID_ANY, wxGetTranslation("Warp speed factor"));
  const wxString speeds[] = {"10.0", wxGetTranslation("60.0 (1sec ~ 1min)"), wxGetTranslation("3600.0 (1sec ~ 1hr)"),
                             wxGetTranslation("86400.0 (1sec ~ 1d)")};
  // The drop-down style leaves the text editable, so a factor outside the list can be typed.
  // GetValue returns the whole entry, including a note such as "(1sec ~ 1min)".
  combo_warp_speed =
      new wxComboBox(run_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 4, speeds, wxCB_DROPDOWN);
  auto* run_label = new wxStaticText(run_box, wxID_ANY, wxGetTranslation("Run for .."));
  const wxString counts[] = {"10", "100", "1000", "10000", "100000"};
  combo_run_for =
      new wxComboBox(run_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 5, counts, wxCB_DROPDOWN);
  const wxString units[] = {wxGetTranslation("Events triggered"), wxGetTranslation("Seconds real"),
                            wxGetTranslation("Seconds simulated")};
  choice_run_unit = new wxChoice(run_box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, units);
  auto* ok = new wxButton(this, wxID_OK);
  auto* cancel = new wxButton(this, wxID_CANCEL);

  SetTitle(wxGetTranslation("Time Warp Setup"));
  radiobox_start_type->SetSelection(0);
  text_start_time->SetToolTip(wxGetTranslation("Enter time here, format 'hh:mm:ss'"));
  combo_warp_speed->SetToolTip(
      wxGetTranslation("The runtime will speed up by this factor\nto allow testing of long playlists in short time"));
  combo_warp_speed->SetSelection(0);
  combo_run_for->SetSelection(0);
  choice_run_unit->SetSelection(0);
  ok->SetDefault();

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  start_group->Add(radiobox_start_type, 0, 0, 0);
  start_group->Add(calendar_start_date, 1, wxEXPAND | wxALL, 5);
  start_group->Add(text_start_time, 0, wxEXPAND | wxALL, 5);
  // An empty spacer 180 wide and 5 high, which keeps the start column from getting narrower than
  // that.
  start_group->Add(180, 5, 0, 0, 0);
  run_group->Add(speed_label, 0, wxALL, 5);
  run_group->Add(combo_warp_speed, 0, wxEXPAND | wxALL, 5);
  run_group->Add(run_label, 0, wxALL, 5);
  run_group->Add(combo_run_for, 0, wxEXPAND | wxALL, 5);
  run_group->Add(choice_run_unit, 0, wxEXPAND | wxALL, 5);
  columns->Add(start_group, 1, wxEXPAND, 0);
  columns->Add(run_group, 1, wxEXPAND, 0);
  top->Add(columns, 1, wxEXPAND, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  SetSizerAndFit(top);
  radiobox_start_type->SetFocus();
}

// Index 0 is "Now", which needs neither date nor time. The handler reads the radio box and not the
// event, so it can also be called without a click.
void ktv_dialog_timewarp::OnStartTimeType(wxCommandEvent&) {
  const bool date = radiobox_start_type->GetSelection() != 0;
  calendar_start_date->Enable(date);
  text_start_time->Enable(date);
}

// SetSelection from code sends no event, so after loading a stored type the enabled states change
// only through this call. The empty event just satisfies the handler's signature.
void ktv_dialog_timewarp::update_start_time_controls() {
  wxCommandEvent none;
  OnStartTimeType(none);
}

void ktv_dialog_timewarp::show_text(wxComboBox* combo, const wxString& text) {
  bool listed = false;
  // The loop stops at the first match. With the speed list, "10.0" is found at index 0, while
  // "25.0" is not found and gets appended below.
  for (unsigned i = 0; i < combo->GetCount() && !listed; ++i) listed = combo->GetString(i).IsSameAs(text, false);
  if (!listed) combo->Append(text);
  combo->SetValue(text);
}

int32_t timewarp_date_seconds(const wxDateTime& day) {
  // This check has to come first, because GetValue needs a valid date.
  if (!day.IsValid()) return -1;
  const wxLongLong ms = day.GetValue();  // milliseconds since 1970 UTC
  const wxLongLong seconds = ms / 1000;
  // The sign is tested on the milliseconds because the division rounds towards zero: -500 ms would
  // become 0 seconds and look valid. In a zone one hour ahead of UTC, local midnight of 1970-01-01
  // is -3600000 ms and gives -1. The largest result is 2147483647.
  if (ms < 0 || seconds > INT32_MAX) return -1;
  return static_cast<int32_t>(seconds.GetValue());
}

bool timewarp_setup_dialog() {
  ktv_singleton_ref<ktv_configuration> config;
  const char* section = "/io/dialog_timewarp";
  ktv_dialog_timewarp dialog(ktv_host_main_window(), -1, wxGetTranslation("Time Warp Setup"));
  const int type = config->get_int(section, "starttimetype", 0);
  // A stored index that the radio box does not have falls back to 0; the run unit below is treated
  // the same way with its three entries.
  dialog.radiobox_start_type->SetSelection(type >= 0 && type < 2 ? type : 0);
  ktv_dialog_timewarp::show_text(dialog.combo_warp_speed,
                                 wxString::FromUTF8(config->get_string(section, "warpspeed", "10.0")));
  ktv_dialog_timewarp::show_text(dialog.combo_run_for,
                                 wxString::FromUTF8(config->get_string(section, "stepcount", "10")));
  const int unit = config->get_int(section, "steptype", 0);
  dialog.choice_run_unit->SetSelection(unit >= 0 && unit < 3 ? unit : 0);
  dialog.text_start_time->SetValue(wxString::FromUTF8(config->get_string(section, "starttime", "00:00:00")));
  const int32_t date = config->get_int(section, "startdate", static_cast<int32_t>(std::time(nullptr)));
  // For -1 the calendar keeps the current day that the constructor gave it. Otherwise the time of
  // day is cut off, since the start time is held separately as text.
  if (date != -1) dialog.calendar_start_date->SetDate(wxDateTime(static_cast<time_t>(date)).GetDateOnly());
  // Must follow the SetSelection above, whose result it reads.
  dialog.update_start_time_controls();
  // Returning here, before the first set call, leaves the stored section unchanged on Cancel.
  if (dialog.ShowModal() != wxID_OK) return false;
  config->set_int(section, "starttimetype", dialog.radiobox_start_type->GetSelection());
  // A day that timewarp_date_seconds cannot express is stored as -1, which the loading code above
  // reads as "no date".
  config->set_int(section, "startdate", timewarp_date_seconds(dialog.calendar_start_date->GetDate()));
  config->set_int(section, "steptype", dialog.choice_run_unit->GetSelection());
  // The three texts are stored as typed, so code that reads them has to parse them, including any
  // note after the number.
  config->set_string(section, "warpspeed", dialog.combo_warp_speed->GetValue().utf8_string());
  config->set_string(section, "stepcount", dialog.combo_run_for->GetValue().utf8_string());
  config->set_string(section, "starttime", dialog.text_start_time->GetValue().utf8_string());
  return true;
}
