#include "core/ktv_log.h"

#include "core/ktv_configuration.h"
#include "core/ktv_text_scan.h"
#include "platform/crash_reporter.h"

#include <wx/log.h>
#include <wx/string.h>
#include <wx/thread.h>
#include <wx/time.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <typeinfo>

namespace {

constexpr const char* kRepeatSuffix = " (last message repeated more than 4 times)";

// Both kept until the process ends, as the thread records are: a thread may still log while static
// objects are destroyed.
std::mutex& report_mutex() {  // guards the repeat state decision, errors_this_run and the once set
  static auto* m = new std::mutex;
  return *m;
}
int g_errors_this_run = 0;
std::set<std::string>& once_texts() {
  static auto* s = new std::set<std::string>;
  return *s;
}
std::atomic<bool> g_errors_as_info{false};
// The first error a ktv_errors_as_info_scope turned into a notice.
std::mutex g_first_converted_lock;
std::string g_first_converted;
std::atomic<bool> g_splash_shown{false};
constinit ktv::platform::recent_lines_ring g_recent_lines;

// Hands one record to the toolkit's active target. GUI thread only.
void hand_to_toolkit(wxLogLevel level, std::string_view text, int64_t time_ms) {
  if (!wxLog::IsEnabled() || !wxLog::IsLevelEnabled(level, wxString())) return;
  wxLogRecordInfo info(__FILE__, __LINE__, __func__, nullptr);
  // The toolkit's own logging macros stamp the record; a record handed over directly must carry its
  // wall-clock time itself, or every line would read 00:00:00.
  info.timestampMS = time_ms;
#if WXWIN_COMPATIBILITY_3_0
  info.timestamp = static_cast<time_t>(info.timestampMS / 1000);
#endif
  wxLog::OnLog(level, wxString::FromUTF8(text.data(), text.size()), info);
}

// The records of the other threads wait here for the GUI thread. The toolkit would keep them
// itself, but for every thread it did not start that logs (a loader thread per picture opened) it
// also makes a state of about 1.5 KB that it never frees. Bounded: a thread that floods the log
// loses the records beyond the bound, and the next drain says how many.
struct t_thread_record {
  wxLogLevel level;
  std::string text;
  int64_t time_ms;
};
constexpr size_t kMaxThreadRecords = 10000;
// Kept until the process ends: threads may still log while static objects are destroyed.
struct t_thread_records {
  std::mutex lock;
  std::deque<t_thread_record> records;
  size_t dropped = 0;
};
t_thread_records& thread_records() {
  static auto* records = new t_thread_records;
  return *records;
}
// The toolkit's global log level as the GUI thread last saw it, for the other threads (the
// toolkit's own copy is the GUI thread's to change); until then every record is kept.
std::atomic<unsigned long> g_level_seen{ULONG_MAX};

// The program's log level drops debug lines once the log window exists: a developer who asked for
// diagnostics then gets them on the terminal directly, as the log window would send them. GUI thread.
void deliver(wxLogLevel level, std::string_view text, int64_t time_ms) {
  if (level == wxLOG_Debug && !(wxLog::IsEnabled() && wxLog::IsLevelEnabled(wxLOG_Debug, wxString()))) {
    if (ktv::terminal::developer_output()) ktv::terminal::write("Debug: " + std::string(text), time_ms);
    return;
  }
  hand_to_toolkit(level, text, time_ms);
}

void log_record(wxLogLevel level, std::string_view text) {
  g_recent_lines.add(text);
  const int64_t now = wxGetUTCTimeMillis().GetValue();
  if (!wxThread::IsMain()) {
    // The level alone (no component levels are used) says whether the GUI thread would deliver it.
    if (level > g_level_seen.load(std::memory_order_relaxed) &&
        !(level == wxLOG_Debug && ktv::terminal::developer_output()))
      return;
    t_thread_records& q = thread_records();
    const std::lock_guard lock(q.lock);
    if (q.records.size() < kMaxThreadRecords) {
      q.records.push_back({level, std::string(text), now});
    } else {
      ++q.dropped;
    }
    return;
  }
  ktv_log_drain_thread_records();
  deliver(level, text, now);
}

void flush_if_gui_thread() {
  if (wxThread::IsMain()) ktv_log_flush();
}

}  // namespace

void ktv_log_drain_thread_records() {
  if (!wxThread::IsMain()) return;
  g_level_seen.store(wxLog::GetLogLevel(), std::memory_order_relaxed);
  std::deque<t_thread_record> records;
  size_t dropped = 0;
  {
    t_thread_records& q = thread_records();
    const std::lock_guard lock(q.lock);
    records.swap(q.records);
    std::swap(dropped, q.dropped);
  }
  for (const t_thread_record& r : records) deliver(r.level, r.text, r.time_ms);
  if (dropped > 0) {
    hand_to_toolkit(wxLOG_Message,
                    std::to_string(dropped) + " notice(s) of other threads were left out: too many came at once",
                    wxGetUTCTimeMillis().GetValue());
  }
}

void ktv_log_flush() {
  ktv_log_drain_thread_records();
  wxLog::FlushActive();
}

void ktv_terminal_log::Flush() {
  ktv_log_drain_thread_records();
  wxLog::Flush();
}

void KTV_INFO(std::string_view text) { log_record(wxLOG_Message, text); }
void KTV_INFO(const char* text) { KTV_INFO(std::string_view(text ? text : "")); }
void KTV_INFO(const wxString& text) { KTV_INFO(std::string_view(text.utf8_string())); }

void KTV_DEBUG(std::string_view text) { log_record(wxLOG_Debug, text); }

void KTV_INFO_ONCE(std::string_view text) {
  {
    std::lock_guard lock(report_mutex());
    if (!once_texts().emplace(text).second) return;
  }
  KTV_INFO(text);
}

std::string ktv_caught_text() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "no exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    const char* what = e.what();
    if (what && *what) return what;
    return typeid(e).name();
  } catch (...) {
    return "unknown exception";
  }
}

std::string ktv_logger::line(std::string_view text) const {
  std::string out(component_);
  if (!text.empty()) out.append(": ").append(text);
  return out;
}

void ktv_logger::caught(std::string_view what) const { KTV_INFO_ONCE(line(what) + ": " + ktv_caught_text()); }
void ktv_logger::debug_caught(std::string_view what) const { KTV_DEBUG(line(what) + ": " + ktv_caught_text()); }
void ktv_logger::info(std::string_view text) const { KTV_INFO(line(text)); }
void ktv_logger::error(std::string_view text) const { KTV_ERROR(line(text)); }
void ktv_logger::debug(std::string_view text) const { KTV_DEBUG(line(text)); }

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

namespace ktv::terminal {
namespace {
std::atomic<int64_t> g_start_up_end_ms{INT64_MAX};

int64_t now_ms() { return wxGetUTCTimeMillis().GetValue(); }
}  // namespace

bool developer_output() {
  static const bool wanted = [] {
    const char* value = std::getenv("KTV_DEBUG");
    return value && *value && std::string_view(value) != "0";
  }();
  return wanted;
}

bool rule_takes(unsigned long level, int64_t time_ms, int64_t start_up_end_ms, bool developer) {
  if (level <= wxLOG_Error || developer) return true;
  return level <= wxLOG_Info && time_ms <= start_up_end_ms;
}

bool takes(unsigned long level, int64_t time_ms) {
  return rule_takes(level, time_ms, g_start_up_end_ms.load(), developer_output());
}

void start_up_ended() {
  int64_t open = INT64_MAX;
  g_start_up_end_ms.compare_exchange_strong(open, now_ms());
}

void write(std::string_view text, int64_t time_ms) {
  const std::time_t seconds = static_cast<std::time_t>(time_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S: ", &local);
  std::string out;
  for (std::string_view line : ktv::split_lines(text)) {
    if (!line.empty()) out.append(stamp).append(line).append("\n");
  }
  if (out.empty()) out.append(stamp).append("\n");
  static std::mutex m;
  std::lock_guard lock(m);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void write(std::string_view text) { write(text, now_ms()); }
}  // namespace ktv::terminal

void ktv_terminal_log::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
  if (!ktv::terminal::takes(level, info.timestampMS)) return;
  const std::string text = msg.utf8_string();
  ktv::terminal::write(level > wxLOG_Info ? "Debug: " + text : text, info.timestampMS);
}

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
