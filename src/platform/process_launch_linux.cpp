#include "platform/process_launch.h"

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
// without a pidfd (or the pipe) it looks every kSweepMs. It lives in a static object: at the
// process's exit the thread is stopped and joined, and the children still running are left to init,
// which reaps them then. It only waits in poll, so the join returns at once (at the latest
// after kSweepMs).
class t_reaper {
 public:
  static t_reaper& instance() {
    static t_reaper reaper;
    return reaper;
  }

  void add(pid_t pid) {
    const std::lock_guard lock(mutex_);
    added_.push_back(pid);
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
  struct t_child {
    pid_t pid;
    int fd;  // the pidfd, -1 when the kernel gave none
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
    std::vector<t_child> children;
    std::vector<pollfd> watched;
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        if (stopping_) break;
        for (pid_t pid : added_) children.push_back({pid, static_cast<int>(syscall(SYS_pidfd_open, pid, 0))});
        added_.clear();
      }
      // waitpid answers at once: 0 while the child runs, its pid once it is reaped, -1 when it is no
      // child of this process (any more).
      std::erase_if(children, [](const t_child& child) {
        if (waitpid(child.pid, nullptr, WNOHANG) == 0) return false;
        if (child.fd >= 0) close(child.fd);
        return true;
      });
      watched.assign(1, pollfd{wake_[0], POLLIN, 0});
      bool sweep = wake_[0] < 0;
      for (const t_child& child : children) {
        if (child.fd >= 0) watched.push_back({child.fd, POLLIN, 0});
        sweep = sweep || child.fd < 0;
      }
      if (poll(watched.data(), watched.size(), sweep ? kSweepMs : -1) < 0 && errno != EINTR) {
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
  std::vector<pid_t> added_;
  bool stopping_ = false;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace

bool start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args = c_arguments(argv);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  t_reaper::instance().add(pid);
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
