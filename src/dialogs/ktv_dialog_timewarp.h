#pragma once
// "Time Warp Setup": where a time warp starts ("Now" or a date and time), how fast it runs and for
// how long (events triggered, real or simulated seconds). The dialog reads and writes no setting;
// timewarp_setup_dialog fills it from "/io/dialog_timewarp" and stores it back on OK, and
// "Run Time Warp" reads what was stored. GUI thread.

#include <wx/calctrl.h>
#include <wx/dialog.h>

#include <cstdint>

class wxChoice;
class wxComboBox;
class wxRadioBox;
class wxTextCtrl;

class ktv_dialog_timewarp : public wxDialog {
 public:
  ktv_dialog_timewarp(wxWindow* parent, wxWindowID id, const wxString& title,
                      const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = wxDEFAULT_DIALOG_STYLE);

  // Enables the date and the time of day while "Date" is selected.
  virtual void OnStartTimeType(wxCommandEvent& event);
  void update_start_time_controls();

  // Shows text in the combo box, appending it to the list when no entry equals it (ignoring case).
  static void show_text(wxComboBox* combo, const wxString& text);

  wxRadioBox* radiobox_start_type = nullptr;
  wxCalendarCtrl* calendar_start_date = nullptr;
  wxTextCtrl* text_start_time = nullptr;
  wxComboBox* combo_warp_speed = nullptr;
  wxComboBox* combo_run_for = nullptr;
  wxChoice* choice_run_unit = nullptr;

 private:
  wxDECLARE_EVENT_TABLE();
};

// A calendar day as seconds since 1970-01-01 00:00 UTC of its local midnight; -1 when that is before
// 1970 or beyond a signed 32-bit number.
int32_t timewarp_date_seconds(const wxDateTime& day);

// "Define Time Warp": the dialog over the main window, filled from "/io/dialog_timewarp" (a stored
// start date of -1 opens on today), stored back on OK. True on OK.
bool timewarp_setup_dialog();
