#pragma once
// The question which codec plays a video file: live with FFmpeg ("External Codec") or from the
// program's frame cache ("Internal Codec"), optionally remembered for the file. GUI thread.
//
// The media asks through ktv_ask_codec_choice; tests replace the dialog with scripted answers.

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxCheckBox;

class ktv_ffmpegdialog : public wxDialog {
 public:
  // "Internal Codec" ends the dialog with wxID_OK; "External Codec" (the default button), the close
  // box and Escape with wxID_CANCEL.
  static constexpr int kInternalCodecId = wxID_OK;
  static constexpr int kExternalCodecId = wxID_CANCEL;

  // title: the file's name with extension. "Remember for this file" starts ticked.
  ktv_ffmpegdialog(wxWindow* parent, wxWindowID id, const std::string& title);
  bool remember() const;
  // "External Codec": passed on to the dialog's own handling.
  void OnLoadUncached(wxCommandEvent& event);

 private:
  wxCheckBox* remember_ = nullptr;
  wxDECLARE_EVENT_TABLE();
};

struct t_codec_answer {
  bool internal = false;  // "Internal Codec" was chosen
  bool remember = false;  // "Remember for this file" was ticked
};
using t_codec_question = std::function<t_codec_answer(const std::string& file_title)>;

// Shows the dialog (parent: the main window) and answers the choice.
t_codec_answer ktv_ask_codec_choice(const std::string& file_title);
// Replaces the dialog; null restores it.
void ktv_set_codec_question(t_codec_question question);
