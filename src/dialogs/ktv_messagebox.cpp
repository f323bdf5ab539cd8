/*
 * Builds a question or notice box from a style value and answers in the operator's place while
 * boxes are switched off. The constructor settles the buttons, the default and the place;
 * ShowModal then either runs the box or returns suppressed_answer at once. is_ok_form governs both
 * the layout and the answers, so the two stay in step. The place passes from box to box through
 * the configuration, read in the constructor and written in the destructor.
 */
#include "dialogs/ktv_messagebox.h"

#include "core/ktv_configuration.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_log.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr const char* kPlace = "/dialog_message/";

// Compares the whole value, not one bit: wxOK | wxICON_ERROR is not the Ok form and gets Yes and
// No.
bool is_ok_form(long style) { return style == wxOK; }

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_messagebox, wxDialog)
  EVT_BUTTON(ktv_messagebox::kYesId, ktv_messagebox::OnButtonYes)
  EVT_BUTTON(ktv_messagebox::kNoId, ktv_messagebox::OnButtonNo)
wxEND_EVENT_TABLE()
// clang-format on

ktv_messagebox::ktv_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                               const wxPoint& position)
    : wxDialog(parent, wxID_ANY, wxString(), position, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      style_(style),
      message_text_(wxGetTranslation(message)),
      caption_text_(wxGetTranslation(caption)) {
  message_ = new wxStaticText(this, wxID_ANY, message_text_);
  yes_ = new wxButton(this, kYesId, wxGetTranslation("Yes"));
  no_ = new wxButton(this, kNoId, wxGetTranslation("No"));
  cancel_ = new wxButton(this, wxID_CANCEL, wxGetTranslation("Cancel"));

  SetTitle("Lumeranta");
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* text_row = new wxBoxSizer(wxHORIZONTAL);
  text_row->Add(message_, 0, wxALL, 20);
  column->Add(text_row, 0, wxALIGN_CENTER_HORIZONTAL);
  auto* button_row = new wxBoxSizer(wxHORIZONTAL);
  for (wxButton* b : {yes_, no_, cancel_}) button_row->Add(b, 0, wxALL, 2);
  column->Add(button_row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  // Fitted while all three buttons still count, so the frame has room for them even in the forms
  // that hide some below.
  SetSizerAndFit(column);
  Layout();

  // Later tests override earlier ones: with wxNO_DEFAULT | wxCANCEL the choice goes from Yes to No
  // and ends at Cancel.
  wxButton* focus = yes_;
  if (style_ & wxNO_DEFAULT) focus = no_;
  if (style_ & wxCANCEL) {
    cancel_->Enable();
    focus = cancel_;
  } else {
    cancel_->Hide();
  }
  if (is_ok_form(style_)) {
    yes_->SetLabel(wxGetTranslation("Ok"));
    focus = yes_;
    no_->Hide();
    cancel_->Hide();
  }
  focus->SetDefault();
  // Escape answers No in a Yes / No question (Cancel where there is one); the close box stays Cancel.
  if (!is_ok_form(style_) && !(style_ & wxCANCEL)) {
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_ESCAPE && IsModal()) {
        EndModal(wxID_NO);
        return;
      }
      // Without Skip every other key would stop here and never reach the buttons.
      event.Skip();
    });
  }
  // The focus moves to the button only when the box is shown: a box that is never shown (boxes off)
  // must not take it from the window the operator works in.
  focus_ = focus;
  SetTitle("Lumeranta: " + caption_text_);

  wxPoint place;
  {
    ktv_singleton_ref<ktv_configuration> config;
    place.y = config->get_int(kPlace, "posy", 50);
    place.x = config->get_int(kPlace, "posx", 50);
  }
  // A place left on a monitor that is gone is brought back onto one.
  if (ktv_dialog_provider* screens = get_dialog_provider())
    keep_dialog_on_screen(place.x, place.y, screens->screen_areas());
  // Overrides the position the caller passed; without stored values the box starts from 50, 50.
  Move(place);
}

ktv_messagebox::~ktv_messagebox() {
  const wxPoint place = GetScreenPosition();
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int(kPlace, "posx", place.x);
  config->set_int(kPlace, "posy", place.y);
}

bool ktv_messagebox::boxes_open() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_bool("/stability/", "open_error_message_boxes", true);
}

// wxCANCEL plays no part: wxYES_NO | wxCANCEL gives wxID_YES, and adding kYesDiscardsWork turns
// that into wxID_NO.
int ktv_messagebox::suppressed_answer(long style) {
  if (is_ok_form(style)) return wxID_OK;
  if (style & (wxNO_DEFAULT | kYesDiscardsWork)) return wxID_NO;
  return wxID_YES;
}

int ktv_messagebox::ShowModal() {
  if (boxes_open()) {
    focus_->SetFocus();
    return wxDialog::ShowModal();
  }
  const int answer = suppressed_answer(style_);
  wxString line = "Message box not shown (message boxes are off): " + caption_text_ + ": " + message_text_;
  line.Replace("\n", " ");
  if (!is_ok_form(style_)) line += answer == wxID_YES ? " - answered Yes" : " - answered No";
  KTV_INFO(line);
  return answer;
}

// The Ok form is the Yes button under another label, so the form picks the answer.
void ktv_messagebox::OnButtonYes(wxCommandEvent&) { EndModal(is_ok_form(style_) ? wxID_OK : wxID_YES); }

void ktv_messagebox::OnButtonNo(wxCommandEvent&) { EndModal(wxID_NO); }
