#pragma once
// "Compress To Hardware": how the frame-cache chunks of a picture folder are compressed. A quality
// slider ("Very Fast", "Fast", "Excellent", "Lossless"), the picture rate of the folder ("FPS") and
// the estimated time the compression of a given number of frames takes. "Import" answers wxID_OK,
// "Do not import", Escape and the close box wxID_CANCEL. The texts are shown as they are.
// GUI thread.

#include "media/ktv_compressthread.h"

#include <wx/dialog.h>

#include <cstdint>

class wxRadioBox;
class wxScrollEvent;
class wxSlider;
class wxStaticText;

class ktv_dialog_compressionsettings : public wxDialog {
 public:
  ktv_dialog_compressionsettings(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                 long style = wxDEFAULT_DIALOG_STYLE);

  // Recomputes the estimate and the quality's name from the slider.
  virtual void OnQualityScroll(wxScrollEvent& event);

  // Milliseconds the compression of frames pictures of width x height takes at quality (0..3).
  static int64_t estimate_ms(int32_t width, int32_t height, int32_t frames, int quality);
  // The quality's name for slider positions 0..3.
  static const char* quality_name(int quality);

  // Shows the dialog over the main window for the question, with 1000 frames for the estimate.
  static t_compression_choice ask(const t_compression_question& question);

  static constexpr int kQualitySliderId = 6999;

  int32_t width = 0, height = 0;
  int32_t estimate_frames = 0;  // frames the estimate is for

  wxStaticText* label_file = nullptr;
  wxStaticText* label_time = nullptr;
  wxSlider* slider_quality = nullptr;
  wxStaticText* label_quality = nullptr;
  wxRadioBox* radiobox_fps = nullptr;

 private:
  wxDECLARE_EVENT_TABLE();
};
