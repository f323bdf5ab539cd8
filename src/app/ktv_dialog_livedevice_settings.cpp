/*
 * Lets the operator edit one capture device's opening state, size and frame rate. The caller fills
 * it through set_device, set_state and set_sizes, runs it, and reads back state() and the number
 * fields; nothing is stored here. States cross this interface as fixed words, while the control
 * shows translations, and the position in one shared word table links the two.
 */
#include "app/ktv_dialog_livedevice_settings.h"

#include "dialogs/ktv_messagebox.h"
#include "media/live/ktv_livecapture.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <charconv>

namespace {

// The position in this table is also the position in the choice control. set_state and state()
// count on three entries, with "unknown" at index 1.
const char* const kStates[] = {"known", "unknown", "fail"};

// The number of a cell's text when it is one in [0, high], else 0.
int cell_number(const std::string& text, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, as from_chars also stops happily after a leading number:
  // "1920" gives 1920, but "1920px" gives 0, and so does "6000" with a limit of 5000.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > high) return 0;
  return value;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_livedevice_settings, wxDialog)
  EVT_CHOICE(wxID_ANY, ktv_dialog_livedevice_settings::OnStateChoice)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_livedevice_settings::ktv_dialog_livedevice_settings(wxWindow* parent, wxWindowID id, const wxString& title,
                                                               const wxPoint& position, const wxSize& size, long)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE, "dialog") {
  device = new wxStaticText(this, wxID_ANY, wxString());
  wxArrayString states;
  for (const char* s : kStates) states.Add(wxGetTranslation(s));
  state_choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, states);
  width_label = new wxStaticText(this, wxID_ANY, wxGetTranslation("Capture Width"));
  // The limits of the three number fields are repeated in set_sizes and have to be changed
  // together.
  width = new wxSpinCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 5000, 0);
  height_label = new wxStaticText(this, wxID_ANY, wxGetTranslation("Capture Height"));
  height = new wxSpinCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 5000, 0);
  fps_label = new wxStaticText(this, wxID_ANY, wxGetTranslation("Capture Frames per Second"));
  fps = new wxSpinCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 1000, 0);
  ok = new wxButton(this, wxID_OK);
  cancel = new wxButton(this, wxID_CANCEL);
  SetTitle(wxGetTranslation("Live Devices"));
  state_choice->SetSelection(0);

  grid = new wxFlexGridSizer(5, 2, 0, 0);
  grid->AddGrowableCol(0);
  grid->AddGrowableCol(1);
  const int label = wxALL | wxALIGN_CENTER_VERTICAL;
  grid->Add(device, 0, label, 10);
  grid->Add(state_choice, 0, wxALL, 10);
  grid->Add(width_label, 0, label, 10);
  grid->Add(width, 0, wxALL, 10);
  grid->Add(height_label, 0, label, 10);
  grid->Add(height, 0, wxALL, 10);
  grid->Add(fps_label, 0, label, 10);
  grid->Add(fps, 0, wxALL, 10);
  grid->Add(ok, 0, wxALL | wxALIGN_CENTER, 10);
  grid->Add(cancel, 0, wxALL | wxALIGN_CENTER, 10);
  SetSizer(grid);
  grid->Fit(this);
  Centre(wxBOTH);
}

void ktv_dialog_livedevice_settings::set_device(const std::string& name) {
  device->SetLabel(wxString::FromUTF8(name));
  // Tests for a prefix, case included; a name that merely contains "NDI:" further on counts as an
  // ordinary device.
  const bool stream = name.rfind("NDI:", 0) == 0 || name.rfind("Spout:", 0) == 0;
  for (wxWindow* w : std::initializer_list<wxWindow*>{width_label, width, height_label, height, fps_label, fps}) {
    // Showing is set both ways, so a later call with an ordinary device brings the rows back.
    w->Show(!stream);
  }
}

void ktv_dialog_livedevice_settings::set_state(const std::string& word) {
  // Index 1 is "unknown", which stays selected when no word matches.
  int index = 1;
  for (int i = 0; i < 3; ++i) {
    if (word == kStates[i]) index = i;
  }
  state_choice->SetSelection(index);
}

std::string ktv_dialog_livedevice_settings::state() const {
  const int index = state_choice->GetSelection();
  // Without a selection the control reports -1, which is answered with "unknown" instead of
  // indexing the table.
  return index >= 0 && index < 3 ? kStates[index] : "unknown";
}

void ktv_dialog_livedevice_settings::set_sizes(const std::string& w, const std::string& h, const std::string& rate) {
  width->SetValue(cell_number(w, 5000));
  height->SetValue(cell_number(h, 5000));
  fps->SetValue(cell_number(rate, 1000));
}

void ktv_dialog_livedevice_settings::OnStateChoice(wxCommandEvent& event) {
  // set_state changes the selection from code, which sends no choice event, so this handler is not
  // entered again.
  if (state() == "fail") set_state("unknown");
  // Comes after the "fail" rule so that it has the last word: for this device even "fail" ends up
  // as "known".
  if (device->GetLabel().utf8_string() == kOwnVirtualCameraName) {
    set_state("known");
    ktv_messagebox notice(this, wxGetTranslation("Disable Feedback in 'Streaming' Tab"),
                          wxGetTranslation("Disable Feedback"), wxOK);
    notice.ShowModal();
  }
  event.Skip();
}
