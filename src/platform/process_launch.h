#pragma once
// Starting other programs. Arguments are always passed as a vector, never through a shell, so no
// character of a path or a setting can change what runs.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ktv::platform {

// Starts argv[0] (searched on PATH) with the given arguments and does not wait; the child is reaped
// in the background. False when it could not be started.
bool start_detached(const std::vector<std::string>& argv);

// How a program started by start_watched came out, as far as its starter waits for it.
struct t_watched_end {
  bool still_running = false;  // it was still running when the patience ran out
  bool exited = false;         // it ended by itself (not by a signal); exit_status is then its status
  int exit_status = -1;
};

// Starts argv[0] (searched on PATH) like start_detached and tells how it came out: done runs once,
// on the thread that reaps the children, when the program has ended, or with still_running when it
// still runs after the patience (it then runs on and is reaped when it ends; nobody waits for it).
// False when it could not be started; done is never called then. done must return quickly.
bool start_watched(const std::vector<std::string>& argv, std::chrono::milliseconds patience,
                   std::function<void(const t_watched_end&)> done);

// What starting a program in a folder of its own came to.
enum class t_start_result { started, bad_folder, not_started };

// Starts argv[0] (searched on PATH, or the path itself when it holds a "/") in the working folder
// and does not wait; the program's own current folder stays as it is. The child reads and writes
// /dev/null, so nothing it prints can block it. bad_folder when the folder is empty, not a folder or
// cannot be entered; not_started when the program cannot be started.
t_start_result start_detached_in(const std::vector<std::string>& argv, const std::string& working_folder);

// Runs argv[0] (searched on PATH) with the given arguments and waits for its end: what it wrote on
// its standard output, at most max_bytes of it. Nothing when it could not be started, ended with a
// status other than 0, or was still running after the timeout (it is then killed).
std::optional<std::string> run_for_output(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                          size_t max_bytes = 64 * 1024);

}  // namespace ktv::platform
