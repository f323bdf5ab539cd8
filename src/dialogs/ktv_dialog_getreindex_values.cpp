/*
 * Builds two labelled spin controls in one row above OK and Cancel, each starting at 1 within 0 to
 * 1000. All four are public, so the caller can set captions, ranges and values before showing the
 * dialog and read the numbers afterwards.
 */
#include "dialogs/ktv_dialog_getreindex_values.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

ktv_dialog_getreindex_values::ktv_dialog_getreindex_values(wxWindow* parent, wxWindowID id, const wxString& title,
                                                           const wxPoint& pos, const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE, "dialog") {
  SetTitle(_("Re-Index Values"));
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  label_a = new wxStaticText(this, wxID_ANY, "AAAA");
  value_a =
      new wxSpinCtrl(this, 7036, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 1000, 1, "wxSpinCtrl");
  label_b = new wxStaticText(this, wxID_ANY, "BBBB");
  value_b =
      new wxSpinCtrl(this, 7037, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 1000, 1, "wxSpinCtrl");
  // The casts give the list a single element type, which the compiler could not deduce from mixed
  // label and spin control pointers.
  for (wxWindow* w : {static_cast<wxWindow*>(label_a), static_cast<wxWindow*>(value_a), static_cast<wxWindow*>(label_b),
                      static_cast<wxWindow*>(value_b)}) {
    row->Add(w, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  }
  top->Add(row, 1, wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  // The fit measures the labels as they are now, so a longer caption set later needs another fit.
  SetSizerAndFit(top);
  Layout();
}
