/*
 * Sorts each log record by its level into up to three outputs: the application's stored error
 * text, the terminal and the window's list.
 */
#include "app/ktv_logwindow.h"

#include "app/ktv_app.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_noticebox.h"

#include <wx/frame.h>

ktv_logwindow::ktv_logwindow(wxWindow* parent, const wxString& title, bool show, bool pass_to_old)
    : wxLogWindow(parent, title, show, pass_to_old) {
  if (wxFrame* frame = GetFrame()) frame->SetSize(50, 50, 600, 400, wxSIZE_AUTO);
  // The records go no further than this target, whatever pass_to_old said.
  PassMessages(false);
}

ktv_logwindow::~ktv_logwindow() = default;

void ktv_logwindow::Flush() {
  ktv_log_drain_thread_records();
  wxLogWindow::Flush();
}

void ktv_logwindow::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
  // wxWidgets gives graver levels smaller numbers: fatal errors and errors pass this test, while a
  // warning leaves the stored error text as it was.
  if (level <= wxLOG_Error) {
    if (ktvApp* app = ktv_app()) app->set_last_error_text(msg);
  }
  // The terminal gets its share (errors, the notices of the start-up, what a developer asked for),
  // each line with its time.
  if (ktv::terminal::takes(level, info.timestampMS)) {
    const std::string text = msg.utf8_string();
    ktv::terminal::write(level > wxLOG_Info ? "Debug: " + text : text, info.timestampMS);
  }
  if (level <= wxLOG_Info) wxLogWindow::DoLogRecord(level, msg, info);
}

void log_error_message_box(const wxString& message) { ktv_show_notice_box(message, "Error", t_notice_icon::error); }
