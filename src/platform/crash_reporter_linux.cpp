#include "platform/crash_reporter.h"

#include "platform/user_folders.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace ktv::platform {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kFolderBytes = PATH_MAX;
constexpr size_t kNameBytes = 64;
// Report names tried before the report is given up (an existing name takes the next number).
constexpr int kNameAttempts = 1000;
constexpr size_t kAltStackBytes = 64 * 1024;

// Prepared by install_crash_reporter, read by the handler.
char g_folder[kFolderBytes] = {};
long g_run_count = 0;
int g_max_reports = 0;
const recent_lines_ring* g_log_lines = nullptr;
std::atomic<long long> g_utc_offset{0};
std::atomic<bool> g_utc_offset_known{false};

// Shared by every thread that faults.
std::atomic<int> g_reports_attempted{0};
std::atomic<long> g_next_number{0};
std::atomic<pid_t> g_writer{0};  // the thread writing the run's report, 0 before any fault

// The decimal digits of |value|, lowest first; returns their count (at most 20).
size_t reversed_digits(long long value, char* out) {
  unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  size_t n = 0;
  do {
    out[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  return n;
}

// Collects text in a fixed buffer and writes it with write(2); remembers any failed write.
class fd_writer {
 public:
  explicit fd_writer(int fd) : fd_(fd) {}
  ~fd_writer() { flush(); }
  fd_writer(const fd_writer&) = delete;
  fd_writer& operator=(const fd_writer&) = delete;

  fd_writer& text(const char* s) {
    while (*s) put(*s++);
    return *this;
  }
  fd_writer& text(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) put(s[i]);
    return *this;
  }
  fd_writer& dec(long long value) {
    char digits[24];
    size_t n = reversed_digits(value, digits);
    if (value < 0) put('-');
    while (n) put(digits[--n]);
    return *this;
  }
  fd_writer& hex(uintptr_t value) {
    text("0x");
    for (int shift = static_cast<int>(sizeof value * 8) - 4; shift >= 0; shift -= 4) {
      put("0123456789abcdef"[(value >> shift) & 0xf]);
    }
    return *this;
  }
  void flush() {
    size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        break;
      }
      done += static_cast<size_t>(n);
    }
    used_ = 0;
  }
  bool failed() const { return failed_; }

 private:
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  int fd_;
  char buffer_[512];
  size_t used_ = 0;
  bool failed_ = false;
};

// Appends into a fixed buffer; overflow sets the flag and drops the rest.
struct bounded_text {
  char* out;
  size_t capacity;
  size_t length = 0;
  bool overflow = false;
  void put(char c) {
    if (length + 1 < capacity) {
      out[length++] = c;
    } else {
      overflow = true;
    }
  }
  void text(const char* s) {
    while (*s) put(*s++);
  }
  // As printf's "%0<width>ld": the sign counts towards the width.
  void padded(long long value, int width) {
    char digits[24];
    int n = static_cast<int>(reversed_digits(value, digits));
    const int used = n + (value < 0 ? 1 : 0);
    if (value < 0) put('-');
    for (int i = used; i < width; ++i) put('0');
    while (n) put(digits[--n]);
  }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civil_from_days(long long days, long long& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

void measure_utc_offset() {
  const time_t now = ::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  g_utc_offset = local.tm_gmtoff;
  g_utc_offset_known = true;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

const char* code_name(int sig, int code) {
  struct entry {
    int sig, code;
    const char* name;
  };
  static constexpr entry kCodes[] = {
      {SIGSEGV, SEGV_MAPERR, "address not mapped"},
      {SIGSEGV, SEGV_ACCERR, "access not permitted"},
      {SIGBUS, BUS_ADRALN, "misaligned address"},
      {SIGBUS, BUS_ADRERR, "no such physical address"},
      {SIGBUS, BUS_OBJERR, "object error"},
      {SIGILL, ILL_ILLOPC, "illegal opcode"},
      {SIGILL, ILL_ILLOPN, "illegal operand"},
      {SIGILL, ILL_PRVOPC, "privileged opcode"},
      {SIGFPE, FPE_INTDIV, "integer divide by zero"},
      {SIGFPE, FPE_INTOVF, "integer overflow"},
      {SIGFPE, FPE_FLTDIV, "floating-point divide by zero"},
      {SIGFPE, FPE_FLTINV, "invalid floating-point operation"},
  };
  for (const entry& e : kCodes) {
    if (e.sig == sig && e.code == code) return e.name;
  }
  if (code == SI_USER) return "sent by a process";
  if (code == SI_TKILL) return "sent to the thread";
  if (code == SI_QUEUE) return "queued";
  return nullptr;
}

// Puts the signal's default action back and delivers it again: the process ends with the signal.
[[noreturn]] void end_with(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void write_report_file(const crash_fault& fault) {
  char path[kFolderBytes + kNameBytes];
  ::mkdir(g_folder, 0777);  // created at installation; put back when it was removed since
  fd_writer err(2);
  // A run that crashed does not count itself, so the next run has the same run count and can fault
  // within the same second: a name that exists already is never replaced, the next number is
  // taken instead.
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    bounded_text p{path, sizeof path};
    p.text(g_folder);
    p.put('/');
    char name[kNameBytes];
    if (format_crash_report_name(name, sizeof name, g_run_count, take_crash_report_number(), local_clock_seconds()) ==
        0)
      return;
    p.text(name);
    if (p.overflow) return;
    path[p.length] = '\0';
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    err.text("KTV: fatal ")
        .text(signal_name(fault.signal))
        .text(", the crash report could not be created: ")
        .text(path)
        .text("\n");
    return;
  }
  write_crash_report(fd, fault);
  ::close(fd);
  err.text("KTV: fatal ").text(signal_name(fault.signal)).text(", crash report written: ").text(path).text("\n");
}

extern "C" void se_translator(int sig, siginfo_t* info, void*) {
  const pid_t self = gettid();
  pid_t none = 0;
  if (!g_writer.compare_exchange_strong(none, self)) {
    // Another thread faulted first and is writing its report; it ends the process when done. A
    // fault of the writing thread itself does not get here: its signals are blocked in the handler,
    // so the system ends the process at once.
    ::sleep(30);
    end_with(sig);
  }
  if (g_reports_attempted.fetch_add(1) < g_max_reports) {
    crash_fault fault;
    fault.signal = sig;
    fault.code = info ? info->si_code : 0;
    fault.address = info && info->si_code > 0 ? info->si_addr : nullptr;
    write_report_file(fault);
  }
  end_with(sig);
}

// The thread's stack for the crash handler. The one the thread had before (a sanitizer's, say) is
// put back when the thread ends, so that whoever made it finds and frees it.
struct alt_stack {
  void* memory = nullptr;
  stack_t previous{};
  ~alt_stack() {
    if (!memory) return;
    if (previous.ss_flags & SS_DISABLE) {
      stack_t none{};
      none.ss_flags = SS_DISABLE;
      sigaltstack(&none, nullptr);
    } else {
      sigaltstack(&previous, nullptr);
    }
    munmap(memory, kAltStackBytes);
  }
};
thread_local alt_stack t_alt_stack;

}  // namespace

void recent_lines_ring::add(std::string_view text) noexcept {
  const uint64_t sequence = next_.fetch_add(1, std::memory_order_relaxed);
  slot& s = slots_[sequence % kLines];
  s.stamp.store(2 * sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const size_t n = text.size() < kLineBytes - 1 ? text.size() : kLineBytes - 1;
  for (size_t i = 0; i < n; ++i)
    s.text[i].store((text[i] == '\n' || text[i] == '\r') ? ' ' : text[i], std::memory_order_relaxed);
  s.text[n].store('\0', std::memory_order_relaxed);
  s.stamp.store(2 * sequence + 2, std::memory_order_release);
}

void recent_lines_ring::write_to(int fd) const noexcept {
  fd_writer out(fd);
  const uint64_t end = next_.load(std::memory_order_acquire);
  for (uint64_t sequence = end > kLines ? end - kLines : 0; sequence < end; ++sequence) {
    const slot& s = slots_[sequence % kLines];
    const uint64_t before = s.stamp.load(std::memory_order_acquire);
    if (before != 2 * sequence + 2) continue;
    char copy[kLineBytes];
    size_t n = 0;
    while (n < kLineBytes - 1 && s.text[n].load(std::memory_order_relaxed)) {
      copy[n] = s.text[n].load(std::memory_order_relaxed);
      ++n;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.stamp.load(std::memory_order_relaxed) != before) continue;
    out.text(copy, n).text("\n");
  }
}

void set_thread_name(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

void install_crash_stack() {
  if (t_alt_stack.memory) return;
  void* memory = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackBytes;
  stack_t previous{};
  if (sigaltstack(&stack, &previous) != 0) {
    munmap(memory, kAltStackBytes);
    return;
  }
  previous.ss_flags &= SS_DISABLE;  // "on stack" describes the moment of the call, not the stack
  t_alt_stack.memory = memory;
  t_alt_stack.previous = previous;
}

void install_crash_reporter(const crash_reporter_setup& setup) {
  size_t n = setup.folder.size() < kFolderBytes - 1 ? setup.folder.size() : kFolderBytes - 1;
  std::memcpy(g_folder, setup.folder.data(), n);
  while (n > 1 && g_folder[n - 1] == '/') --n;
  g_folder[n] = '\0';
  make_folders(g_folder);
  g_run_count = setup.run_count;
  g_max_reports = setup.max_reports;
  g_log_lines = setup.log_lines;
  g_reports_attempted = 0;
  g_next_number = 0;
  g_writer = 0;
  measure_utc_offset();
  // The first backtrace loads the unwinder library; done here, the handler never loads anything.
  void* frames[4];
  backtrace(frames, 4);

  struct sigaction action {};
  action.sa_sigaction = se_translator;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFaultSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kFaultSignals) sigaction(sig, &action, nullptr);
  install_crash_stack();
}

bool write_crash_report(int fd, const crash_fault& fault) {
  bool ok = true;
  {
    fd_writer out(fd);
    out.text("KTV crash report\n");
    out.text("fault: ").text(signal_name(fault.signal)).text(" (").dec(fault.signal).text("), code ").dec(fault.code);
    if (const char* name = code_name(fault.signal, fault.code)) out.text(" (").text(name).text(")");
    if (fault.code > 0 && fault.signal != SIGABRT)
      out.text(", address ").hex(reinterpret_cast<uintptr_t>(fault.address));
    out.text("\n");
    char thread_name[17] = {};
    prctl(PR_GET_NAME, thread_name, 0, 0, 0);
    out.text("thread: ").dec(gettid()).text(" \"").text(thread_name).text("\"\n");
    out.text("process: ").dec(getpid()).text("\n\nbacktrace:\n");
    out.flush();
    ok = !out.failed();
  }
  void* frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  {
    fd_writer out(fd);
    out.text("\nlast log lines:\n");
    out.flush();
    ok = ok && !out.failed();
  }
  if (g_log_lines) g_log_lines->write_to(fd);
  return ok;
}

long take_crash_report_number() { return g_next_number.fetch_add(1); }

long long local_clock_seconds() {
  if (!g_utc_offset_known) measure_utc_offset();
  return static_cast<long long>(::time(nullptr)) + g_utc_offset.load();
}

size_t format_crash_report_name(char* out, size_t capacity, long run_count, long number, long long local_seconds) {
  if (capacity == 0) return 0;
  long long days = local_seconds / 86400;
  long long second_of_day = local_seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    days -= 1;
  }
  long long year = 0;
  int month = 0, day = 0;
  civil_from_days(days, year, month, day);

  bounded_text t{out, capacity};
  t.text("ktv_");
  t.padded(run_count, 5);
  t.put('_');
  t.padded(number, 4);
  t.put('_');
  t.padded(year, 4);
  t.put('-');
  t.padded(month, 2);
  t.put('-');
  t.padded(day, 2);
  t.put('-');
  t.padded(second_of_day / 3600, 2);
  t.padded(second_of_day / 60 % 60, 2);
  t.padded(second_of_day % 60, 2);
  t.text(".dmp");
  if (t.overflow) {
    out[0] = '\0';
    return 0;
  }
  out[t.length] = '\0';
  return t.length;
}

}  // namespace ktv::platform
