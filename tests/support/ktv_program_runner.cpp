/*
 * Runs a program in a home folder of its own and lets a test watch, drive and end it. A start
 * settles the settings file, builds the environment and the arguments, then spawns; from then on
 * running collects the exit status without blocking, and the waits poll it. Windows are found
 * through xdotool by title and by the pid of the program, which differs from the spawned pid when
 * a prefix command starts it. The last function runs this test binary again as a child with a
 * filter of its own.
 */
#include "support/ktv_program_runner.h"

#include <fstream>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/ktv_xml_reader.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

extern char** environ;

namespace ktv::test {

namespace {
// Numbers the runners of this process, so that two sharing a home folder write to different stderr
// files.
int next_run_number() {
  static std::atomic<int> n{0};
  return ++n;
}

// A UDP port on 127.0.0.1 that nothing holds now.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // Stays 0 when no socket can be made or bound.
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

bool is_loopback(const char* address) {
  in_addr a{};
  return address && inet_pton(AF_INET, address, &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Finds the child or appends an empty one, so a path of nested calls creates what is lacking. The
// parent owns the new element.
TiXmlElement* child_element(TiXmlElement* parent, const char* name) {
  TiXmlElement* e = parent->FirstChildElement(name);
  return e ? e : parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}
}  // namespace

// Gives 0 for a section without a recorded port, such as "broadcast" or any section before the
// settings were read.
int program_runner::osc_port(const std::string& section) const {
  auto it = osc_ports_.find(section);
  return it == osc_ports_.end() ? 0 : it->second;
}

// Completes the settings file so that OSC and DMX traffic stays on loopback. False means that the
// file names an address outside it or could not be saved, and start then launches nothing.
bool program_runner::confine_osc_targets() {
  const std::string config = settings_folder() + "/config/config.xml";
  TiXmlDocument doc;
  // A damaged file stays as it is: the program then starts from defaults, under which it sends no OSC.
  // It is read through the program's own bounded reader, since tests hand the program hostile files.
  ktv::xml_read_options options;
  options.limits = ktv::kConfigXmlLimits;
  if (!ktv::read_xml_file(config, doc, options).ok() || !doc.RootElement()) return true;
  TiXmlElement* osc = child_element(child_element(doc.RootElement(), "Configuration0"), "osc");
  osc_ports_.clear();
  for (const char* section : {"sending", "sendingreply", "broadcast", "receiving"}) {
    TiXmlElement* e = child_element(osc, section);
    const bool target = std::string(section) != "receiving";
    if (target) {
      // Only an absent address is filled in. One that is present is checked and never rewritten,
      // so a test's own setting is either kept or refuses the start.
      if (!e->Attribute("address")) e->SetAttribute("address", "127.0.0.1");
      if (!is_loopback(e->Attribute("address"))) return false;
    }
    if (std::string(section) == "broadcast") continue;  // it goes to the receiving port
    int port = 0;
    // A port in the file is kept; an absent one, or one that is no positive number, is chosen here
    // and saved with the file. The next start reads it back, which keeps the port the same over a
    // restart.
    if (!e->Attribute("port", &port) || port <= 0) {
      port = free_loopback_port();
      e->SetAttribute("port", port);
    }
    osc_ports_[section] = port;
  }
  // Art-Net and sACN bind to loopback, and Art-Net output goes only to loopback targets.
  TiXmlElement* dmx = child_element(child_element(child_element(doc.RootElement(), "Configuration0"), "io"), "dmx");
  for (const char* section : {"artnet", "sacn"}) {
    TiXmlElement* e = child_element(dmx, section);
    if (!e->Attribute("networkinterface")) e->SetAttribute("networkinterface", "127.0.0.1");
    if (!is_loopback(e->Attribute("networkinterface"))) return false;
  }
  if (const char* targets = child_element(dmx, "artnet")->Attribute("output_targets")) {
    std::string list = targets;
    std::replace(list.begin(), list.end(), ';', ' ');
    std::istringstream entries(list);
    for (std::string entry; entries >> entry;) {
      if (!is_loopback(entry.substr(0, entry.find(':')).c_str())) return false;
    }
  }
  return doc.SaveFile(config.c_str());
}

// The stderr path is built from the member home_, as the parameter has been moved from by then;
// home_ must therefore stay declared before stderr_path_.
program_runner::program_runner(std::string program, std::string home)
    : program_(std::move(program)),
      home_(std::move(home)),
      stderr_path_(home_ + "/stderr-" + std::to_string(next_run_number()) + ".txt") {
  std::filesystem::create_directories(home_);
}

program_runner::~program_runner() {
  // Once an exit code is stored the process has been reaped and its pid may belong to another one,
  // so no signal is sent.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Launches the program, again after an exit if the test wants, with the same folders. False when
// the settings could not be confined or the spawn failed. In first-start mode no settings file is
// written or changed, and HOME points to the runner's own folder.
bool program_runner::start(const std::vector<std::string>& args) {
  const std::string config = settings_folder() + "/config/config.xml";
  if (!first_start_ && ::access(config.c_str(), F_OK) != 0) {
    write_file(config, quiet_settings_file());
  }
  if (!first_start_ && !confine_osc_targets()) return false;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // The caller's own folders and debug switch must not reach the program; the runner's values
    // are added below.
    if (entry.rfind("XDG_", 0) == 0 || entry.rfind("KTV_DEBUG=", 0) == 0) continue;
    if (first_start_ && entry.rfind("HOME=", 0) == 0) continue;
    // A name the test sets loses its inherited entry, so it does not appear twice. Since empty
    // values are not added below, setting a name to "" removes it from the program's environment.
    if (environment_.count(entry.substr(0, entry.find('=')))) continue;
    env_strings.push_back(entry);
  }
  for (const auto& [name, value] : environment_)
    if (!value.empty()) env_strings.push_back(name + "=" + value);
  if (first_start_) {
    ::mkdir(home_folder().c_str(), 0700);
    env_strings.push_back("HOME=" + home_folder());
  }
  if (developer_output_) env_strings.push_back("KTV_DEBUG=1");
  env_strings.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
  env_strings.push_back("XDG_CACHE_HOME=" + home_ + "/cache");
  env_strings.push_back("XDG_DATA_HOME=" + home_ + "/data");
  std::vector<char*> envp;
  // These pointers refer into env_strings, which must not grow or change until the spawn is done.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string exe = KTV_BIN_DIR;
  exe += '/';
  exe += program_;
  std::vector<std::string> argv_strings = prefix_;
  argv_strings.push_back(exe);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // With a prefix, its first word is what gets executed and the program's path becomes one of its
  // arguments. posix_spawn does not search PATH, so that word must be a path.
  if (!prefix_.empty()) exe = prefix_.front();
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Truncated at each start: stderr_text shows the latest run only.
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they were added, so a relative stderr path is still resolved
  // against the test's folder, not the working folder.
  if (!working_folder_.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder_.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;
  // Without this, running would go on reporting the earlier run's end.
  exit_code_.reset();
  return true;
}

// Reaps the process when it has ended. The status can be collected only once, so it is kept in
// exit_code_ and later calls answer from there.
bool program_runner::running() {
  if (pid_ <= 0 || exit_code_) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // A death by signal is told as shells do, 128 plus its number: SIGKILL (9) gives 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

// Empty when the time ran out with the program still running, or when it was never started.
std::optional<int> program_runner::wait_for_exit(std::chrono::milliseconds timeout) {
  wait_until([&] { return !running(); }, timeout);
  return exit_code_;
}

// With a prefix command, pid_ is that command and the program is its child; -1 while it has no
// child.
int program_runner::program_pid() const {
  if (pid_ <= 0 || prefix_.empty()) return pid_;
  // The command's first child, as /proc lists it.
  std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
  int child = -1;
  return children >> child ? child : -1;
}

std::optional<int> program_runner::terminate(std::chrono::milliseconds timeout) {
  // The signal goes to the program itself where it can be found, else to the prefix command. The
  // exit code returned is that of the spawned process in both cases.
  if (running()) ::kill(program_pid() > 0 ? program_pid() : pid_, SIGTERM);
  return wait_for_exit(timeout);
}

std::string program_runner::stderr_text() const { return read_file(stderr_path_); }

// The arguments pass through a shell, so callers quote what holds spaces. The output is empty when
// xdotool fails.
std::string run_xdotool(const std::string& arguments) {
  std::string output;
  if (FILE* pipe = ::popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

// Waits for the dialog, lets it come to rest, replaces the text and presses Return. True says that
// the keys were sent, not that the dialog accepted the path; false means that no such dialog
// appeared in time.
bool enter_path_in_file_dialog(const program_runner& program, const std::string& title, const std::string& path,
                               std::chrono::milliseconds timeout) {
  unsigned long dialog = 0;
  if (!wait_until([&] { return (dialog = program.window_id(title)) != 0; }, timeout)) return false;
  // The dialog has taken what it was given once two pictures of it a moment apart are the same: its
  // folder listed, the typed path (and the completion the toolkit offers for it) drawn. A Return
  // that comes before that may go to the completion instead of the dialog's button.
  const auto settle = [&] {
    return wait_until(
        [&] {
          // Read anew in each round, so that a dialog which moves or grows is compared at its
          // present place.
          int x = 0, y = 0, width = 0, height = 0;
          if (!window_geometry(dialog, x, y, width, height)) return false;
          const wxImage before = grab_screen(x, y, width, height);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          const wxImage after = grab_screen(x, y, width, height);
          return before.IsOk() && after.IsOk() && changed(before, after, 0, 0, width, height).empty();
        },
        timeout);
  };
  // A shown dialog has its focus in its name field (the toolkit sets it before the window is mapped),
  // and the toolkit takes the keys from their events, in order: the text replaced, then Return.
  settle();
  run_xdotool("windowfocus --sync " + std::to_string(dialog));
  run_xdotool("key --delay 40 ctrl+a");
  // The single quotes are for the shell, so the path must not contain one.
  run_xdotool("type --delay 40 '" + path + "'");
  settle();
  run_xdotool("key --delay 40 Return");
  return true;
}

unsigned long program_runner::window_id(const std::string& title) const {
  if (pid_ <= 0) return 0;
  // xdotool prints one id per line and the first is taken; with no match the read fails and the id
  // is 0. The title is matched as a pattern, so a part of it is enough.
  std::istringstream ids(
      run_xdotool("search --all --onlyvisible --pid " + std::to_string(program_pid()) + " --name '" + title + "'"));
  unsigned long id = 0;
  ids >> id;
  return id;
}

unsigned long program_runner::wait_for_window(const std::string& title, std::chrono::milliseconds timeout) const {
  unsigned long id = 0;
  wait_until([&] { return (id = window_id(title)) != 0; }, timeout);
  return id;
}

bool program_runner::has_window(const std::string& title) const {
  // The pid must be positive here, as an owner of 0 or less would make the search below accept
  // windows of any program.
  return pid_ > 0 && program_pid() > 0 && window_with_title_exists(title, program_pid());
}

bool window_with_title_exists(const std::string& title, int owner) {
  // Made before the fork: in a process with several threads the child must not allocate memory
  // before it executes xdotool.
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
    // Reached only when xdotool could not be executed; the parent takes 127 for "no window". _exit
    // keeps the child from running the test process's exit handlers.
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ktv::test

namespace ktv::test {

bool program_runner::start_with_window(const std::string& title, std::chrono::milliseconds timeout,
                                       const std::vector<std::string>& args) {
  if (!start(args)) return false;
  // The program's end also stops the wait, so a crash at startup does not use up the timeout; the
  // last check turns that case into false.
  return wait_until([&] { return has_window(title) || !running(); }, timeout) && running();
}

// Returns an empty string when the child's cases passed, else a text that says what went wrong,
// ready for a test's failure message.
std::string run_cases_in_child(const std::string& filter, const std::vector<std::string>& extra_environment,
                               const std::string& folder, std::chrono::milliseconds timeout) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), extra_environment.begin(), extra_environment.end());
  std::vector<char*> env;
  for (auto& s : env_text) env.push_back(s.data());
  env.push_back(nullptr);
  // readlink adds no terminator; the zeroed array, one byte longer than the read, supplies it.
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "this test program cannot be found";
  std::string filter_argument = "--gtest_filter=" + filter;
  char* argv[] = {self, filter_argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "the child could not be started";
  int status = 0;
  // The poll itself reaps the child when it has ended. Only a child still running at the timeout
  // is killed and then waited for, so no zombie stays in either case.
  const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return "the child was stuck and was killed";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
  return "the child's checks failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace ktv::test
