#include "playlist/ktv_playlist_wizarddialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

constexpr int kWizardTypeId = 7000;

wxSpinCtrl* spin(wxWindow* parent, int low, int high, int value) {
  return new wxSpinCtrl(parent, wxID_ANY, wxString::Format("%d", value), wxDefaultPosition, wxDefaultSize,
                        wxSP_ARROW_KEYS, low, high, value);
}

}  // namespace

ktv_dialog_preload2playlist::ktv_dialog_preload2playlist(wxWindow* parent, wxWindowID id, const wxString& title,
                                                         const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Create Playlist from Preload or Textfile"));
  wxWindow* box = group->GetStaticBox();
  auto* fields = new wxFlexGridSizer(2, 5, 5);
  fields->AddGrowableCol(1);
  fields->AddGrowableRow(1);
  auto label = [&](const char* text) {
    fields->Add(new wxStaticText(box, wxID_ANY, wxGetTranslation(text)), 0, wxALIGN_CENTER_VERTICAL);
  };
  const wxString types[] = {wxGetTranslation("Preload to Playlist"), wxGetTranslation("Text to Playlist")};
  wizard_type = new wxRadioBox(box, kWizardTypeId, wxString(), wxDefaultPosition, wxDefaultSize, 2, types, 1,
                               wxRA_SPECIFY_COLS);
  label("Wizard type");
  fields->Add(wizard_type, 1, wxEXPAND);
  text = new wxTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxSize(300, 120), wxTE_MULTILINE | wxHSCROLL);
  text->SetToolTip(wxGetTranslation("One slide per line."));
  fields->AddSpacer(10);
  fields->Add(text, 1, wxEXPAND);
  clear_playlist = new wxCheckBox(box, wxID_ANY, wxString());
  clear_playlist->SetValue(true);
  label("Clear Playlist");
  fields->Add(clear_playlist);
  // The number fields in their order: label, range, first value.
  const struct {
    wxSpinCtrl*& field;
    const char* label;
    int low, high, value;
  } numbers[] = {
      {column, "Playlist column", 1, 100, 1},
      {start, "Start at preload", 1, 20, 1},
      {amount, "Amount", 0, 20, 20},
      {start_delay, "Start delay (ms)", 0, 1000000, 0},
      {fade_in, "Fade In Time (ms)", 0, 1000000, 1000},
      {fade_out, "Fade Out Time (ms)", 0, 1000000, 1000},
  };
  for (const auto& number : numbers) {
    number.field = spin(box, number.low, number.high, number.value);
    label(number.label);
    fields->Add(number.field, 1, wxEXPAND);
  }
  const wxString loops[] = {wxGetTranslation("Onestop"), wxGetTranslation("Loop")};
  loop_mode = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, loops);
  loop_mode->SetSelection(0);
  label("Loop Mode");
  fields->Add(loop_mode, 1, wxEXPAND);
  const wxString fades[] = {wxGetTranslation("No Fade"), wxGetTranslation("Auto Crossfade"),
                            wxGetTranslation("Manual Crossfade"), wxGetTranslation("Manual Crossfade, End loop")};
  fade_mode = new wxRadioBox(box, wxID_ANY, wxGetTranslation("Fade Mode"), wxDefaultPosition, wxDefaultSize, 4, fades,
                             1, wxRA_SPECIFY_COLS);
  fade_mode->SetSelection(2);
  fields->Add(fade_mode);
  fields->AddSpacer(20);
  group->Add(fields, 1, wxEXPAND | wxALL, 5);

  auto* buttons = new wxStdDialogButtonSizer;
  auto* create = new wxButton(this, wxID_OK, wxGetTranslation("Create"));
  buttons->AddButton(create);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, wxGetTranslation("Cancel")));
  buttons->Realize();
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(group, 1, wxEXPAND | wxALL, 10);
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);
  Centre();
  create->SetDefault();
  create->SetFocus();
  wizard_type->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { on_wizard_type(); });
  on_wizard_type();
}

void ktv_dialog_preload2playlist::on_wizard_type() {
  const bool text_mode = wizard_type->GetSelection() == 1;
  text->Enable(text_mode);
  start->Enable(!text_mode);
  amount->Enable(!text_mode);
  SetTitle(wxGetTranslation(text_mode ? "Create Playlist from Textfile" : "Create Playlist from Preload"));
  if (text_mode) text->SetFocus();
}

size_t ktv_dialog_preload2playlist::collect_text_lines() {
  lines.clear();
  for (int i = 0, n = text->GetNumberOfLines(); i < n; ++i) lines.push_back(text->GetLineText(i).utf8_string());
  return lines.size();
}
