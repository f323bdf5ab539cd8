#pragma once
// The "Insert Playlist" dialog: an "Insertion Point" group with the spin fields "Column" and "Row"
// (1-based), OK and Cancel. The caller sets the ranges and reads the two values after OK.

#include <wx/dialog.h>
#include <wx/spinctrl.h>

class ktv_dialog_insertplaylist : public wxDialog {
 public:
  ktv_dialog_insertplaylist(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = wxDEFAULT_DIALOG_STYLE);

  wxSpinCtrl* column;  // owned by the dialog
  wxSpinCtrl* row;
};
