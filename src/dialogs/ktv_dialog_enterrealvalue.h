#pragma once
// "Enter values": a pair of real numbers, X and Y, each in a text field beside a label the caller
// sets. The dialog checks nothing; the caller decides what an unreadable text means. OK answers
// wxID_OK; Cancel, Escape and the close box wxID_CANCEL. GUI thread.

#include <wx/dialog.h>

class wxStaticText;
class wxTextCtrl;

class ktv_dialog_enterrealvalue : public wxDialog {
 public:
  ktv_dialog_enterrealvalue(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = wxDEFAULT_DIALOG_STYLE);

  // Every change of either field; passed on.
  virtual void OnText(wxCommandEvent& event);

  wxStaticText* label_x = nullptr;
  wxTextCtrl* text_x = nullptr;
  wxStaticText* label_y = nullptr;
  wxTextCtrl* text_y = nullptr;

 private:
  wxDECLARE_EVENT_TABLE();
};
