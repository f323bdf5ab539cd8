#pragma once
// Starting other programs. Arguments are always passed as a vector, never through a shell, so no
// character of a path or a setting can change what runs.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ktv::platform {

// Starts argv[0] (searched on PATH) with the given arguments and does not wait; the child is reaped
// in the background. False when it could not be started.
bool start_detached(const std::vector<std::string>& argv);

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
