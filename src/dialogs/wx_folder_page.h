#pragma once
// A wizard page on which the operator picks a folder: a label, a text field with the folder's path
// and a "..." button that opens a folder dialog. The last folder chosen in the dialog is remembered
// in "/filesaving/lastfile/wxfolderwizard" "lastdirname" (default: the home folder). Leaving the page
// forwards takes the text field's folder as the page's path. GUI thread.

#include <wx/wizard.h>

#include <string>

class wxTextCtrl;

class wxFolderPage : public wxWizardPageSimple {
 public:
  wxFolderPage(wxWizard* parent, const wxString& label);

  // False (the wizard stays on the page) when the text field is empty; otherwise its text becomes
  // the path.
  bool TransferDataFromWindow() override;
  // The chosen folder, which the wizard's user reads.
  const wxString& get_path() const { return path_; }

 protected:
  void OnBrowse(wxCommandEvent& event);

  wxString path_;
  wxTextCtrl* text_ = nullptr;
  std::string section_;

 private:
  wxDECLARE_EVENT_TABLE();
};
