#pragma once
// Starting other programs. Arguments are always passed as a vector, never through a shell, so no
// character of a path or a setting can change what runs.

#include <string>
#include <vector>

namespace ktv::platform {

// Starts argv[0] (searched on PATH) with the given arguments and does not wait; the child is reaped
// in the background. False when it could not be started.
bool start_detached(const std::vector<std::string>& argv);

}  // namespace ktv::platform
