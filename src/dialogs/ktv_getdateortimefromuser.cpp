/*
 * Lays out a date picker and a time field in one dialog. The static ask_day runs it modally for a
 * date alone and converts between the picker's local date and a millisecond count.
 */
#include "dialogs/ktv_getdateortimefromuser.h"

#include "core/ktv_host.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

ktv_getdateortimefromuser::ktv_getdateortimefromuser(wxWindow* parent, wxWindowID id, const wxString& title,
                                                     const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Enter date, enter time"));
  wxWindow* box = group->GetStaticBox();
  date_picker = new wxDatePickerCtrl(box, wxID_ANY, wxDateTime::Today(), wxDefaultPosition, wxDefaultSize,
                                     wxDP_DROPDOWN | wxDP_SHOWCENTURY);
  text_time = new wxTextCtrl(box, wxID_ANY, wxGetTranslation("00:00:00"));
  auto* ok = new wxButton(box, wxID_OK);
  auto* cancel = new wxButton(box, wxID_CANCEL);
  group->Add(date_picker, 0, wxALL, 5);
  group->Add(text_time, 0, wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  group->Add(buttons, 1, wxEXPAND, 0);
  SetSizer(group);
  group->Fit(this);
  Layout();
  CentreOnParent();
}

std::optional<int64_t> ktv_getdateortimefromuser::ask_day(const std::optional<int64_t>& current_ms) {
  ktv_getdateortimefromuser dialog(ktv_host_main_window(), -1, wxGetTranslation("Enter date"));
  // Cuts the time of day, in local time, from the stored moment; without a current value the
  // picker stays at today.
  if (current_ms) dialog.date_picker->SetValue(wxDateTime(wxLongLong(*current_ms)).GetDateOnly());
  // Only the date is read back, so the time field is shown but locked.
  dialog.text_time->Disable();
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  const wxDateTime day = dialog.date_picker->GetValue().GetDateOnly();  // local midnight
  if (!day.IsValid()) return std::nullopt;
  // Milliseconds since 1970 in UTC for local midnight: 2 January 1970 at UTC+1 gives 82800000, not
  // 86400000.
  return static_cast<int64_t>(day.GetValue().GetValue());
}
