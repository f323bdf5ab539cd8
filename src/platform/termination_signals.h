#pragma once
// A request from the system to end the program (SIGTERM, SIGINT, SIGHUP on Linux, as a session
// logout or a service manager sends it). The handler only records the request; the GUI thread polls
// it and runs the normal shut-down, so the settings are saved as after a close from the window.

namespace ktv::platform {

void install_termination_watch();
bool termination_requested();

}  // namespace ktv::platform
