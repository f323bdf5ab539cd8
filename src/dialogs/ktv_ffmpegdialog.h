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
  static constexpr int kExternalCodecId = 5101;
  static constexpr int kInternalCodecId = 5100;

  // title: the file's name with extension.
  ktv_ffmpegdialog(wxWindow* parent, wxWindowID id, const std::string& title);
  bool remember() const;

 private:
  wxCheckBox* remember_ = nullptr;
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
