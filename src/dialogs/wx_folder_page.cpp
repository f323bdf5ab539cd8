/*
 * Lays out the page in one column and keeps path_ in step with the text field at two moments: when
 * the folder dialog is confirmed and when the page hands over its data. Text typed by hand stays
 * in the field until the second of these.
 */
#include "dialogs/wx_folder_page.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/ktv_configuration.h"

// clang-format off
wxBEGIN_EVENT_TABLE(wxFolderPage, wxWizardPageSimple)
  EVT_BUTTON(wxID_ANY, wxFolderPage::OnBrowse)
wxEND_EVENT_TABLE()
// clang-format on

wxFolderPage::wxFolderPage(wxWizard* parent, const wxString& label)
    : wxWizardPageSimple(parent, nullptr, nullptr, wxNullBitmap) {
  section_ =
      "/filesaving/lastfile/"
      "wxfolderwizard";
  {
    ktv_singleton_ref<ktv_configuration> config;
    path_ = wxString::FromUTF8(config->get_string(section_, "lastdirname", wxGetHomeDir().utf8_string()));
  }
  auto* text_label = new wxStaticText(this, wxID_ANY, label);
  auto* button = new wxButton(this, wxID_ANY, "...");
  text_ = new wxTextCtrl(this, wxID_ANY, path_);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(text_label, 0, wxALL, 2);
  sizer->Add(text_, 0, wxEXPAND | wxALL, 5);
  sizer->Add(button, 0, wxALL, 5);
  SetSizerAndFit(sizer);
  Layout();
  Centre(wxBOTH);
}

bool wxFolderPage::TransferDataFromWindow() {
  const wxString typed = text_->GetValue();
  if (typed.empty()) return false;
  // The folder shown is the folder the wizard's user gets.
  path_ = typed;
  return true;
}

void wxFolderPage::OnBrowse(wxCommandEvent&) {
  // The dialog starts from path_, not from text typed since and not yet taken over.
  wxDirDialog dialog(this, _("Select a new directory"), path_, 0, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
  // Cancelling leaves the path, the field and the stored setting as they were.
  if (dialog.ShowModal() != wxID_OK) return;
  path_ = dialog.GetPath();
  text_->SetValue(path_);
  ktv_singleton_ref<ktv_configuration> config;
  // A folder typed by hand does not come through here, so it is not remembered.
  config->set_string(section_, "lastdirname", path_.utf8_string());
}
