/*
 * Lets the user describe a column of triggers, made either from preload places or from lines of
 * text. The constructor builds the fields and then runs the wizard type handler once, which
 * enables the fields of the chosen type and attaches or removes the drop target of the text field.
 * A file that is browsed for or dropped goes through the same loader, which replaces the text. The
 * dialog creates no playlist items: after it closes, the caller calls collect_text_lines to fill
 * the line list and reads the other values from the public controls.
 */
#include "playlist/ktv_playlist_wizarddialog.h"

#include "dialogs/ktv_filedroptarget.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_log.h"
#include "core/ktv_text_lines.h"
#include "dialogs/ktv_messagebox.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_preload2playlist, wxDialog)
  EVT_RADIOBOX(ktv_dialog_preload2playlist::kWizardTypeId, ktv_dialog_preload2playlist::OnWizardType)
  EVT_BUTTON(ktv_dialog_preload2playlist::kBrowseId, ktv_dialog_preload2playlist::OnBrowseTextFile)
  EVT_COMMAND(wxID_ANY, ktv_files_dropped_event_type, ktv_dialog_preload2playlist::OnDropTextFile)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// Text files larger than this are no list of slides.
constexpr uint64_t kMaxTextFileBytes = 16u << 20;

// The value is passed twice because wxSpinCtrl takes both a first text and an initial number.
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
  // Column 1 holds the fields and row 1 the text field, so extra space goes to the text and not to
  // the labels.
  fields->AddGrowableCol(1);
  fields->AddGrowableRow(1);
  // Adds one cell of the two-column grid. Cells fill from left to right, so each label must be
  // followed by exactly one field, or all later rows shift.
  auto label = [&](const char* text) {
    fields->Add(new wxStaticText(box, wxID_ANY, wxGetTranslation(text)), 0, wxALIGN_CENTER_VERTICAL);
  };
  const wxString types[] = {wxGetTranslation("Preload to Playlist"), wxGetTranslation("Text to Playlist")};
  wizard_type =
      new wxRadioBox(box, kWizardTypeId, wxString(), wxDefaultPosition, wxDefaultSize, 2, types, 1, wxRA_SPECIFY_COLS);
  label("Wizard type");
  fields->Add(wizard_type, 1, wxEXPAND);
  // Without wrapping, one line typed is one line counted. On Windows GetNumberOfLines counts
  // displayed lines, so wrapping would split a long slide into several.
  text = new wxTextCtrl(box, wxID_ANY,
                        wxGetTranslation("Drop .txt file here. Every line will be on slide.\nUse Semicolon ';' for "
                                         "multiline - slides."),
                        wxDefaultPosition, wxSize(300, 120), wxTE_MULTILINE | wxHSCROLL | wxTE_DONTWRAP);
  text->SetToolTip(wxGetTranslation("Drop text file here. One slide per line.\nMore text settings in 'media'"));
  label("XXXXXXX");
  fields->Add(text, 1, wxEXPAND);
  browse = new wxButton(box, kBrowseId, "...");
  // Fills the label cell, so that the button lands in the field column.
  fields->Add(10, 10);
  fields->Add(browse);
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
  // Each entry refers to the member pointer itself, so the assignment sets column, start and the
  // others. The order of the table is the order of the rows.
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
  // The caller reads the index of the chosen entry, not its text, so the order of these entries
  // matters. Index 2, "Manual Crossfade", is preselected.
  const wxString fades[] = {wxGetTranslation("No Fade"), wxGetTranslation("Auto Crossfade"),
                            wxGetTranslation("Manual Crossfade"), wxGetTranslation("Manual Crossfade, End loop")};
  fade_mode = new wxRadioBox(box, wxID_ANY, wxGetTranslation("Fade Mode"), wxDefaultPosition, wxDefaultSize, 4, fades,
                             1, wxRA_SPECIFY_COLS);
  fade_mode->SetSelection(2);
  fields->Add(fade_mode);
  fields->AddSpacer(20);
  group->Add(fields, 1, wxEXPAND | wxALL, 5);

  auto* buttons = new wxStdDialogButtonSizer;
  // With the id wxID_OK the button ends ShowModal with wxID_OK and needs no handler here.
  auto* create = new wxButton(this, wxID_OK, wxGetTranslation("Create"));
  buttons->AddButton(create);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, wxGetTranslation("Cancel")));
  buttons->Realize();
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(group, 1, wxEXPAND | wxALL, 10);
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetTitle(wxGetTranslation("Playlist Creation Wizard"));
  SetSizerAndFit(top);
  Centre();
  create->SetDefault();
  create->SetFocus();
  // Building the controls sends no radio event, so the handler is called by hand to set title and
  // enabled fields. It uses text, browse, start and amount, which must exist by now.
  wxCommandEvent none;
  OnWizardType(none);
}

void ktv_dialog_preload2playlist::OnWizardType(wxCommandEvent&) {
  const bool text_mode = wizard_type->GetSelection() == 1;
  text->Enable(text_mode);
  browse->Enable(text_mode);
  start->Enable(!text_mode);
  amount->Enable(!text_mode);
  SetTitle(wxGetTranslation(text_mode ? "Create Playlist from Textfile" : "Create Playlist from Preload"));
  if (text_mode) {
    text->SetFocus();
    // Keeps the attached target when the text type is reported again.
    if (!drop_target_) {
      drop_target_ = new ktv_filedroptarget(this);
      text->SetDropTarget(drop_target_);  // owned by the field
    }
  } else if (drop_target_) {
    // The field deletes its target here, so the pointer is cleared at once; OnDropTextFile and the
    // next switch to text test it.
    text->SetDropTarget(nullptr);
    drop_target_ = nullptr;
  }
}

void ktv_dialog_preload2playlist::OnBrowseTextFile(wxCommandEvent&) {
  ktv_dialog_provider* provider = get_dialog_provider();
  if (!provider) return;
  t_file_dialog_request request;
  request.message = wxGetTranslation("Load txt file").utf8_string();
  request.wildcard = "*.txt";
  const t_file_dialog_answer answer = provider->show_file_dialog(request);
  if (answer.confirmed && !answer.paths.empty() && !answer.paths.front().empty()) load_text_file(answer.paths.front());
}

void ktv_dialog_preload2playlist::OnDropTextFile(wxCommandEvent&) {
  // Of several dropped files the first one counts. A path that is no existing file is ignored
  // without a message.
  if (!drop_target_ || drop_target_->dropped_files().empty()) return;
  const wxFileName file(drop_target_->dropped_files()[0]);
  if (!file.FileExists()) return;
  // GetExt returns the extension without its dot, and the comparison is exact in case.
  if (file.GetExt() != "txt") {
    ktv_messagebox box(nullptr, wxGetTranslation("File must be a text file (*.txt)"), wxGetTranslation("Not supported"),
                       wxOK);
    box.ShowModal();
    return;
  }
  load_text_file(file.GetFullPath().utf8_string());
}

void ktv_dialog_preload2playlist::load_text_file(const std::string& path) {
  std::vector<std::string> file_lines;
  std::string error;
  // Returns before the text is touched, so after a failed read the field keeps what it had and the
  // reason goes to the log.
  if (!ktv::read_text_file_lines(path, kMaxTextFileBytes, file_lines, error)) {
    KTV_INFO("The text file " + path + " is not loaded: " + error);
    return;
  }
  wxString all;
  // The lines "a" and "b" become "a\nb\n", which collect_text_lines later counts as three lines,
  // the last one empty.
  for (const std::string& line : file_lines) all << wxString::FromUTF8(line) << '\n';
  text->SetValue(all);
}

size_t ktv_dialog_preload2playlist::collect_text_lines() {
  lines.clear();
  // Lines are taken as they stand: semicolons are not split and empty lines are kept, so each line
  // keeps its index.
  for (int i = 0, n = text->GetNumberOfLines(); i < n; ++i) lines.push_back(text->GetLineText(i).utf8_string());
  return lines.size();
}
