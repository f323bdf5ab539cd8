#pragma once
// The program's question and notice box. Four forms, chosen by three of the style flags:
//
// | style                              | buttons          | default (with the focus) |
// | exactly wxOK                       | Ok               | Ok                       |
// | wxCANCEL set                       | Yes, No, Cancel  | Cancel                   |
// | wxNO_DEFAULT set, wxCANCEL not set | Yes, No          | No                       |
// | anything else                      | Yes, No          | Yes                      |
//
// Every other flag (icons, wxCENTRE, wxSTAY_ON_TOP) is accepted and changes nothing: no icon, the
// standard frame, never centred. Yes answers wxID_YES, No wxID_NO, Cancel and the close box
// wxID_CANCEL, the single Ok button wxID_OK. All boxes share one place on the screen,
// "/dialog_message/" "posx" and "posy", which each box writes back when it is destroyed.
//
// While "/stability/" "open_error_message_boxes" is off no box is shown: its text goes to the log as
// a notice and it answers at once: wxID_OK for the Ok form, wxID_NO when wxNO_DEFAULT is set or
// the caller marked the question with kYesDiscardsWork, else wxID_YES (the operator's own command
// goes ahead: "New Show" saves and clears, "Lossless?" compresses lossless). kYesDiscardsWork marks
// the questions whose Yes throws away work that is not saved (closing the program for a restart,
// replacing a recorded animation set); it changes nothing in the box that is shown.
// GUI thread.

#include <wx/dialog.h>

class wxButton;
class wxStaticText;

class ktv_messagebox : public wxDialog {
 public:
  ktv_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style = wxOK,
                 const wxPoint& position = wxDefaultPosition);
  ~ktv_messagebox() override;

  int ShowModal() override;
  virtual void OnButtonYes(wxCommandEvent& event);
  virtual void OnButtonNo(wxCommandEvent& event);

  // A style flag of this box (beside the toolkit's): Yes of this question throws away unsaved work,
  // so the box answers No while boxes are off.
  static constexpr long kYesDiscardsWork = 0x10000000;

  // The answer a box of this style gives while boxes are off.
  static int suppressed_answer(long style);
  // Whether boxes are shown ("/stability/" "open_error_message_boxes", default on).
  static bool boxes_open();

  // The texts as shown (translated), for the operator's log and for tests.
  const wxString& get_message() const { return message_text_; }
  const wxString& get_caption() const { return caption_text_; }
  long get_style() const { return style_; }

  // Window ids of the Yes and No buttons.
  static constexpr int kYesId = 6999;
  static constexpr int kNoId = 7001;

 private:
  long style_;
  wxStaticText* message_ = nullptr;
  wxButton* yes_ = nullptr;
  wxButton* no_ = nullptr;
  wxButton* cancel_ = nullptr;
  wxButton* focus_ = nullptr;  // the default button, which takes the focus when the box shows
  wxString message_text_, caption_text_;
  wxDECLARE_EVENT_TABLE();
};
