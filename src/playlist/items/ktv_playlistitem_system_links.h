#pragma once
// What the cue items that act on the program or the computer (system command, shutdown, load show,
// load projection mapping) ask of the main window and the show editor. The program's start-up fills
// these links; an empty link means that part of the program is not there, and the cue then does
// nothing but say so. GUI thread.
//
// The two settings behind which cues start programs or shut the computer down, both off on a new
// installation: a show or playlist received from elsewhere must not run commands on this machine
// until the operator has allowed it here.

#include <functional>
#include <optional>
#include <string>
#include <vector>

// "/stability/" "cue_system_commands_live" (default false): System Command cues start programs.
bool cue_system_commands_allowed();
// "/stability/" "cue_system_shutdown_live" (default false): Shutdown cues shut the computer down.
bool cue_system_shutdown_allowed();

struct t_cue_system_links {
  // Hands a show file to the main window, which loads it at the end of the frame (delay -33: no
  // auto play).
  std::function<void(const std::string& file, int delay_ms)> queue_show_load;
  // Loads a projection-mapping file into the editor's mapping document, which asks the operator for
  // another when the file is missing (nothing loads when that is cancelled); true when one was read.
  std::function<bool(const std::string& path)> load_mapping;
  // Closes the program the orderly way (the settings password is asked when one is set); then, once
  // it has closed, runs after_close. Without a main window nothing closes and after_close is dropped.
  std::function<void(std::function<void()> after_close)> close_program;
  // Starts a program outside (argument vector, no shell); the platform's start by default.
  std::function<bool(const std::vector<std::string>& argv)> start_program;
  // A notice of the show (message, caption): by default a line of the log window, the status strip
  // and a box that waits for nobody.
  std::function<void(const std::string& message, const std::string& caption)> show_notice;
};
t_cue_system_links& cue_system_links();

// What close_program was given to run once the program has closed: kept until the program's exit,
// which runs them after the settings were saved.
void cue_after_close(std::function<void()> action);
void cue_run_after_close();

// Editor helpers of these cues. The chosen file of an open dialog, nothing when the operator
// cancelled (a cancelled dialog never changes a stored path).
std::optional<std::string> cue_choose_file(const std::string& message, const std::string& wildcard,
                                           const std::string& start_path);
// Asks the Yes/No question over the main window (message and caption the same translated text);
// true on Yes. With message boxes off the box answers Yes at once.
bool cue_confirm(const char* question);
// The file button of a cue that holds one path: the chosen file; when the dialog was cancelled
// over a set path, "Clear filename?" is asked and Yes answers the empty path. Nothing when the
// path stays as it is.
std::optional<std::string> cue_choose_file_or_clear(const std::string& message, const std::string& wildcard,
                                                    const std::string& current);
