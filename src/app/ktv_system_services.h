#pragma once
// System and display services: power management and screen saver, monitors and their refresh
// rates, the pointer, modifier keys.

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <string>
#include <vector>

struct t_monitor_info {
  wxString name;
  wxRect rect;        // in desktop coordinates
  int refresh_hz = 0;  // 0 when unknown
};

// false: screen saver and display power saving off while the program runs; true: as they were.
void set_power_saving(bool allowed);
std::vector<t_monitor_info> list_monitors();
// Warns when a monitor's refresh rate does not fit the engine frame rate.
void check_monitor_framerates();
// Moves the mouse pointer to a point in the main window's client coordinates.
void warp_pointer_in_main_window(int x, int y);
bool is_control_down();

// When "/performance/" "warn_media_framerate_mismatch" is on: a notice when the media's frame time
// (in ms, rounded to two decimals) does not divide the engine's frame time evenly.
void media_framerate_mismatch_warning(double frame_ms, const std::string& file_name);
