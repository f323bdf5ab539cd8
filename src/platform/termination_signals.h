#pragma once
// A request from the system to end the program (SIGTERM, SIGINT, SIGHUP on Linux, as a session
// logout or a service manager sends it). The handler only records the request; the GUI thread polls
// it and runs the normal shut-down, so the settings are saved as after a close from the window.
//
// The start-up notices a request only between its steps, and one step (the OpenGL set-up, the first
// show's load) can take seconds on a busy machine. While the start-up deadline is armed, a request
// the program has not answered by ending within the grace time ends the process at once: nothing
// of a start-up is lost then (the settings read stay as they were on disk), and a file being saved
// is finished first, so no save is ever cut off half-written.

#include <chrono>

namespace ktv::platform {

void install_termination_watch();
bool termination_requested();

// From the start of the start-up until its end (disarm) or the process's end. exit_code is the
// process's code should the deadline end it; step names what the start-up is doing (a string that
// lives as long as the program), for the line written then. Arming starts the deadline's thread;
// disarming ends and joins it, at once unless the deadline has passed already (then the process
// ends once the saves under way are done, so never disarm from inside a save).
void arm_start_up_deadline(std::chrono::milliseconds grace);
void disarm_start_up_deadline();
void set_start_up_exit_code(int exit_code);
void set_start_up_step(const char* step);

// Every file save of the program, from its temporary file's creation until it is renamed into place
// or removed: the deadline waits for the saves under way and lets no new one begin.
void begin_file_save();
void end_file_save();

}  // namespace ktv::platform
