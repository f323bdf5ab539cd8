/*
 * Takes the place of the active log target for the object's lifetime and keeps the records that
 * reach it, in order of arrival, where the queries find them by level or by text. Records other
 * threads made are taken in by Flush, so a test flushes before it looks for them.
 */
#include "support/ktv_log_capture.h"

#include "core/ktv_log.h"

namespace ktv::test {

log_capture::log_capture() : previous_(wxLog::SetActiveTarget(this)), previous_level_(wxLog::GetLogLevel()) {
  wxLog::SetLogLevel(wxLOG_Debug);
  ktv_log_drain_thread_records();  // other threads learn the level from here on
}

log_capture::~log_capture() {
  // SetActiveTarget hands back the target it replaces, here this object itself, which its owner
  // frees; nothing is deleted here.
  wxLog::SetActiveTarget(previous_);
  wxLog::SetLogLevel(previous_level_);
}

void log_capture::Flush() {
  ktv_log_drain_thread_records();
  wxLog::Flush();
}

void log_capture::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) {
  records.push_back({level, msg.utf8_string()});
}

std::vector<std::string> log_capture::errors() const {
  std::vector<std::string> out;
  for (const auto& r : records) {
    if (r.level == wxLOG_Error) out.push_back(r.text);
  }
  return out;
}

std::vector<std::string> log_capture::notices() const {
  std::vector<std::string> out;
  for (const auto& r : records) {
    if (r.level == wxLOG_Message) out.push_back(r.text);
  }
  return out;
}

bool log_capture::contains(const std::string& fragment) const {
  for (const auto& r : records) {
    if (r.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace ktv::test
