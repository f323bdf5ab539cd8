#pragma once
// Error and notice reporting.
//
// Every message for the operator goes through KTV_ERROR (errors) or KTV_INFO (notices) into the
// toolkit's log, whose target is the log window. Texts carry their code: "ME009: File does not exist".
// KTV_ERROR applies the program's rules: errors become notices while the splash is shown, while a
// show's documents are read (ktv_errors_as_info_scope), in kiosk mode and in fixture mode; an error
// repeated in a row is logged at most five times; after "/stability/" "session_error_count_max"
// errors in one run one stop line is logged and nothing after it.
//
// Texts are UTF-8. All functions may be called from any thread once the configuration store can be
// created; records from worker threads reach the log target on the GUI thread.
//
// Lock order: KTV_ERROR takes its report lock, then the configuration store's lock. The store calls
// KTV_ERROR only outside its own lock (a failed save), so nobody saves while holding the store's lock.

#include <wx/log.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ktv::platform {
class recent_lines_ring;
}

void KTV_ERROR(std::string_view text);
void KTV_ERROR(const char* text);  // null counts as the empty text
void KTV_ERROR(const wxString& text);
void KTV_INFO(std::string_view text);
void KTV_INFO(const char* text);
void KTV_INFO(const wxString& text);
inline void KTV_ERROR(const std::string& text) { KTV_ERROR(std::string_view(text)); }
inline void KTV_INFO(const std::string& text) { KTV_INFO(std::string_view(text)); }
// Records made on other threads than the GUI thread wait until the GUI thread logs, drains or
// flushes; the program's log targets drain them whenever the toolkit flushes its log (at idle time).
// GUI thread only (elsewhere they do nothing).
void ktv_log_drain_thread_records();
// Drains, then flushes the toolkit's active target.
void ktv_log_flush();
// Logs the notice only the first time this exact text is given in this run.
void KTV_INFO_ONCE(std::string_view text);
// Diagnostics for developers (start-up time, shut-down faults, undo and heap warnings): the toolkit's
// debug level. They reach the terminal only when a developer asks for them (KTV_DEBUG, below).
void KTV_DEBUG(std::string_view text);

// Inside a catch block: the text of the exception being handled, what() of a std::exception (its
// type name when what() is empty), "unknown exception" for anything else; "no exception" outside a
// handler.
std::string ktv_caught_text();
// A component's voice in the log, made once per component with its name (a literal, or a string of
// its owner declared before it: the logger keeps a view of it):
//   static constexpr ktv_logger logger{"show archive"};
// Every line it writes starts with the component: "<component>: <text>". The coded texts for the
// operator ("ME009: ...") go through KTV_ERROR and KTV_INFO as they are, without a component.
class ktv_logger {
 public:
  constexpr explicit ktv_logger(std::string_view component) : component_(component) {}

  std::string_view component() const { return component_; }
  // "<component>: <text>"; "<component>" alone for an empty text.
  std::string line(std::string_view text) const;

  // Inside a catch block whose failure the program survives: the notice "<component>: <what>:
  // <caught text>" (what says what failed; empty leaves it out). Once per distinct line in a run (as
  // KTV_INFO_ONCE), so a fault that repeats every frame or every audio block says itself once
  // instead of flooding the log.
  void caught(std::string_view what) const;
  // The same line at debug level, every time: for faults that are part of an expected path (a test
  // without the engine, a document that a later step reports as not saved).
  void debug_caught(std::string_view what) const;
  // The component's own diagnostics: a notice, an error (by KTV_ERROR's rules), a debug line.
  void info(std::string_view text) const;
  void error(std::string_view text) const;
  void debug(std::string_view text) const;

 private:
  std::string_view component_;
};

// The terminal (standard error stream). The operator's place is the log window; the terminal gets
// every error, the notices of the start-up, and developer diagnostics only when the environment
// variable KTV_DEBUG is set to anything but "" or "0" (then every notice too). Each line written there
// starts with its local wall-clock time ("14:03:27: "), every line of a message of several lines.
namespace ktv::terminal {
// Whether the environment asks for developer output (read once).
bool developer_output();
// The rule: a line of the toolkit's level, made at the time (milliseconds since the epoch), belongs on
// the terminal when it is an error, when a developer asked for output, or when it is a notice (up to
// the info level) made before the start-up ended.
bool rule_takes(unsigned long level, int64_t time_ms, int64_t start_up_end_ms, bool developer);
// The rule with this run's state.
bool takes(unsigned long level, int64_t time_ms);
// Marks the end of the start-up: notices made after it stay in the log window.
void start_up_ended();
// Writes the text, each of its non-empty lines after the time (one stamped line for an empty text).
// Any thread; one text is never interleaved with another.
void write(std::string_view text, int64_t time_ms);
void write(std::string_view text);  // stamped now
}  // namespace ktv::terminal

// The toolkit's log target before the log window exists (the start-up): the terminal by its rules.
class ktv_terminal_log : public wxLog {
 public:
  void Flush() override;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};

// While one lives, errors are logged as notices. A flag, not a count: the end of an inner scope
// clears it for an outer one too.
class ktv_errors_as_info_scope {
 public:
  ktv_errors_as_info_scope();
  ~ktv_errors_as_info_scope();
  ktv_errors_as_info_scope(const ktv_errors_as_info_scope&) = delete;
  ktv_errors_as_info_scope& operator=(const ktv_errors_as_info_scope&) = delete;
  // The first error logged as a notice since this scope began; empty when there was none.
  std::string first_error() const;
};

// Whether the splash window is shown; answered from any thread without touching windows. The splash
// window sets it when it appears and clears it when it goes.
bool is_splash_shown();
void set_splash_shown(bool shown);

namespace ktv::log_detail {
// The last lines given to any of the functions above, whether or not the log level lets them through;
// a crash report copies them.
const ktv::platform::recent_lines_ring& recent_lines();
// Errors that passed the repeat rule in this run (tests and diagnostics).
int errors_this_run();
// Starts a fresh run: clears the per-run error count and the once-only texts (tests only).
void reset_run_state();
}  // namespace ktv::log_detail
