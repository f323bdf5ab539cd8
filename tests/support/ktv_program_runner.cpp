#include "support/ktv_program_runner.h"

#include "support/ktv_test_env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace ktv::test {

namespace {
int next_run_number() {
  static std::atomic<int> n {0};
  return ++n;
}
}  // namespace

program_runner::program_runner(std::string program, std::string home)
    : program_(std::move(program)),
      home_(std::move(home)),
      stderr_path_(home_ + "/stderr-" + std::to_string(next_run_number()) + ".txt") {
  std::filesystem::create_directories(home_);
}

program_runner::~program_runner() {
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool program_runner::start(const std::vector<std::string>& args) {
  const std::string config = settings_folder() + "/config/config.xml";
  if (::access(config.c_str(), F_OK) != 0) {
    write_file(config, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                                   "<LumerantaConfiguration20><Configuration0>") +
                           kQuietSettings + "</Configuration0></LumerantaConfiguration20>\n");
  }
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (entry.rfind("XDG_", 0) == 0) continue;
    env_strings.push_back(entry);
  }
  env_strings.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
  env_strings.push_back("XDG_CACHE_HOME=" + home_ + "/cache");
  env_strings.push_back("XDG_DATA_HOME=" + home_ + "/data");
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string exe = KTV_BIN_DIR;
  exe += '/';
  exe += program_;
  std::vector<std::string> argv_strings {exe};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!working_folder_.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder_.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;
  exit_code_.reset();
  return true;
}

bool program_runner::running() {
  if (pid_ <= 0 || exit_code_) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> program_runner::wait_for_exit(std::chrono::milliseconds timeout) {
  wait_until([&] { return !running(); }, timeout);
  return exit_code_;
}

std::optional<int> program_runner::terminate(std::chrono::milliseconds timeout) {
  if (running()) ::kill(pid_, SIGTERM);
  return wait_for_exit(timeout);
}

std::string program_runner::stderr_text() const { return read_file(stderr_path_); }

std::string run_xdotool(const std::string& arguments) {
  std::string output;
  if (FILE* pipe = ::popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

unsigned long program_runner::window_id(const std::string& title) const {
  if (pid_ <= 0) return 0;
  std::istringstream ids(
      run_xdotool("search --all --onlyvisible --pid " + std::to_string(pid_) + " --name '" + title + "'"));
  unsigned long id = 0;
  ids >> id;
  return id;
}

bool program_runner::has_window(const std::string& title) const {
  return pid_ > 0 && window_with_title_exists(title, pid_);
}

bool window_with_title_exists(const std::string& title, int owner) {
  const std::string owner_text = std::to_string(owner);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    if (owner > 0) {
      // Both conditions must hold (xdotool's default is either).
      execlp("xdotool", "xdotool", "search", "--all", "--pid", owner_text.c_str(), "--name", title.c_str(),
             static_cast<char*>(nullptr));
    } else {
      execlp("xdotool", "xdotool", "search", "--name", title.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ktv::test
