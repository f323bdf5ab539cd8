/*
 * Builds a small form with two spin fields in a titled group; it checks nothing itself, and the
 * chosen numbers stay in the public controls, which live as long as the dialog.
 */
#include "playlist/ktv_playlist_insertdialog.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

ktv_dialog_insertplaylist::ktv_dialog_insertplaylist(wxWindow* parent, wxWindowID id, const wxString& title,
                                                     const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Insertion Point"));
  auto* fields = new wxFlexGridSizer(2, 5, 5);
  // The range 0 to 100 and the value 1 hold until a caller changes them through the public
  // pointer.
  column = new wxSpinCtrl(group->GetStaticBox(), wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                          100, 1);
  row = new wxSpinCtrl(group->GetStaticBox(), wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100,
                       1);
  fields->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, wxGetTranslation("Column")), 0,
              wxALIGN_CENTER_VERTICAL);
  fields->Add(column, 1, wxEXPAND);
  fields->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, wxGetTranslation("Row")), 0, wxALIGN_CENTER_VERTICAL);
  fields->Add(row, 1, wxEXPAND);
  group->Add(fields, 1, wxEXPAND | wxALL, 5);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(group, 1, wxEXPAND | wxALL, 10);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  // Sizes the window to its content, so it follows the last Add; Centre comes after it to work
  // with the final size.
  SetSizerAndFit(top);
  Centre();
}
