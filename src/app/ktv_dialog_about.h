#pragma once
// "About": three pages, the hints about the settings (with the legend of the marks settings labels
// carry), the licence (KTV's own and those of the libraries it links; the field can be edited, and
// edits are not kept) and the program's version, build and the libraries it uses. Only OK: Escape
// and the close box act as OK. GUI thread.

#include <wx/dialog.h>

class wxNotebook;
class wxPanel;
class wxStaticText;
class wxTextCtrl;

class ktv_dialog_about : public wxDialog {
 public:
  ktv_dialog_about(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);

  static wxString hints_text();
  static wxString licence_text();
  static wxString about_text();

  wxStaticText* label_hints = nullptr;
  wxPanel* page_hints = nullptr;
  wxPanel* page_license = nullptr;
  wxStaticText* label_about = nullptr;
  wxPanel* page_about = nullptr;
  wxNotebook* notebook = nullptr;
  wxString licence;
  wxTextCtrl* text_license = nullptr;
};

// The main window's "About": the dialog at its stored place ("/dialogAbout/"), which it stores again
// when the dialog is closed.
bool about_dialog_show();
