#pragma once
// Keeps the display's screen saver and power saving away while a show runs.
//
// On X11 the program suspends the server's screen-saver and DPMS timers for its own connection
// (the MIT-SCREEN-SAVER extension's suspend request). The operator's own settings (timeouts,
// whether a screen saver exists at all) are never changed, so ending the suspension, or the end of
// the process, leaves the system exactly as the program found it.
//
// GUI thread only.

namespace ktv::platform {

// suspended true: screen saver and display power saving are held off from now on; false: the
// hold ends (nothing happens when none is held). Repeated calls with the same value change nothing.
// False when the display server refused or offers no such service (no X display, no extension).
bool set_screen_saver_suspended(bool suspended);

// Whether this process holds the screen saver off now.
bool screen_saver_suspended();

// Asks the system to keep the display switched on (keep true) or withdraws the request. On X11 the
// display's power saving runs on the same server timers that set_screen_saver_suspended holds, so
// the request needs no call of its own and always succeeds; idle sleep of the whole machine belongs
// to the desktop session's power manager and is not requested here.
bool set_display_kept_on(bool keep);

}  // namespace ktv::platform
