#include "core/ktv_log.h"

#include "core/ktv_configuration.h"
#include "platform/crash_reporter.h"

#include <wx/log.h>
#include <wx/string.h>
#include <wx/thread.h>
#include <wx/time.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

constexpr const char* kRepeatSuffix = " (last message repeated more than 4 times)";

std::mutex& report_mutex() {  // guards the repeat state decision, errors_this_run and the once set
  static std::mutex m;
  return m;
}
int g_errors_this_run = 0;
std::set<std::string>& once_texts() {
  static std::set<std::string> s;
  return s;
}
std::atomic<bool> g_errors_as_info {false};
// The first error a ktv_errors_as_info_scope turned into a notice.
std::mutex g_first_converted_lock;
std::string g_first_converted;
std::atomic<bool> g_splash_shown {false};
constinit ktv::platform::recent_lines_ring g_recent_lines;

void log_record(wxLogLevel level, std::string_view text) {
  g_recent_lines.add(text);
  if (!wxLog::IsEnabled() || !wxLog::IsLevelEnabled(level, wxString())) return;
  wxLogRecordInfo info(__FILE__, __LINE__, __func__, nullptr);
  // The toolkit's own logging macros stamp the record; a record handed over directly must carry its
  // wall-clock time itself, or every line would read 00:00:00.
  info.timestampMS = wxGetUTCTimeMillis().GetValue();
#if WXWIN_COMPATIBILITY_3_0
  info.timestamp = static_cast<time_t>(info.timestampMS / 1000);
#endif
  wxLog::OnLog(level, wxString::FromUTF8(text.data(), text.size()), info);
}

void flush_if_gui_thread() {
  if (wxThread::IsMain()) wxLog::FlushActive();
}

}  // namespace

void KTV_INFO(std::string_view text) { log_record(wxLOG_Message, text); }
void KTV_INFO(const char* text) { KTV_INFO(std::string_view(text ? text : "")); }
void KTV_INFO(const wxString& text) { KTV_INFO(std::string_view(text.utf8_string())); }

// Developer diagnostics (start-up time, shut-down faults, undo and heap warnings) must be seen even
// though the program's log level drops debug lines: they then go to the standard error stream
// directly, as the log window would send them.
void KTV_DEBUG(std::string_view text) {
  if (wxLog::IsEnabled() && wxLog::IsLevelEnabled(wxLOG_Debug, wxString())) {
    log_record(wxLOG_Debug, text);
  } else {
    std::fprintf(stderr, "Debug: %.*s\n", static_cast<int>(text.size()), text.data());
  }
}

void KTV_INFO_ONCE(std::string_view text) {
  {
    std::lock_guard lock(report_mutex());
    if (!once_texts().emplace(text).second) return;
  }
  KTV_INFO(text);
}

void KTV_ERROR(const char* text) { KTV_ERROR(std::string_view(text ? text : "")); }
void KTV_ERROR(const wxString& text) {
  const std::string utf8 = text.utf8_string();
  KTV_ERROR(std::string_view(utf8));
}

void KTV_ERROR(std::string_view text) {
  ktv_singleton_ref<ktv_configuration> config;

  if (is_splash_shown() || g_errors_as_info.load()) {
    if (g_errors_as_info.load()) {
      std::lock_guard lock(g_first_converted_lock);
      if (g_first_converted.empty()) g_first_converted = text;
    }
    KTV_INFO(text);
    return;
  }
  if (config->get_bool("/windows/misc/", "kiosk_mode", false) ||
      config->get_bool("/io/", "translate_active_to_fixture_mode", false)) {
    KTV_INFO(text);
    return;
  }

  std::lock_guard lock(report_mutex());
  const int max = config->get_int("/stability/", "session_error_count_max", 100);
  const std::string last = config->get_string("/stability/", "lasterror", "noerror");
  const int count = config->get_int("/stability/", "lasterrcount", 0);
  const int repeat = (text == last) ? count + 1 : 0;

  if (repeat < 5) {
    std::string line(text);
    if (repeat == 4) line += kRepeatSuffix;
    if (g_errors_this_run < max) {
      log_record(wxLOG_Error, line);
      ++g_errors_this_run;
    } else if (g_errors_this_run == max) {
      log_record(wxLOG_Error, line + "  / reported max. session errors ( " + std::to_string(max) +
                                  " ) errors, stop reporting in this session");
      ++g_errors_this_run;
    }
    flush_if_gui_thread();
  }
  config->set_string("/stability/", "lasterror", std::string(text));
  config->set_int("/stability/", "lasterrcount", repeat);
}

ktv_errors_as_info_scope::ktv_errors_as_info_scope() {
  {
    std::lock_guard lock(g_first_converted_lock);
    g_first_converted.clear();
  }
  g_errors_as_info = true;
}

std::string ktv_errors_as_info_scope::first_error() const {
  std::lock_guard lock(g_first_converted_lock);
  return g_first_converted;
}
ktv_errors_as_info_scope::~ktv_errors_as_info_scope() { g_errors_as_info = false; }

bool is_splash_shown() { return g_splash_shown.load(); }
void set_splash_shown(bool shown) { g_splash_shown = shown; }

namespace ktv::log_detail {
const ktv::platform::recent_lines_ring& recent_lines() { return g_recent_lines; }
int errors_this_run() {
  std::lock_guard lock(report_mutex());
  return g_errors_this_run;
}
void reset_run_state() {
  std::lock_guard lock(report_mutex());
  g_errors_this_run = 0;
  once_texts().clear();
}
}  // namespace ktv::log_detail
