#include "dialogs/ktv_ffmpegdialog.h"

#include "core/ktv_host.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <mutex>

namespace {

std::mutex& question_mutex() {  // guards question()
  static std::mutex m;
  return m;
}
t_codec_question& question() {
  static t_codec_question q;
  return q;
}

}  // namespace

ktv_ffmpegdialog::ktv_ffmpegdialog(wxWindow* parent, wxWindowID id, const std::string& title)
    : wxDialog(parent, id, wxString::FromUTF8(title)) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(this, wxID_ANY, "Choose Internal vs. External Codec"), 0, wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* external = new wxButton(this, kExternalCodecId, "External Codec");
  auto* internal = new wxButton(this, kInternalCodecId, "Internal Codec");
  buttons->Add(external, 0, wxALL, 5);
  buttons->Add(internal, 0, wxALL, 5);
  column->Add(buttons, 0, wxALIGN_CENTER);
  remember_ = new wxCheckBox(this, wxID_ANY, "Remember for this file");
  column->Add(remember_, 0, wxALL, 10);
  column->Add(new wxStaticText(this, wxID_ANY, "In Doubt, Choose 'External'"), 0, wxALL, 10);
  SetSizerAndFit(column);
  for (wxButton* button : {external, internal}) {
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); });
  }
  SetEscapeId(kExternalCodecId);
  external->SetDefault();
  CentreOnParent();
}

bool ktv_ffmpegdialog::remember() const { return remember_->GetValue(); }

t_codec_answer ktv_ask_codec_choice(const std::string& file_title) {
  t_codec_question ask;
  {
    std::lock_guard lock(question_mutex());
    ask = question();
  }
  if (ask) return ask(file_title);
  ktv_ffmpegdialog dialog(ktv_host_main_window(), wxID_ANY, file_title);
  t_codec_answer answer;
  answer.internal = dialog.ShowModal() == ktv_ffmpegdialog::kInternalCodecId;
  answer.remember = dialog.remember();
  return answer;
}

void ktv_set_codec_question(t_codec_question new_question) {
  std::lock_guard lock(question_mutex());
  question() = std::move(new_question);
}
