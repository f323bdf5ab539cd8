#pragma once
// Crash reports: what a fault signal leaves behind.
//
// A fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on any thread means the program's memory
// or control flow can no longer be trusted: going on after it risks saving a corrupted show, and
// unwinding C++ frames out of a signal handler is not safe in general (it would need every frame to
// be compiled for asynchronous unwinding). So a fault is not turned into an exception here. The
// handler runs on the thread's alternate signal stack (a stack overflow still gets its report),
// writes one text report into the crash report folder while the run's limit allows, and then lets the
// process end with the same signal, so a supervisor and the shell see what happened.
//
// The report file is named "ktv_<run count, 5 digits>_<report number, 4 digits>_<local time
// %Y-%m-%d-%H%M%S>.dmp"; report numbers start at 0 in every run. It holds the fault (signal, code,
// address), the thread (id and name), a backtrace and the last log lines.
//
// Everything the handler needs is prepared by install_crash_reporter; the handler itself only makes
// async-signal-safe calls (open, write, close, mkdir, backtrace of a loaded unwinder).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ktv::platform {

// The last log lines, kept for a crash report. Any thread may add lines without locking; the crash
// handler reads them without locking. Lines longer than kLineBytes - 1 bytes are cut.
class recent_lines_ring {
 public:
  static constexpr size_t kLines = 32;
  static constexpr size_t kLineBytes = 256;

  void add(std::string_view text) noexcept;
  // Writes the kept lines to the file descriptor, oldest first, one per line. Async-signal-safe; a
  // line that is being replaced while it is read is left out.
  void write_to(int fd) const noexcept;

 private:
  struct slot {
    std::atomic<uint64_t> stamp{0};  // 2 * sequence + 2 when complete, odd while written
    // Characters one by one, relaxed: a writer 32 lines later may reuse the slot while an older
    // writer or the reader is still on it (the stamps tell which line was read whole).
    std::atomic<char> text[kLineBytes]{};
  };
  std::atomic<uint64_t> next_{0};
  slot slots_[kLines];
};

struct crash_reporter_setup {
  std::string folder;                            // where reports go; created with its parents
  long run_count = 0;                            // the first number of every report name
  int max_reports = 10;                          // the most reports written in one run
  const recent_lines_ring* log_lines = nullptr;  // optional
};

// Installs the fault handler for the whole process and the alternate signal stack of the calling
// thread. Called once at start-up; a later call replaces the setup and starts the run's counts again.
void install_crash_reporter(const crash_reporter_setup& setup);
// Gives the calling thread an alternate signal stack (once per thread; freed when the thread ends).
void install_crash_stack();
// Names the calling thread for top -H, debuggers and crash reports (at most its first 15 bytes are
// kept).
void set_thread_name(const std::string& name);

// The fault a report describes.
struct crash_fault {
  int signal = 0;
  int code = 0;                   // the signal's si_code
  const void* address = nullptr;  // the faulting address, when the signal has one
};

// Writes a report of the fault on the calling thread (fault, thread, backtrace, last log lines of
// the installed setup) to the open file. Async-signal-safe; true when every write succeeded.
bool write_crash_report(int fd, const crash_fault& fault);

// Takes the next report number of this run (0, 1, 2, ...). Async-signal-safe.
long take_crash_report_number();
// Seconds since 1970 in local time: time() plus the UTC offset measured at installation (or at the
// first call before it). Async-signal-safe once measured.
long long local_clock_seconds();
// Writes "ktv_%05ld_%04ld_%s.dmp" with the local time formatted "%Y-%m-%d-%H%M%S" into out, with a
// terminating zero; returns the length (0 when it does not fit). Async-signal-safe.
size_t format_crash_report_name(char* out, size_t capacity, long run_count, long number, long long local_seconds);

}  // namespace ktv::platform
