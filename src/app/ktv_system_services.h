#pragma once
// Display and input services of the running program: the monitor list, the refresh-rate check,
// vertical sync, the mouse pointer and the modifier keys. The services without windows (power
// saving, memory, frame-rate warnings, render pause) are in core/ktv_system.h. GUI thread.

#include "core/ktv_system.h"

#include <string>
#include <vector>

// One record per display the toolkit knows, sorted by x ascending.
std::vector<t_monitor_info> list_monitors();
// When "/performance/" "warn_monitor_framerate_mismatch" is on, a notice for every display whose
// refresh rate is not a multiple of the engine frame rate.
void check_monitor_framerates();
// Sets the swap interval of the current GL context from "/performance/" "vsync" (1 on, 0 off).
// False when the context offers no swap-interval extension (then nothing changes).
bool set_vsync_from_settings();

// True when the point (pixels) lies inside the main canvas.
bool point_in_canvas(int x, int y);
// Moves the mouse pointer to a point in the main window's client coordinates.
void warp_pointer_in_main_window(int x, int y);
// Whether the Ctrl key is held now (the live key state, not an event's).
bool is_control_down();
// The name of the Ctrl key as the interface shows it.
std::string control_key_label();
// The start-up's keyboard step; there is nothing to set up.
void setup_keyboard(bool flag);
