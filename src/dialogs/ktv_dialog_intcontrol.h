#pragma once
// "Number Settings": the dialog of a number field. A type choice ("Number", "Number from random
// pool"), the number's spin control, a time text, the pool text and the time's display format.
// GUI thread.

#include "dialogs/ktv_number_settings.h"

#include <wx/dialog.h>

class wxChoice;
class wxSpinCtrl;
class wxTextCtrl;

class ktv_dialog_intcontrol : public wxDialog {
 public:
  ktv_dialog_intcontrol(wxWindow* parent, int id, const wxString& title);

  void set_range(int min, int max, int value);
  void set_time(bool time_value);
  void set_display_format(int format);
  int get_display_format() const;
  void set_pool_allowed(bool allowed);
  // A pool expression goes into the pool text, a plain integer into the spin control.
  void set_expression(const wxString& text);
  void set_time_text(const wxString& text);
  bool is_pool_type() const;
  // For "Number": the spin value as "%d", or the time text for a time; for a pool: the pool text.
  wxString value_text() const;

  // Shows the dialog for a request, with the main window as parent.
  static t_number_settings_answer ask(const t_number_settings_request& request);

 private:
  wxChoice* type_ = nullptr;
  wxSpinCtrl* number_ = nullptr;
  wxTextCtrl* time_ = nullptr;
  wxTextCtrl* pool_ = nullptr;
  wxChoice* format_ = nullptr;
  bool time_value_ = false;
};
