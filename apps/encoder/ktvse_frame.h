#pragma once
// KTV_ENCODER's window: the "File" menu, the job panel with one row of controls per job, Run and
// Pause, and the status bar. The worker reports through queued command events that the window
// handles on the GUI thread; the job list is shared with the worker under its recursive lock.

#include "ktvse_job.h"
#include "ktvse_worker.h"

#include <wx/frame.h>
#include <wx/scrolwin.h>

#include <map>
#include <memory>
#include <string>

class wxButton;
class wxFlexGridSizer;
class wxMenuItem;

wxDECLARE_EVENT(ktvse_evt_progress, wxCommandEvent);
wxDECLARE_EVENT(ktvse_evt_remaining_time, wxCommandEvent);
wxDECLARE_EVENT(ktvse_evt_job_error, wxCommandEvent);
wxDECLARE_EVENT(ktvse_evt_queue_done, wxCommandEvent);
wxDECLARE_EVENT(ktvse_evt_jobs_changed, wxCommandEvent);

namespace ktvse_id {
enum : int {
  open_video = 7003,
  set_cache_path = 7004,
  quit = 7005,
  show_errors = 7006,
  run = 7012,
  pause = 7015,
  jobs_changed = 13000
};
}

class ktvse_frame : public wxFrame, private ktvse_worker_sink {
 public:
  ktvse_frame();
  ~ktvse_frame() override;

  // Appends jobs for the files (the menu probes their size first; a drop does not) and rebuilds
  // the list.
  void add_files(const std::vector<std::string>& files, bool probe);

 private:
  // Worker sink: queued to the window.
  void progress(const std::string& text) override;
  void remaining(const std::string& time_text) override;
  void job_error() override;
  void jobs_changed() override;
  void queue_done() override;
  void post(wxEventType type, int id, const std::string& text);

  void OnOpenVideo(wxCommandEvent& event);
  void OnSetCachePath(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnRun(wxCommandEvent& event);
  void OnPause(wxCommandEvent& event);
  void OnProgressText(wxCommandEvent& event);
  void OnRemainingTime(wxCommandEvent& event);
  void OnJobError(wxCommandEvent& event);
  void OnQueueDone(wxCommandEvent& event);
  void OnJobsChanged(wxCommandEvent& event);
  void OnRowEdited(wxCommandEvent& event);

  bool set_cache_path();
  void rebuild_job_list();
  void add_job_row(t_encoder_job job);
  void read_job_controls(bool with_state);
  int estimate_job_time(const t_encoder_job& job);

  ktvse_job_list list_;
  std::map<std::string, t_encoder_video_info> video_info_cache_;
  wxScrolledWindow* panel_ = nullptr;
  wxFlexGridSizer* grid_ = nullptr;
  wxMenuItem* show_errors_ = nullptr;
  std::unique_ptr<ktvse_compressthread> worker_;

  wxDECLARE_EVENT_TABLE();
};
