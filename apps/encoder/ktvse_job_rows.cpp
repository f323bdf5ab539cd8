// The job list of the window: adding files, the rows of controls, reading them back, estimates.
#include "ktvse_frame.h"

#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_picture_file.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
// FreeImage comes after the toolkit's headers (it defines Windows macros they react to).
#include <FreeImage.h>

namespace {

// Cells of one grid row. The headers, the order of the Add calls in add_job_row and the cases in
// read_job_controls must agree with it, because a cell is found again only by its position.
constexpr int kColumns = 7;

// The picture size of a file: its header for pictures, the decoder's stream for videos.
bool probe_size(const std::string& file, int& width, int& height) {
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(file.c_str());
  if (fif == FIF_UNKNOWN) {
    ktv_ffmpeg_decoder decoder(file);
    if (decoder.open() != 0) return false;
    width = decoder.get_width();
    height = decoder.get_height();
    return true;
  }
  // The header is tried first because it spares decoding the picture; only when it yields no
  // usable size is the picture itself loaded and measured.
  uint32_t w = 0, h = 0;
  if (read_picture_size(fif, file, w, h) && w > 0 && h > 0) {
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
  }
  std::string why;
  const t_picture_bitmap picture = load_bounded_picture(fif, file, why);
  if (!picture) return false;
  width = static_cast<int>(FreeImage_GetWidth(picture.get()));
  height = static_cast<int>(FreeImage_GetHeight(picture.get()));
  return true;
}

// A width of 0 sets no minimum, so the column follows its contents.
wxStaticText* header(wxWindow* parent, const wxString& text, int width) {
  auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL,
                                 "staticText");
  if (width > 0) label->SetMinSize(wxSize(width, -1));
  return label;
}

// The entries keep the order of the name table, so a selection in the control is the number stored
// in the job, whatever the language.
wxArrayString names(const char* (*name)(int), int count) {
  wxArrayString list;
  for (int i = 0; i < count; ++i) list.Add(wxGetTranslation(name(i)));
  return list;
}

}  // namespace

void ktvse_frame::OnOpenVideo(wxCommandEvent&) {
  wxFileDialog dialog(this, _("Any Video File"), wxEmptyString, wxEmptyString, "*.*", wxFD_OPEN | wxFD_MULTIPLE,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  dialog.GetPaths(paths);
  std::vector<std::string> files;
  for (const wxString& path : paths) files.push_back(path.utf8_string());
  add_files(files, true);
}

void ktvse_frame::add_files(const std::vector<std::string>& files, bool probe) {
  // The lock is recursive: read_job_controls and rebuild_job_list take it again while it is held
  // here.
  std::lock_guard lock(list_.lock);
  for (const std::string& file : files) {
    t_encoder_job job;
    job.file_name = file;
    int width = 0, height = 0;
    // ENC_FAST stands for the DXT5 qualities, which share one size rule. A width of 1918 leaves 2
    // when divided by 4, so such a file starts as Lossless; a file whose size cannot be found
    // keeps the default quality.
    if (probe && probe_size(file, width, height) && !encoder_size_fits_quality(width, height, ENC_FAST)) {
      job.quality = ENC_LOSSLESS;
    }
    list_.jobs.push_back(job);
  }
  // The edits must be read before the rebuild destroys the controls holding them. The states are
  // left out, since the worker may have changed a state that its control does not show yet. The
  // jobs just appended have no cells and are not touched.
  read_job_controls(false);
  rebuild_job_list();
}

void ktvse_frame::rebuild_job_list() {
  std::lock_guard lock(list_.lock);
  int x = 0, y = 0;
  // The scroll position is kept here and set again at the end, so that the list does not jump when
  // its rows are replaced.
  panel_->GetViewStart(&x, &y);
  Freeze();
  panel_->DestroyChildren();
  grid_ = new wxFlexGridSizer(kColumns, 0, 10);
  const std::pair<const char*, int> headers[kColumns] = {{"Filename", 200}, {"Overwrite", 70},  {"FPS", 0},
                                                         {"Quality", 70},   {"Estimated", 100}, {"Remaining", 100},
                                                         {"Status", 70}};
  for (const auto& [text, width] : headers) grid_->Add(header(panel_, wxGetTranslation(text), width), 0, wxALL, 2);
  // The panel owns the grid from here on and deletes the sizer it had before.
  panel_->SetSizer(grid_);
  for (const t_encoder_job& job : list_.jobs) add_job_row(job);
  panel_->FitInside();
  Thaw();
  Layout();
  panel_->Scroll(x, y);
}

// Takes a copy of the job: the times worked out here only feed the labels, while read_job_controls
// stores the estimate in the list.
void ktvse_frame::add_job_row(t_encoder_job job) {
  auto* name = new wxTextCtrl(panel_, wxID_ANY, wxString::FromUTF8(job.file_name), wxDefaultPosition, wxSize(200, -1),
                              0, wxDefaultValidator, "text");
  auto* overwrite =
      new wxCheckBox(panel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
  overwrite->SetValue(job.overwrite != 0);
  auto* rate = new wxChoice(panel_, wxID_ANY, wxDefaultPosition, wxSize(60, -1),
                            names(encoder_rate_name, kEncoderRateCount), 0, wxDefaultValidator, "choice");
  rate->SetSelection(job.rate_index);
  // Only a picture sequence has a rate to choose. An emptied control reports -1 as its selection,
  // which read_job_controls then stores as "not chosen".
  if (!encoder_is_picture_file(job.file_name)) {
    rate->Clear();
    rate->Disable();
  }
  auto* quality = new wxChoice(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               names(encoder_quality_name, kEncoderQualityCount), 0, wxDefaultValidator, "choice");
  quality->SetSelection(job.quality);
  auto* estimated =
      new wxStaticText(panel_, wxID_ANY, _("No time"), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  auto* remaining =
      new wxStaticText(panel_, wxID_ANY, _("No time"), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  auto* state = new wxChoice(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             names(encoder_state_name, kEncoderStateCount), 0, wxDefaultValidator, "choice");
  state->SetSelection(job.state);
  // The first estimate of a file opens and decodes it; later rebuilds use the cached facts.
  if (job.state == JOB_WAITING) job.estimated_ms = job.remaining_ms = estimate_job_time(job);
  estimated->SetLabel(encoder_time_text(job.estimated_ms));
  // A running, disabled or failed job keeps "No time" as its remaining time; a finished one shows
  // zero.
  if (job.state == JOB_WAITING || job.state == JOB_READY) {
    remaining->SetLabel(encoder_time_text(job.state == JOB_READY ? 0 : job.remaining_ms));
  }
  for (wxChoice* choice : {rate, quality, state}) choice->Bind(wxEVT_CHOICE, &ktvse_frame::OnRowEdited, this);
  overwrite->Bind(wxEVT_CHECKBOX, &ktvse_frame::OnRowEdited, this);
  grid_->Add(name, 0, wxALL, 2);
  grid_->Add(overwrite, 0, wxALL, 2);
  grid_->Add(rate, 0, wxALL, 2);
  grid_->Add(quality, 0, wxALL, 2);
  grid_->Add(estimated, 0, wxALL, 5);
  grid_->Add(remaining, 0, wxALL, 5);
  grid_->Add(state, 0, wxALL, 2);
  panel_->FitInside();
}

void ktvse_frame::read_job_controls(bool with_state) {
  std::lock_guard lock(list_.lock);
  if (!grid_) return;
  const size_t count = grid_->GetItemCount();
  // Starts behind the header row. Item 16, for instance, is row 16 / 7 - 1 = 1 and column 16 % 7 =
  // 2: the rate of the second job.
  for (size_t at = kColumns; at < count; ++at) {
    const size_t row = at / kColumns - 1;
    // More grid rows than jobs would index past the end of the list, so reading stops here.
    if (row >= list_.jobs.size()) {
      wxMessageBox(_("GUI and compressor out of sync, please restart"), _("Message"), wxOK | wxCENTRE);
      return;
    }
    t_encoder_job& job = list_.jobs[row];
    wxWindow* cell = grid_->GetItem(at)->GetWindow();
    switch (at % kColumns) {
      case 1:
        job.overwrite = static_cast<wxCheckBox*>(cell)->GetValue() ? 1 : 0;
        break;
      case 2:
        job.rate_index = static_cast<wxChoice*>(cell)->GetSelection();
        break;
      case 3:
        job.quality = static_cast<wxChoice*>(cell)->GetSelection();
        break;
      case 4:
        // Column 3 of the same row was read just before, so the estimate already uses the newly
        // chosen quality.
        job.estimated_ms = estimate_job_time(job);
        static_cast<wxStaticText*>(cell)->SetLabel(encoder_time_text(job.estimated_ms));
        break;
      case 6:
        if (with_state) job.state = static_cast<wxChoice*>(cell)->GetSelection();
        break;
      default:
        break;
    }
  }
}

void ktvse_frame::OnRowEdited(wxCommandEvent& event) {
  event.Skip();
  // Here the operator may have changed a state, so the states are read too; all rows are read, not
  // only the edited one.
  read_job_controls(true);
}

// The cache holds the facts of the file, not the estimate, so another quality needs no second look
// at the file. A failure gives 0 and is not cached: the next call tries again.
int ktvse_frame::estimate_job_time(const t_encoder_job& job) {
  auto it = video_info_cache_.find(job.file_name);
  if (it == video_info_cache_.end()) {
    ktv_ffmpeg_decoder decoder(job.file_name);
    if (decoder.open() != 0 || decoder.decode_next_video_frame() != 0) return 0;
    t_encoder_video_info info;
    info.width = decoder.get_width();
    info.height = decoder.get_height();
    const double rate = decoder.get_frame_rate();
    // Part frames are dropped: 10.5 s at 25 frames per second count as 262. A rate of 0 gives no
    // frames, for which encoder_estimate_ms returns 0.
    info.frames = static_cast<int>(decoder.get_duration_seconds() * rate);
    info.ms_per_frame = rate > 0 ? static_cast<float>(1000.0 / rate) : 0.0f;
    it = video_info_cache_.emplace(job.file_name, info).first;
  }
  return encoder_estimate_ms(it->second, job.quality);
}
