#pragma once
// Runs one of the real programs of the build as a child process for end-to-end tests: in a sandbox
// of its own (settings, cache and data folders), on the test's X display, with its standard error
// stream captured.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ktv_wait.h"  // wait_until, for the runs that wait on the program

namespace ktv::test {

// The settings of a scripted run: no message box waits for an operator and no splash covers the
// windows that a test drives.
inline constexpr const char* kQuietSettings =
    "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/></windows>";

// A settings file of a scripted run: the quiet settings, then the sections given (XML).
inline std::string quiet_settings_file(const std::string& sections = {}) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0>") +
         kQuietSettings + sections + "</Configuration0></LumerantaConfiguration20>\n";
}

// The same with the output window shown without decoration at the place and size given (the render
// size too), for runs that read the output off the screen.
inline std::string output_window_settings_file(int x, int y, int width, int height, const std::string& sections = {}) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
             "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"") +
         std::to_string(x) + "\" posY=\"" + std::to_string(y) + "\" sizeX=\"" + std::to_string(width) + "\" sizeY=\"" +
         std::to_string(height) + "\"/></windows>" + sections + "</Configuration0></LumerantaConfiguration20>\n";
}

class program_runner {
 public:
  // program: the name in build/bin ("ktv"); home: the sandbox folder whose XDG folders it uses.
  program_runner(std::string program, std::string home);
  ~program_runner();  // kills the program when it still runs

  // Starts the program; false when it could not be started. A sandbox without settings gets the
  // quiet ones of scripted runs first (no message boxes, no splash).
  //
  // Every OSC target of the settings ("/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/")
  // gets the address 127.0.0.1 unless the sandbox already names one, and every OSC port that the
  // settings leave unset (those three and "/osc/receiving/") a free loopback port. A target that
  // names anything but a loopback address refuses the start (false, nothing started). A settings
  // file that does not parse is left alone (the program then starts from defaults, sending nothing).
  bool start(const std::vector<std::string>& args = {});
  // The port of an OSC section ("sending", "sendingreply", "receiving") as the last start wrote it;
  // 0 before a start.
  int osc_port(const std::string& section) const;
  // Scripted runs read the program's notices and developer diagnostics on its standard error stream
  // (KTV_DEBUG=1); a run that checks what a user's terminal shows turns that off (false).
  void set_developer_output(bool on) { developer_output_ = on; }
  // A new user's first start: no settings file is written before the start (the program's defaults
  // send no OSC), and HOME is home_folder(), an empty folder of the sandbox.
  void set_first_start(bool on) { first_start_ = on; }
  std::string home_folder() const { return home_ + "/home"; }
  // The folder the next start runs in; empty (the default) keeps the test's own.
  void set_working_folder(const std::string& folder) { working_folder_ = folder; }
  // An environment variable of the next starts in place of the test's own ("HOME" for a sandboxed
  // ~/.asoundrc); an empty value leaves the variable out.
  void set_environment(const std::string& name, const std::string& value) { environment_[name] = value; }
  // A command that starts the program in its place (strace and its options, say): it is given the
  // program and its arguments. Windows and the termination signal then go to the program, the
  // command's child; the exit code is the command's (strace answers the program's).
  void set_command_prefix(std::vector<std::string> prefix) { prefix_ = std::move(prefix); }
  // The exit code once it ended within the time, else nothing.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  // Sends the termination signal (a normal shut-down) and waits for the exit.
  std::optional<int> terminate(std::chrono::milliseconds timeout);
  bool running();
  // Starts the program and waits until it shows a window whose title matches; false when it ended
  // first or the window did not show in time.
  bool start_with_window(const std::string& title, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& args = {});
  // The process id while it was started, else -1.
  int pid() const { return pid_; }
  // True when this program shows a window whose title matches (a regular expression, xdotool).
  bool has_window(const std::string& title) const;
  std::string stderr_text() const;
  // The X window of this program's shown window whose title matches; 0 when there is none (the
  // toolkit's hidden group leader carries the same title, so only shown windows count).
  unsigned long window_id(const std::string& title) const;
  // The visible window's id once the program has mapped it (a window can exist a moment before it is
  // shown); 0 when none shows within the timeout.
  unsigned long wait_for_window(const std::string& title,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // The sandbox's folders as the program sees them.
  std::string settings_folder() const { return home_ + "/config/ktv"; }
  std::string cache_folder() const { return home_ + "/cache/ktv"; }
  std::string data_folder() const { return home_ + "/data/ktv"; }

 private:
  bool confine_osc_targets();
  // The program's own process: pid_, or with a command prefix that command's child (-1 until it runs).
  int program_pid() const;

  std::string program_, home_, stderr_path_, working_folder_;
  std::map<std::string, int> osc_ports_;
  std::map<std::string, std::string> environment_;
  int pid_ = -1;
  std::vector<std::string> prefix_;
  std::optional<int> exit_code_;
  bool developer_output_ = true;
  bool first_start_ = false;
};

// What xdotool prints for the arguments (fixed texts of the tests, never outside input).
std::string run_xdotool(const std::string& arguments);

// True when the X display shows a window whose title matches, of the process pid when pid > 0.
bool window_with_title_exists(const std::string& title, int pid = 0);

// Drives the program's file dialog whose title matches (a regular expression): waits for it up to
// the timeout, replaces the text of its name field by the path and confirms with Return. False when
// no such dialog showed.
bool enter_path_in_file_dialog(const program_runner& program, const std::string& title, const std::string& path,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs the cases of this test program that the filter names (gtest's --gtest_filter) in a child
// process: with this process's environment plus the extra "NAME=value" entries, in the folder (empty
// keeps the current one). A child still running after the timeout is killed. The text is empty when
// the child's checks passed, else what went wrong.
std::string run_cases_in_child(const std::string& filter, const std::vector<std::string>& extra_environment,
                               const std::string& folder = {},
                               std::chrono::milliseconds timeout = std::chrono::seconds(240));

}  // namespace ktv::test
