/*
 * Lays out two labelled text fields in a two-by-two grid above OK and Cancel, and routes text
 * changes in either field to one overridable handler. Labels and fields are public, so a caller
 * can replace the initial "X:" and "Y:" and read the typed text after the dialog closes.
 */
#include "dialogs/ktv_dialog_enterrealvalue.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_enterrealvalue, wxDialog)
  EVT_TEXT(wxID_ANY, ktv_dialog_enterrealvalue::OnText)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_enterrealvalue::ktv_dialog_enterrealvalue(wxWindow* parent, wxWindowID id, const wxString& title,
                                                     const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {
  label_x = new wxStaticText(this, wxID_ANY, wxGetTranslation("X:"));
  text_x = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
  label_y = new wxStaticText(this, wxID_ANY, wxGetTranslation("Y:"));
  text_y = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
  auto* ok = new wxButton(this, wxID_OK);
  auto* cancel = new wxButton(this, wxID_CANCEL);

  // Title and size set here replace the ones passed to the constructor; the size has to be final
  // before CentreOnParent, which computes the position from it.
  SetTitle(wxGetTranslation("Enter values"));
  SetSize(wxSize(350, 121));

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 2, 5, 5);
  grid->AddGrowableCol(1);
  grid->Add(label_x, 0, wxALIGN_CENTER_VERTICAL, 0);
  grid->Add(text_x, 0, wxEXPAND, 0);
  grid->Add(label_y, 0, wxALIGN_CENTER_VERTICAL, 0);
  grid->Add(text_y, 0, wxEXPAND, 0);
  top->Add(grid, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  SetSizer(top);
  Layout();
  CentreOnParent();
}

// Skip lets the event travel on to further handlers; an override that leaves it out ends the
// handling there.
void ktv_dialog_enterrealvalue::OnText(wxCommandEvent& event) { event.Skip(); }
