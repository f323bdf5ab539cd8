/*
 * Builds the encoder window and carries messages between it and the encoding worker. Calls the
 * worker makes on the sink become queued command events, which the event table routes to handlers
 * on the GUI thread, so those calls touch no controls themselves. Run and Pause go the other way,
 * through set_running. Handlers that read the shared job list hold list_.lock while they do. The
 * worker is created once the panel, status bar and job rows exist, and is destroyed before them.
 */
#include "ktvse_frame.h"

#include "ktvse_files.h"

#include "media/ktv_mt_utils.h"
#include "platform/user_folders.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>

#include <thread>

wxDEFINE_EVENT(ktvse_evt_progress, wxCommandEvent);
wxDEFINE_EVENT(ktvse_evt_remaining_time, wxCommandEvent);
wxDEFINE_EVENT(ktvse_evt_job_error, wxCommandEvent);
wxDEFINE_EVENT(ktvse_evt_queue_done, wxCommandEvent);
wxDEFINE_EVENT(ktvse_evt_jobs_changed, wxCommandEvent);

// clang-format off
wxBEGIN_EVENT_TABLE(ktvse_frame, wxFrame)
  EVT_MENU(ktvse_id::open_video, ktvse_frame::OnOpenVideo)
  EVT_MENU(ktvse_id::set_cache_path, ktvse_frame::OnSetCachePath)
  EVT_MENU(ktvse_id::quit, ktvse_frame::OnQuit)
  EVT_BUTTON(ktvse_id::run, ktvse_frame::OnRun)
  EVT_BUTTON(ktvse_id::pause, ktvse_frame::OnPause)
  EVT_COMMAND(wxID_ANY, ktvse_evt_progress, ktvse_frame::OnProgressText)
  EVT_COMMAND(wxID_ANY, ktvse_evt_remaining_time, ktvse_frame::OnRemainingTime)
  EVT_COMMAND(wxID_ANY, ktvse_evt_job_error, ktvse_frame::OnJobError)
  EVT_COMMAND(wxID_ANY, ktvse_evt_queue_done, ktvse_frame::OnQueueDone)
  EVT_COMMAND(ktvse_id::jobs_changed, ktvse_evt_jobs_changed, ktvse_frame::OnJobsChanged)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// Holds the frame without owning it. The panel owns this target and is itself a child of the
// frame, so the pointer stays valid as long as drops can arrive.
class ktvse_droptarget : public wxFileDropTarget {
 public:
  explicit ktvse_droptarget(ktvse_frame* frame) : frame_(frame) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    std::vector<std::string> files;
    for (const wxString& name : names) files.push_back(name.utf8_string());
    frame_->add_files(files, false);
    return true;
  }

 private:
  ktvse_frame* frame_;
};

}  // namespace

ktvse_frame::ktvse_frame() : wxFrame(nullptr, wxID_ANY, wxEmptyString) {
  panel_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxVSCROLL | wxHSCROLL | wxBORDER_SIMPLE, "panel");

  auto* file = new wxMenu;
  file->Append(ktvse_id::open_video, _("Open Video\tCTRL+O"));
  file->Append(ktvse_id::set_cache_path, _("Set Cache Path"));
  file->Append(ktvse_id::quit, _("Quit"));
  file->AppendSeparator();
  // The item is kept because OnJobError reads its check mark each time an error arrives.
  show_errors_ = file->AppendCheckItem(ktvse_id::show_errors, _("Show Errors"));
  auto* bar = new wxMenuBar;
  bar->Append(file, _("File"));
  SetMenuBar(bar);

  CreateStatusBar(3, wxSTB_DEFAULT_STYLE, 0, "status_line");
  auto* run =
      new wxButton(this, ktvse_id::run, _("Run"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  auto* pause = new wxButton(this, ktvse_id::pause, _("Pause"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             "button");

  SetTitle(_("Video Batch Encoder"));
  SetSize(900, 450);
  const int widths[3] = {-1, 200, 200};
  SetStatusWidths(3, widths);
  SetStatusText(_("Lumeranta Standalone Video Encoder"), 0);
  SetStatusText(_("Idle"), 1);
  SetStatusText(_("CPU Count"), 2);
  panel_->SetScrollRate(10, 10);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(panel_, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(run, 0, wxALL, 2);
  buttons->Add(pause, 0, wxALL, 2);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  SetSizer(top);
  rebuild_job_list();
  Layout();
  Centre(wxBOTH);

  panel_->SetDropTarget(new ktvse_droptarget(this));

  // The sink is a private base, so the conversion is made here, where it is accessible;
  // make_unique could not do it from a plain ktvse_frame reference.
  worker_ = std::make_unique<ktvse_compressthread>(list_, static_cast<ktvse_worker_sink&>(*this));
  worker_->start();

  // hardware_concurrency may return 0 when the number is unknown; at least one thread is used
  // then.
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  mt_set_thread_count(n);
  SetStatusText(_("CPU Cores: ") + wxString::Format("%u", n), 2);
}

ktvse_frame::~ktvse_frame() {
  // The worker stops first: a conversion in progress ends as Error before the list goes.
  worker_.reset();
}

// May be called from any thread. wxQueueEvent takes over the heap event and deletes it after
// handling, so it must not be touched afterwards. The text is converted into a new wxString for
// each event, so no string is shared between threads.
void ktvse_frame::post(wxEventType type, int id, const std::string& text) {
  auto* event = new wxCommandEvent(type, id);
  event->SetString(wxString::FromUTF8(text));
  wxQueueEvent(this, event);
}

void ktvse_frame::progress(const std::string& text) { post(ktvse_evt_progress, wxID_ANY, text); }
void ktvse_frame::remaining(const std::string& time_text) { post(ktvse_evt_remaining_time, wxID_ANY, time_text); }
void ktvse_frame::job_error() { post(ktvse_evt_job_error, ktvse_id::jobs_changed, {}); }
// The id matters here: the table entry for this event matches ktvse_id::jobs_changed only, while
// the other worker events are accepted with any id.
void ktvse_frame::jobs_changed() { post(ktvse_evt_jobs_changed, ktvse_id::jobs_changed, {}); }
void ktvse_frame::queue_done() { post(ktvse_evt_queue_done, ktvse_id::jobs_changed, {}); }

// The stored folder is created first so that the dialog has an existing folder to open at. False
// means that the operator cancelled or that storing the choice failed.
bool ktvse_frame::set_cache_path() {
  std::string folder = encoder_absolute_cache_folder();
  ktv::platform::make_folders(folder);
  wxDirDialog dialog(this, _("Set default absolute cache path"), wxString::FromUTF8(folder), wxDD_DEFAULT_STYLE,
                     wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
  if (dialog.ShowModal() != wxID_OK) return false;
  return encoder_store_cache_folder(dialog.GetPath().utf8_string());
}

void ktvse_frame::OnSetCachePath(wxCommandEvent&) { set_cache_path(); }

void ktvse_frame::OnQuit(wxCommandEvent&) { Close(true); }

void ktvse_frame::OnRun(wxCommandEvent&) {
  if (!encoder_cache_path_usable()) set_cache_path();
  // Checked again instead of relying on the dialog's result: the operator may have cancelled or
  // picked a folder that cannot be written. The worker is then not started and the status text
  // stays as it was.
  if (!encoder_cache_path_usable()) return;
  SetStatusText(_("Running"), 1);
  worker_->set_running(true);
}

void ktvse_frame::OnPause(wxCommandEvent&) {
  SetStatusText(_("Paused"), 1);
  worker_->set_running(false);
}

// An exhausted queue is handled like a press of Pause: the worker's running flag is cleared and
// the status reads "Paused".
void ktvse_frame::OnQueueDone(wxCommandEvent& event) { OnPause(event); }

void ktvse_frame::OnProgressText(wxCommandEvent& event) { SetStatusText(event.GetString(), 1); }

void ktvse_frame::OnRemainingTime(wxCommandEvent& event) {
  std::lock_guard lock(list_.lock);
  // Rows are seven cells wide, and the time is in column 5, counted from 0, of the row after the
  // job's own index: job 0 gives cell 12, job 2 gives cell 26. The max keeps a negative index from
  // wrapping to a huge size_t; the next line then rejects it.
  const size_t at = 7 * static_cast<size_t>(std::max(list_.current_job, 0)) + 12;
  // The event was queued earlier, so by now there may be no current job, no grid or fewer rows;
  // the text is dropped then.
  if (list_.current_job < 0 || !grid_ || at >= grid_->GetItemCount()) return;
  if (auto* cell = dynamic_cast<wxStaticText*>(grid_->GetItem(at)->GetWindow())) cell->SetLabel(event.GetString());
}

void ktvse_frame::OnJobError(wxCommandEvent&) {
  if (!show_errors_->IsChecked()) return;
  std::string text;
  {
    // The text is copied so that the lock is released before the modal box opens. Held during
    // ShowModal, it would block the worker until the operator closed the box.
    std::lock_guard lock(list_.lock);
    text = list_.last_error;
  }
  wxMessageDialog box(this, wxString::FromUTF8(text), _("Message"), wxOK | wxCENTRE);
  box.ShowModal();
}

void ktvse_frame::OnJobsChanged(wxCommandEvent& event) {
  event.Skip();
  // One lock covers both steps, so the list cannot change between them. The controls are read
  // before the rows are rebuilt, because edits still held only in the old controls would otherwise
  // be lost.
  std::lock_guard lock(list_.lock);
  read_job_controls(false);
  rebuild_job_list();
}
