#include "dialogs/ktv_password_protector.h"

ktv_password_protector::ktv_password_protector(wxWindow* parent, wxWindowID id, const wxString& title,
                                               const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {}

bool ktv_password_protector::is_unlocked() const { return true; }

bool ktv_settings_unlocked() {
  ktv_password_protector prompt(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_DIALOG_STYLE);
  if (!prompt.is_unlocked()) prompt.ShowModal();
  return prompt.is_unlocked();
}
