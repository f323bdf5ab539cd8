/*
 * Builds a comparison table that holds just its five headers, on a scrollable panel above an OK
 * button that belongs to the dialog itself and so stays in view while the table scrolls. The
 * constructor does all the work, from controls through sizers to the final layout, and leaves
 * public pointers through which the caller extends the panel and the grid.
 */
#include "dialogs/ktv_dialog_config_mismatch.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

ktv_dialog_config_mismatch::ktv_dialog_config_mismatch(wxWindow* parent, wxWindowID id, const wxString& title,
                                                       const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {
  panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
  panel->SetScrollRate(5, 5);
  header_name = new wxStaticText(panel, wxID_ANY, "Property name");
  header_default = new wxStaticText(panel, wxID_ANY, "Default");
  header_current = new wxStaticText(panel, wxID_ANY, "Current");
  header_project = new wxStaticText(panel, wxID_ANY, "Project");
  header_restart = new wxStaticText(panel, wxID_ANY, "Software restart\nneeded", wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE_HORIZONTAL);
  button_row = new wxStdDialogButtonSizer();
  ok = new wxButton(this, wxID_OK);
  ok->SetDefault();
  button_row->AddButton(ok);
  // Realize arranges the added buttons in the platform's order, so a further button has to be
  // added before it.
  button_row->Realize();

  // Five columns and a free row count: cells fill the grid in the order they are added, so a row
  // must add exactly five or the rows after it shift.
  grid = new wxFlexGridSizer(5, 1, 1);
  grid->AddGrowableCol(0);
  grid->SetFlexibleDirection(wxHORIZONTAL);
  grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_NONE);
  for (wxStaticText* header : {header_name, header_default, header_current, header_project, header_restart}) {
    grid->Add(header, 0, wxBOTTOM, 2);
  }
  panel_sizer = new wxBoxSizer(wxVERTICAL);
  panel_sizer->Add(grid, 1, wxEXPAND);
  panel->SetSizer(panel_sizer);
  panel->Layout();
  panel_sizer->Fit(panel);
  main_sizer = new wxBoxSizer(wxVERTICAL);
  main_sizer->Add(panel, 1, wxEXPAND | wxALL, 5);
  main_sizer->Add(button_row, 0, wxALIGN_CENTER_HORIZONTAL);
  SetSizer(main_sizer);
  Layout();
  Centre(wxBOTH | wxCENTRE_ON_SCREEN);
}
