#pragma once
// "Re-Index Values": the two numbers the IO dialog's "Re-Index" asks for (for DMX the universe and
// the first channel), each a spin control held to the range the device gives. GUI thread.

#include <wx/dialog.h>

class wxSpinCtrl;
class wxStaticText;

class ktv_dialog_getreindex_values : public wxDialog {
 public:
  ktv_dialog_getreindex_values(wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                               long style = wxDEFAULT_DIALOG_STYLE);

  wxStaticText* label_a = nullptr;
  wxSpinCtrl* value_a = nullptr;
  wxStaticText* label_b = nullptr;
  wxSpinCtrl* value_b = nullptr;
};
