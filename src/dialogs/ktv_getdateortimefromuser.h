#pragma once
// A date picker and a time text inside "Enter date, enter time". The picker holds whole days (00:00
// local time). OK answers wxID_OK; Cancel, Escape and the close box wxID_CANCEL. GUI thread.

#include <wx/datectrl.h>
#include <wx/dialog.h>

#include <cstdint>
#include <optional>

class wxTextCtrl;

class ktv_getdateortimefromuser : public wxDialog {
 public:
  ktv_getdateortimefromuser(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = wxDEFAULT_DIALOG_STYLE);

  // "Enter date" over the main window on the day of current_ms (today without one), the time field
  // disabled: the chosen day at 00:00:00 local time in milliseconds since 1970, nothing when
  // cancelled.
  static std::optional<int64_t> ask_day(const std::optional<int64_t>& current_ms);

  wxDatePickerCtrl* date_picker = nullptr;
  wxTextCtrl* text_time = nullptr;
};
