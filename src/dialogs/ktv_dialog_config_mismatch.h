#pragma once
// The frame of the table of project settings that differ from this machine's: a scrolled panel
// with a five-column grid under its header row ("Property name", "Default", "Current", "Project",
// "Software restart\nneeded") and an OK button. The caller adds one row of cells per setting to the
// panel and the grid, shows the dialog and reads the radio buttons afterwards. GUI thread.

#include <wx/dialog.h>

class wxButton;
class wxFlexGridSizer;
class wxScrolledWindow;
class wxStaticText;
class wxStdDialogButtonSizer;
class wxBoxSizer;

class ktv_dialog_config_mismatch : public wxDialog {
 public:
  ktv_dialog_config_mismatch(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                             long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

  wxStaticText* header_name = nullptr;
  wxStaticText* header_default = nullptr;
  wxStaticText* header_current = nullptr;
  wxStaticText* header_project = nullptr;
  wxStaticText* header_restart = nullptr;
  wxStdDialogButtonSizer* button_row = nullptr;
  wxButton* ok = nullptr;
  wxBoxSizer* main_sizer = nullptr;
  wxScrolledWindow* panel = nullptr;
  wxBoxSizer* panel_sizer = nullptr;
  wxFlexGridSizer* grid = nullptr;
};
