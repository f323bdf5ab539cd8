/*
 * Asks the operator, in a modal dialog, how a picture folder is to be compressed and at what
 * picture rate. ask copies the question into the controls, calls the slider's handler once to fill
 * the estimate and the quality name, shows the dialog and reads the controls back into the answer.
 * The same handler runs on each slider movement, so picture size and frame count have to be set
 * before it is first called.
 */
#include "media/ktv_dialog_compressionsettings.h"

#include "core/ktv_host.h"

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_compressionsettings, wxDialog)
  EVT_COMMAND_SCROLL(ktv_dialog_compressionsettings::kQualitySliderId, ktv_dialog_compressionsettings::OnQualityScroll)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_compressionsettings::ktv_dialog_compressionsettings(wxWindow* parent, wxWindowID id, const wxString& title,
                                                               const wxPoint& position, const wxSize& size, long)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE) {
  auto* line_top = new wxStaticLine(this, wxID_ANY);
  label_file = new wxStaticText(this, wxID_ANY, "langerdateinamenmitextr", wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL);
  label_time =
      new wxStaticText(this, wxID_ANY, "00:00:00", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  auto* line_second = new wxStaticLine(this, wxID_ANY);
  // The positions 0 to 3 are the quality values themselves and index both the rate table and the
  // name table, so a new quality needs an entry in each.
  slider_quality = new wxSlider(this, kQualitySliderId, 0, 0, 3);
  label_quality = new wxStaticText(this, wxID_ANY, "label_1");
  auto* line_third = new wxStaticLine(this, wxID_ANY);
  // The answer carries the position, not the rate: "50" is index 2. Reordering the entries would
  // change what stored settings mean.
  const wxString rates[] = {"25", "30", "50", "60", "75", "100"};
  radiobox_fps =
      new wxRadioBox(this, wxID_ANY, "FPS", wxDefaultPosition, wxDefaultSize, 6, rates, 0, wxRA_SPECIFY_COLS);
  auto* import = new wxButton(this, wxID_OK, "Import");
  auto* skip = new wxButton(this, wxID_CANCEL, "Do not import");

  SetTitle("dialog_1");
  wxFont bold(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
  label_file->SetFont(bold);
  label_file->SetMinSize(wxSize(164, 16));
  label_time->SetFont(bold);
  label_time->SetMinSize(wxSize(80, -1));
  slider_quality->SetMinSize(wxSize(200, -1));
  label_quality->SetMinSize(wxSize(80, -1));
  radiobox_fps->SetSelection(0);
  import->SetDefault();

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(line_top, 0, wxEXPAND);
  auto* names = new wxBoxSizer(wxHORIZONTAL);
  names->Add(label_file, 1, wxALIGN_CENTER_VERTICAL | wxALL, 10);
  names->Add(label_time, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);
  column->Add(names, 0, wxEXPAND);
  column->Add(line_second, 0, wxEXPAND);
  auto* quality = new wxBoxSizer(wxHORIZONTAL);
  quality->Add(slider_quality, 1, wxALL, 5);
  quality->Add(label_quality, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  column->Add(quality, 0, wxEXPAND);
  column->Add(line_third, 0, wxEXPAND);
  column->Add(radiobox_fps, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(import, 0, wxALL, 5);
  buttons->Add(skip, 0, wxALL, 5);
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  // Fits the window to the minimum sizes set above, so the size passed to the constructor gives
  // way to it; centring has to come after.
  SetSizerAndFit(column);
  Centre();
}

// Divides the pixels of a frame by the rate of the quality. 1920 x 1080 at quality 1 takes 1920 *
// 1000 * 1080 / 1920000 = 1080 ms a frame, so 1000 frames give 1080000 ms, shown as 00:18:00.
int64_t ktv_dialog_compressionsettings::estimate_ms(int32_t width, int32_t height, int32_t frames, int quality) {
  static constexpr double kPixelsPerSecond[] = {5242880.0, 1920000.0, 409600.0, 26214400.0};
  const double rate = kPixelsPerSecond[quality < 0 || quality > 3 ? 0 : quality];
  // Width becomes a double first, so the product cannot overflow 32 bits.
  const float per_frame = static_cast<float>(static_cast<double>(width) * 1000.0 * height / rate);
  return static_cast<int64_t>(static_cast<float>(frames) * per_frame);
}

const char* ktv_dialog_compressionsettings::quality_name(int quality) {
  static const char* const kNames[] = {"Very Fast", "Fast", "Excellent", "Lossless"};
  // An unknown quality gets an empty name here, while the estimate falls back to the rate of
  // quality 0.
  return quality < 0 || quality > 3 ? "" : kNames[quality];
}

void ktv_dialog_compressionsettings::OnQualityScroll(wxScrollEvent&) {
  const int q = slider_quality->GetValue();
  label_time->SetLabel(wxTimeSpan::Milliseconds(estimate_ms(width, height, estimate_frames, q)).Format("%H:%M:%S"));
  label_quality->SetLabel(quality_name(q));
}

t_compression_choice ktv_dialog_compressionsettings::ask(const t_compression_question& question) {
  ktv_dialog_compressionsettings dialog(ktv_host_main_window(), wxID_ANY, wxString());
  dialog.slider_quality->SetValue(std::clamp(question.quality, 0, 3));
  // A rate index out of range falls back to the first entry, unlike the quality, which is clamped:
  // a stored 9 gives 25 pictures a second here but "Lossless" on the slider.
  dialog.radiobox_fps->SetSelection(question.fps_index >= 0 && question.fps_index < 6 ? question.fps_index : 0);
  dialog.label_file->SetLabel(wxString::FromUTF8(question.file_name));
  dialog.width = question.width;
  dialog.height = question.height;
  dialog.estimate_frames = 1000;
  wxScrollEvent none;
  // Setting the slider from code sends no scroll event, so the handler is called by hand; without
  // this the labels would still show their placeholders.
  dialog.OnQualityScroll(none);
  dialog.SetTitle("Compress To Hardware");
  t_compression_choice choice;
  choice.import = dialog.ShowModal() == wxID_OK;
  // Quality and rate are filled in even when the operator declines, so a caller has to look at
  // import first.
  choice.quality = dialog.slider_quality->GetValue();
  choice.fps_index = dialog.radiobox_fps->GetSelection();
  return choice;
}
