#pragma once
// Program-wide flags and values of the running application (atomics, read from any thread).

#include <atomic>

// True from program start until the start-up has checked the monitor frame rates.
extern std::atomic<bool> g_starting_up;
// Set once when the main window starts its teardown; never cleared.
extern std::atomic<bool> g_shutting_down;
// The main canvas size in pixels; a width of 0 stops frame drawing.
extern std::atomic<int> g_canvas_width;
extern std::atomic<int> g_canvas_height;
// True while the show editor is locked behind its kiosk overlay (from "/windows/misc/" "kiosk_mode"
// at start, "Go Kiosk Mode", until the kiosk dialog unlocks it). The editor sets it; the keyboard
// device posts nothing while it is set.
extern std::atomic<bool> g_kiosk_mode;
