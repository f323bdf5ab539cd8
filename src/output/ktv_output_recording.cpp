// The output render's side of AVI recording: the Capture menu's requests and the frame hand-over.

#include "core/ktv_system.h"
#include "core/ktv_configuration.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "output/ktv_avirecorder.h"
#include "output/ktv_output_render.h"
#include "platform/ktv_ipc_memory.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstdio>

// Answers true only once the recorder runs; each refusal or cancelled dialog returns false with
// recording_ still off. The modal dialogs hold up the caller until they are answered.
bool ktv_output_render::start_avi_recording() {
  if (recording_) return false;
  bool pure_internal = true, open = true;
  uint32_t rate = 30;
  {
    // The configuration reference ends with this block, before a dialog opens.
    ktv_singleton_ref<ktv_configuration> config;
    pure_internal = config->get_bool("/media/virtual/", "pure_internal", true);
    open = config->get_bool("/media/virtual/", "open", true);
    rate = static_cast<uint32_t>(engine_framerate());
  }
  if (pure_internal) {
    ktv_messagebox box(
        nullptr, "To record, please turn on\n\"Windows Lumeranta_01 camera device\"\nin Settings->Media->Streaming",
        "Message", wxOK | wxCENTRE);
    box.ShowModal();
    return false;
  }
  // Recording takes what the frame block gets: without the block there would be no frame.
  if (!open || !camera_block_ || !camera_block_->opened()) {
    KTV_ERROR(
        "Capturing refused: the output reaches no virtual camera frame block (\"/media/virtual/\" \"open\" is off, "
        "or the block could not be created), so no frame would be recorded");
    return false;
  }
  char proposed[64];
  // The counter moves on even if the dialog is then cancelled, so proposed names can skip numbers.
  // A count of 7 gives "capturesession_07.avi".
  std::snprintf(proposed, sizeof proposed, "capturesession_%.2i.avi", recording_file_counter_++);
  ktv_dialog_provider* dialogs = get_dialog_provider();
  if (!dialogs) return false;
  t_file_dialog_request request;
  // The toolkit's open dialog takes only files that exist: a new recording is named in its save
  // form, which (as the open form elsewhere) asks nothing before an existing file is replaced.
  request.open = false;
  request.message = wxGetTranslation("Avi file to write to").utf8_string();
  request.file = proposed;
  request.wildcard = "*.avi";
  request.window_name = "filedlg";
  const t_file_dialog_answer answer = dialogs->show_file_dialog(request);
  if (!answer.confirmed || answer.paths.empty()) return false;
  // The recorder is kept for later recordings; start gets the camera size again each time, as it
  // may differ from the one at construction.
  if (!recorder_) recorder_ = std::make_unique<ktv_render_avirecorder>(camera_width_, camera_height_);
  if (!recorder_->start(answer.paths.front(), camera_width_, camera_height_, rate)) {
    // An empty error text marks the operator's own cancelling, which is logged as information and
    // not as an error.
    if (recorder_->error().empty()) {
      KTV_INFO("Capturing not started: no compressor was chosen");
    } else {
      KTV_ERROR(recorder_->error());
    }
    return false;
  }
  recording_ = true;
  if (ktv_host* host = ktv_get_host()) host->host_enable_capture_items(true);
  // Noted here so that push_recorder_frame sees no difference and does not tell the host again.
  capture_items_state_ = 1;
  KTV_INFO("Capturing to " + recorder_->writer().get_file_name());
  return true;
}

bool ktv_output_render::stop_avi_recording() {
  if (!recording_) return false;
  // Cleared before the recorder stops, so that a throwing stop still leaves recording off. The
  // exception is only logged, and the host's items are switched back in either case.
  recording_ = false;
  if (recorder_) {
    try {
      recorder_->stop();
      KTV_INFO("Capturing ended: " + recorder_->writer().get_file_name() + " holds " +
               std::to_string(recorder_->frames_written()) + " of the " + std::to_string(recorder_->frames_handed()) +
               " frames handed over");
    } catch (const std::exception&) {
      KTV_ERROR("Stopping Capture Avi failed");
    }
  }
  if (ktv_host* host = ktv_get_host()) host->host_enable_capture_items(false);
  capture_items_state_ = 0;
  return true;
}

// First brings the host's capture items in line if recording_ differs from the state last
// reported, so the host is called on a change and not per frame. Answers true in each case, also
// when nothing is recorded.
bool ktv_output_render::push_recorder_frame(const uint8_t* bytes, int64_t length) {
  const int state = recording_ ? 1 : 0;
  if (state != capture_items_state_) {
    capture_items_state_ = state;
    if (ktv_host* host = ktv_get_host()) host->host_enable_capture_items(recording_);
  }
  if (!recording_ || !recorder_) return true;
  ktv_host* host = ktv_get_host();
  // Fixed frame times need a host that declines real-time recording; without a host this is false.
  const bool fixed_frame_times = host && !host->host_record_in_realtime();
  recorder_->push_frame(bytes, length, fixed_frame_times);
  return true;
}
