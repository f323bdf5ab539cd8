#pragma once
// "Integer Settings": the settings dialog of a number field. A type radio box ("Number", "Number
// from random pool"), the number's spin control, a time text, the pool text and the time's display
// format ("Milliseconds", "Standard Time", "SMTPE"). Switching the format converts the shown time;
// a pool typed before switching to "Number" comes back when the pool is chosen again. There is no
// Cancel: OK, Escape and the close box all apply what is shown. GUI thread.

#include "dialogs/ktv_number_settings.h"

#include <wx/dialog.h>

class wxRadioBox;
class wxSpinCtrl;
class wxTextCtrl;

class ktv_dialog_intcontrol : public wxDialog {
 public:
  ktv_dialog_intcontrol(wxWindow* parent, wxWindowID id, const wxString& title,
                        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxDEFAULT_DIALOG_STYLE);

  virtual void OnSelectType(wxCommandEvent& event);
  virtual void OnDisplayFormat(wxCommandEvent& event);

  void update_controls(bool from_event);
  void set_random_pool_allowed(bool allowed);
  // A plain integer goes into the spin control, anything else into the pool text.
  void set_value_text(const wxString& text);
  // For "Number": the time text in time mode, else the spin value as "%d"; for a pool: the pool text.
  wxString get_value_text() const;
  bool is_random_pool_selected() const;
  // Shows or hides the time controls for time_mode and refits.
  void apply_time_mode();

  // Fills the dialog for a request in the field's order, shows it over the main window and answers
  // what it shows when it closes.
  static t_number_settings_answer ask(const t_number_settings_request& request);

  static constexpr int kTypeId = 7000;
  static constexpr int kFormatId = 7003;

  bool random_pool_mode = false;
  bool time_mode = false;
  int display_format = 0;  // 0 milliseconds, 1 standard time, 2 timecode
  wxString pool_text;

  wxRadioBox* radiobox_type = nullptr;
  wxSpinCtrl* spin_number = nullptr;
  wxTextCtrl* text_time = nullptr;
  wxTextCtrl* text_pool = nullptr;
  wxRadioBox* radiobox_format = nullptr;

 private:
  wxDECLARE_EVENT_TABLE();
};
