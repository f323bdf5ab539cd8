#pragma once
// The "Error and Log Window": the toolkit's log target with a frame of its own that lists the error
// and notice lines of the run. It keeps the latest error text for the application; debug-level lines
// never show in the window. The terminal gets errors, the notices of the start-up and, when a developer
// asks for them, every line (ktv::terminal), so a run without a visible window still says what went
// wrong.

#include <wx/log.h>

class ktv_logwindow : public wxLogWindow {
 public:
  ktv_logwindow(wxWindow* parent, const wxString& title, bool show, bool pass_to_old);
  ~ktv_logwindow() override;
  // The records other threads made wait for it (ktv_log_drain_thread_records).
  void Flush() override;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};

// The box "Error" that the application's loaders show for their summary, when
// "/stability/" "open_error_message_boxes" is on; it waits for nobody (a notice box).
void log_error_message_box(const wxString& message);
