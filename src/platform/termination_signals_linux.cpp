#include "platform/termination_signals.h"

#include "platform/crash_reporter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

namespace ktv::platform {
namespace {

// Set by the handler on whichever thread the signal reaches: a lock-free atomic, which a signal
// handler may write and another thread read.
std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The handler's wake-up of the deadline's thread: one byte a request.
int g_wake[2] = {-1, -1};

extern "C" void on_termination_signal(int) {
  const int saved_errno = errno;
  g_requested.store(1);
  if (g_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
  }
  errno = saved_errno;
}

// Kept until the process ends: a start-up that fails leaves the deadline armed, and its thread may
// still wait on them while the process exits.
struct t_deadline_state {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool ending = false;  // the deadline passed: no save may begin
  int saves = 0;
  std::chrono::milliseconds grace{0};
  // The deadline's thread, from arming to disarming: disarm_start_up_deadline joins it.
  std::thread watch;
};
t_deadline_state& state() {
  static auto* s = new t_deadline_state;
  return *s;
}
std::atomic<int> g_exit_code{0};
std::atomic<const char*> g_step{""};

void write_stderr(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Waits for a request, then for the start-up to end by itself within the grace time; otherwise ends
// the process once no save is under way.
void watch_deadline() {
  install_crash_stack();
  set_thread_name("startup_watch");
  t_deadline_state& s = state();
  for (;;) {
    pollfd wake{g_wake[0], POLLIN, 0};
    if (::poll(&wake, 1, -1) < 0 && errno != EINTR) return;
    char bytes[16];
    while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
    }
    std::unique_lock lock(s.mutex);
    if (!s.armed) return;
    if (!g_requested.load()) continue;
    if (s.changed.wait_for(lock, s.grace, [&] { return !s.armed; })) return;
    s.ending = true;
    s.changed.wait(lock, [&] { return s.saves == 0; });
    write_stderr(std::string("KTV ended during its start-up, as the system asked; the step \"") + g_step.load() +
                 "\" did not finish in time, and the settings stay as they were.\n");
    ::_exit(g_exit_code.load());
  }
}

}  // namespace

void install_termination_watch() {
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool termination_requested() { return g_requested.load() != 0; }

void arm_start_up_deadline(std::chrono::milliseconds grace) {
  if (g_wake[0] < 0) return;
  t_deadline_state& s = state();
  const std::lock_guard lock(s.mutex);
  if (s.armed) return;
  s.armed = true;
  s.grace = grace;
  // A request that came before is already in the pipe. The thread waits for the lock taken here
  // before it looks at the state.
  s.watch = std::thread(watch_deadline);
}

void disarm_start_up_deadline() {
  t_deadline_state& s = state();
  std::thread watch;
  {
    const std::lock_guard lock(s.mutex);
    if (!s.armed) return;
    s.armed = false;
    watch = std::move(s.watch);
  }
  s.changed.notify_all();
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
  // Disarmed, the thread returns at its next look at the state: from its wait for a request or its
  // grace time at once. Only once the deadline has passed does it wait for the saves under way, and
  // then end the process; the join returns no later than that.
  if (watch.joinable()) watch.join();
}

void set_start_up_exit_code(int exit_code) { g_exit_code = exit_code; }
void set_start_up_step(const char* step) { g_step = step ? step : ""; }

void begin_file_save() {
  t_deadline_state& s = state();
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return !s.ending; });  // once ending, the process is about to go
  ++s.saves;
}

void end_file_save() {
  t_deadline_state& s = state();
  {
    const std::lock_guard lock(s.mutex);
    --s.saves;
  }
  s.changed.notify_all();
}

}  // namespace ktv::platform
