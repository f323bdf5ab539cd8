/*
 * Builds a two-page notebook of check boxes and a frame rate slider, with OK and Cancel below it.
 * The constructor creates the controls, arranges each page with sizers, adds the pages and finally
 * fits the dialog around them. No setting is loaded or stored here: the controls are public, and
 * their owner fills them before the dialog is shown and reads them afterwards. Two buttons are
 * handled here through the event table, and what they do does not wait for OK.
 */
#include "dialogs/ktv_dialogperfstab.h"

#include "core/ktv_crash.h"
#include "core/ktv_folders.h"
#include "core/ktv_host.h"
#include "dialogs/ktv_password_protector.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialogperfstab, wxDialog)
  EVT_BUTTON(ktv_dialogperfstab::kSetPasswordId, ktv_dialogperfstab::OnSetPassword)
  EVT_BUTTON(ktv_dialogperfstab::kMinidumpId, ktv_dialogperfstab::OnOpenMinidumpFolder)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialogperfstab::ktv_dialogperfstab(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& position,
                                       const wxSize& size, long)
    : wxDialog(parent, id, wxGetTranslation("Stability and Performance"), position, size, wxDEFAULT_DIALOG_STYLE) {
  notebook = new wxNotebook(this, wxID_ANY);
  // Each page is a child of the notebook, and its controls are children of the page or of a static
  // box on it; AddPage expects a page with the notebook as parent.
  stability_page = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  error_boxes = new wxCheckBox(stability_page, wxID_ANY, wxGetTranslation("Open Error Message Boxes"));
  auto* password_group =
      new wxStaticBoxSizer(wxHORIZONTAL, stability_page, wxGetTranslation("Protect settings with password"));
  // The id ties the button to its row in the event table; with wxID_ANY the click would not reach
  // OnSetPassword.
  set_password = new wxButton(password_group->GetStaticBox(), kSetPasswordId, wxGetTranslation("Set password"));
  auto* minidump_group = new wxStaticBoxSizer(wxHORIZONTAL, stability_page, wxGetTranslation("Minidumps"));
  minidump_folder_button =
      new wxButton(minidump_group->GetStaticBox(), kMinidumpId, wxGetTranslation("Open minidump directory"));
  power = new wxCheckBox(stability_page, wxID_ANY, wxGetTranslation("Disable power suspend and screensaver (r)"));
  // Starting programs and shutting down are separate permissions, so one can be granted without
  // the other. The boxes only show and take the choice; nothing in this class enforces it.
  cue_commands = new wxCheckBox(stability_page, wxID_ANY, wxGetTranslation("Cues may start programs"));
  cue_commands->SetToolTip(
      wxGetTranslation("System Command cues without dry run start their programs only while this is checked"));
  cue_shutdown = new wxCheckBox(stability_page, wxID_ANY, wxGetTranslation("Cues may shut the computer down"));
  cue_shutdown->SetToolTip(
      wxGetTranslation("Shutdown cues without dry run shut the computer down only while this is checked"));

  performance_page = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  framerate_label = new wxStaticText(performance_page, wxID_ANY, wxGetTranslation("Target Frame Rate(p)"));
  // The slider starts at 30 and runs from 1 to 240, so it can never return a frame rate of 0.
  framerate = new wxSlider(performance_page, kFramerateId, 30, 1, 240, wxDefaultPosition, wxDefaultSize,
                           wxSL_HORIZONTAL | wxSL_VALUE_LABEL | wxSL_MIN_MAX_LABELS);
  framerate->SetMinSize(wxSize(150, -1));
  auto* flood_label = new wxStaticText(performance_page, wxID_ANY, wxGetTranslation("Prevent Event Queue Flooding(p)"));
  // The check boxes on this page have empty labels because their captions are separate texts in
  // the first grid column, which keeps captions and controls aligned.
  flood = new wxCheckBox(performance_page, wxID_ANY, wxString());
  vsync_label = new wxStaticText(performance_page, wxID_ANY, wxGetTranslation("Enable OpenGL VSync(p)"));
  vsync = new wxCheckBox(performance_page, kVsyncId, wxString());
  vsync->SetToolTip(wxGetTranslation("(reduces horizontal tearing in fast moving footage)"));
  ssd_label = new wxStaticText(performance_page, wxID_ANY, wxGetTranslation("Optimize for SSD(e)"));
  ssd = new wxCheckBox(performance_page, wxID_ANY, wxString());
  ssd->SetToolTip(
      wxGetTranslation("When checked memory mapping will be used.\nMuch lower overall memory usage,\nbut fast disc "
                       "access time essential"));
  ok = new wxButton(this, wxID_OK);
  cancel = new wxButton(this, wxID_CANCEL);
  ok->SetDefault();

  auto* stability = new wxBoxSizer(wxVERTICAL);
  stability->Add(error_boxes, 0, wxALL, 5);
  password_group->Add(set_password, 0, wxALL, 5);
  stability->Add(password_group, 0, wxEXPAND);
  minidump_group->Add(minidump_folder_button, 0, wxALL, 5);
  // Proportion 1 lets this group take the spare height of the page, so the check boxes after it
  // sit at the bottom.
  stability->Add(minidump_group, 1, wxEXPAND);
  stability->Add(power, 0, wxALL, 5);
  stability->Add(cue_commands, 0, wxALL, 5);
  stability->Add(cue_shutdown, 0, wxALL, 5);
  stability_page->SetSizer(stability);

  // Four rows by two columns, filled by the four pairs of caption and control below. A fifth pair
  // needs a higher row count, because wxWidgets checks the number of items when both dimensions
  // are given.
  auto* grid = new wxFlexGridSizer(4, 2, 3, 5);
  grid->AddGrowableCol(1);
  grid->Add(framerate_label, 0, wxALL, 5);
  grid->Add(framerate, 0, wxEXPAND | wxALL, 5);
  grid->Add(flood_label, 0, wxALL, 5);
  grid->Add(flood, 0, wxALL, 5);
  grid->Add(vsync_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(vsync, 0, wxEXPAND | wxALL, 5);
  grid->Add(ssd_label, 0, wxALL, 5);
  grid->Add(ssd, 0, wxALL, 5);
  auto* performance = new wxBoxSizer(wxVERTICAL);
  performance->Add(grid, 0, wxEXPAND | wxALL, 5);
  performance_page->SetSizer(performance);

  notebook->AddPage(stability_page, wxGetTranslation("Stability"));
  notebook->AddPage(performance_page, wxGetTranslation("Performance"));

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(notebook, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(cancel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  // The fit comes after both pages are filled and added, so that the dialog is large enough for
  // the bigger of the two.
  SetSizerAndFit(column);
  Layout();
  Centre(wxBOTH | wxCENTRE_ON_SCREEN);
}

void ktv_dialogperfstab::OnSetPassword(wxCommandEvent&) {
  // Reached only through the lock: the current password is not asked again.
  ktv_password_protector protector(ktv_host_main_window(), wxID_ANY, wxString());
  // Runs at once on a temporary protector, so Cancel in this dialog does not undo a password set
  // here.
  protector.set_password();
}

// Calls the free function minidump_folder. A class member of that name would hide it here, which
// is why the button's pointer must keep a different name.
void ktv_dialogperfstab::OnOpenMinidumpFolder(wxCommandEvent&) {
  open_folder_or_report(minidump_folder(), "the minidumps");
}
