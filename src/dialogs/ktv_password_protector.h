#pragma once
// The settings password prompt. Guarded commands build one, ask is_unlocked, show it modally when
// locked and go on only when it is unlocked afterwards (ktv_settings_unlocked does exactly that).
//
// No settings password can be set yet, so the prompt is always unlocked and never shown.

#include <wx/dialog.h>

class ktv_password_protector : public wxDialog {
 public:
  ktv_password_protector(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxDEFAULT_DIALOG_STYLE);

  // True when no settings password is set or the text typed into this prompt matches it.
  bool is_unlocked() const;
};

// The guard of every settings command: true when the command may run.
bool ktv_settings_unlocked();
