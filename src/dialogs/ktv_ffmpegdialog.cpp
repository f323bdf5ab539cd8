/*
 * Builds a modal two-button dialog and turns its return code and tick box into an answer.
 * ktv_ask_codec_choice first looks for an installed replacement function and creates the dialog
 * only when there is none. That function lives in one static object, which ktv_ask_codec_choice
 * reads and ktv_set_codec_question writes under the same mutex.
 */
#include "dialogs/ktv_ffmpegdialog.h"

#include "core/ktv_host.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <mutex>

namespace {

std::mutex& question_mutex() {  // guards question()
  static std::mutex m;
  return m;
}
// Returns a reference, so the caller must hold question_mutex() while using it. It starts empty,
// which selects the dialog.
t_codec_question& question() {
  static t_codec_question q;
  return q;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_ffmpegdialog, wxDialog)
  EVT_BUTTON(wxID_CANCEL, ktv_ffmpegdialog::OnLoadUncached)
wxEND_EVENT_TABLE()
// clang-format on

ktv_ffmpegdialog::ktv_ffmpegdialog(wxWindow* parent, wxWindowID id, const std::string& title)
    : wxDialog(parent, id, wxString::FromUTF8(title), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog") {
  auto* heading = new wxStaticText(this, wxID_ANY, wxGetTranslation("Choose Internal vs. External Codec"),
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  auto* external_text =
      new wxStaticText(this, wxID_ANY, wxGetTranslation("External Codec:\n  - No capture process\n  - Audio\n"));
  auto* internal_text = new wxStaticText(
      this, wxID_ANY,
      wxGetTranslation("Internal Codec:\n  - Full Performance\n  - Full Speed Control incl. Slomo\n  - Capture process "
                       "needed\n  - No Audio\n"));
  auto* hint = new wxStaticText(this, wxID_ANY, wxGetTranslation("In Doubt, Choose 'External'"));
  auto* external = new wxButton(this, wxID_CANCEL, wxGetTranslation("External Codec"));
  auto* internal = new wxButton(this, wxID_OK, wxGetTranslation("Internal Codec"));
  remember_ = new wxCheckBox(this, wxID_ANY, wxGetTranslation("Remember for this file"));

  // Overrides the title given to the constructor, so ktv_ask_codec_choice has to set the file name
  // again afterwards.
  SetTitle(wxGetTranslation("Load Cached or Uncached"));
  heading->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  remember_->SetValue(true);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(heading, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);
  column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND);
  auto* descriptions = new wxBoxSizer(wxHORIZONTAL);
  for (wxStaticText* text : {external_text, internal_text}) {
    auto* cell = new wxBoxSizer(wxVERTICAL);
    // The spacer keeps each column at least 180 pixels wide, however short its translated text is.
    cell->Add(180, 5);
    cell->Add(text, 0, wxALL, 2);
    descriptions->Add(cell, 1, wxEXPAND);
  }
  column->Add(descriptions, 1, wxEXPAND);
  column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND);
  column->Add(hint, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(external, 0, wxALL, 2);
  buttons->Add(internal, 0, wxALL, 2);
  buttons->Add(remember_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  // Needs the complete sizer tree; Centre below then works with the final size.
  SetSizerAndFit(column);
  external->SetDefault();
  external->SetFocus();
  Centre(wxBOTH);
}

// The event table entry intercepts the click before wxDialog sees it. Without Skip the base class
// would not end the modal loop and the button would do nothing.
void ktv_ffmpegdialog::OnLoadUncached(wxCommandEvent& event) { event.Skip(); }

bool ktv_ffmpegdialog::remember() const { return remember_->GetValue(); }

t_codec_answer ktv_ask_codec_choice(const std::string& file_title) {
  t_codec_question ask;
  {
    std::lock_guard lock(question_mutex());
    // Copied so that the call below runs without the lock. A replacement may then call
    // ktv_set_codec_question itself without deadlocking on the non-recursive mutex.
    ask = question();
  }
  if (ask) return ask(file_title);
  ktv_ffmpegdialog dialog(ktv_host_main_window(), wxID_ANY, file_title);
  dialog.SetTitle(wxString::FromUTF8(file_title));
  t_codec_answer answer;
  // Every result other than wxID_OK counts as external. Escape with the box still ticked gives
  // internal = false, remember = true.
  answer.internal = dialog.ShowModal() == wxID_OK;
  answer.remember = dialog.remember();
  return answer;
}

void ktv_set_codec_question(t_codec_question new_question) {
  std::lock_guard lock(question_mutex());
  question() = std::move(new_question);
}
