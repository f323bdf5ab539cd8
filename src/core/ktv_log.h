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

#include <string>
#include <string_view>

class wxString;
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
// Logs the notice only the first time this exact text is given in this run.
void KTV_INFO_ONCE(std::string_view text);
// Diagnostics for developers (start-up time, shut-down faults, undo and heap warnings): the toolkit's
// debug level, which the log window sends to the standard error stream.
void KTV_DEBUG(std::string_view text);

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
