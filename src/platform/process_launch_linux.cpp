#include "platform/process_launch.h"

#include "platform/crash_reporter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <thread>

extern char** environ;

namespace ktv::platform {

namespace {

std::vector<char*> c_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// The one thread that reaps the children started without waiting, so none is left a zombie once it
// ends. It watches each child through a pidfd, and a pipe wakes it for a new child and for its end;
// without a pidfd (or the pipe) it looks every kSweepMs. A child that its starter watches is told
// to it (its exit status, or that it still runs once the patience is over) from this thread. It
// lives in a static object: at the process's exit the thread is stopped and joined, and the children
// still running are left to init, which reaps them then; nothing more is told of them. It only waits
// in poll, so the join returns at once (at the latest after kSweepMs).
class t_reaper {
 public:
  using t_done = std::function<void(const t_watched_end&)>;

  static t_reaper& instance() {
    static t_reaper reaper;
    return reaper;
  }

  void add(pid_t pid, t_done done = {}, std::chrono::milliseconds patience = {}) {
    const std::lock_guard lock(mutex_);
    added_.push_back({pid, -1, std::move(done), std::chrono::steady_clock::now() + patience});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake();
  }

  ~t_reaper() {
    // A child process made by fork has the object but neither the thread nor, perhaps, a free lock.
    if (getpid() != owner_) {
      if (thread_.joinable()) thread_.detach();
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      wake();
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

 private:
  static constexpr int kSweepMs = 200;
  using t_clock = std::chrono::steady_clock;
  struct t_child {
    pid_t pid;
    int fd;                        // the pidfd, -1 when the kernel gave none
    t_done done;                   // empty once told (or when nobody watches)
    t_clock::time_point deadline;  // when a watched child still running is told so
  };

  t_reaper() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }

  void wake() const {
    if (wake_[1] < 0) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
  }

  void run() {
    install_crash_stack();
    set_thread_name("child_reaper");
    std::vector<t_child> children;
    std::vector<pollfd> watched;
    std::vector<std::pair<t_done, t_watched_end>> told;
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        if (stopping_) break;
        for (t_child& child : added_) {
          child.fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
          children.push_back(std::move(child));
        }
        added_.clear();
      }
      // waitpid answers at once: 0 while the child runs, its pid once it is reaped, -1 when it is no
      // child of this process (any more; its status is then unknown).
      const t_clock::time_point now = t_clock::now();
      std::erase_if(children, [&](t_child& child) {
        int status = 0;
        const pid_t reaped = waitpid(child.pid, &status, WNOHANG);
        if (reaped == 0) {
          if (child.done && now >= child.deadline) {
            t_watched_end end;
            end.still_running = true;
            told.emplace_back(std::move(child.done), end);
            child.done = nullptr;
          }
          return false;
        }
        if (child.done) {
          t_watched_end end;
          end.exited = reaped == child.pid && WIFEXITED(status);
          if (end.exited) end.exit_status = WEXITSTATUS(status);
          told.emplace_back(std::move(child.done), end);
        }
        if (child.fd >= 0) close(child.fd);
        return true;
      });
      for (auto& [done, end] : told) done(end);
      told.clear();
      watched.assign(1, pollfd{wake_[0], POLLIN, 0});
      bool sweep = wake_[0] < 0;
      int timeout_ms = -1;
      for (const t_child& child : children) {
        if (child.fd >= 0) watched.push_back({child.fd, POLLIN, 0});
        sweep = sweep || child.fd < 0;
        if (child.done) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(child.deadline - now).count();
          const int ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
          timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
        }
      }
      if (sweep) timeout_ms = timeout_ms < 0 ? kSweepMs : std::min(timeout_ms, kSweepMs);
      if (poll(watched.data(), watched.size(), timeout_ms) < 0 && errno != EINTR) {
        poll(nullptr, 0, kSweepMs);
      }
      char bytes[64];
      while (wake_[0] >= 0 && read(wake_[0], bytes, sizeof bytes) > 0) {
      }
    }
    for (const t_child& child : children)
      if (child.fd >= 0) close(child.fd);
  }

  const pid_t owner_ = getpid();
  std::mutex mutex_;  // guards added_, stopping_ and thread_
  std::vector<t_child> added_;
  bool stopping_ = false;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace

bool start_detached(const std::vector<std::string>& argv) { return start_watched(argv, {}, {}); }

bool start_watched(const std::vector<std::string>& argv, std::chrono::milliseconds patience,
                   std::function<void(const t_watched_end&)> done) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args = c_arguments(argv);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  t_reaper::instance().add(pid, std::move(done), patience);
  return true;
}

t_start_result start_detached_in(const std::vector<std::string>& argv, const std::string& working_folder) {
  struct stat st {};
  if (working_folder.empty() || ::stat(working_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(working_folder.c_str(), X_OK) != 0) {
    return t_start_result::bad_folder;
  }
  if (argv.empty() || argv[0].empty()) return t_start_result::not_started;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  // Its own session: the child outlives the program and no signal of its terminal reaches it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> args = c_arguments(argv);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return t_start_result::not_started;
  t_reaper::instance().add(pid);
  return t_start_result::started;
}

std::optional<std::string> run_for_output(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                          size_t max_bytes) {
  if (argv.empty()) return std::nullopt;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args = c_arguments(argv);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  bool in_time = true;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      in_time = false;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      in_time = false;
      break;
    }
    if (ready < 0) break;
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const size_t room = max_bytes - out.size();
    out.append(buffer, std::min(room, static_cast<size_t>(got)));
  }
  close(fds[0]);
  if (!in_time) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!in_time || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace ktv::platform
