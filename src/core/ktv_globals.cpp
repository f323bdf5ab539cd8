/*
 * Defines the program-wide flags, constant-initialised so they hold before any constructor runs.
 */
#include "core/ktv_globals.h"

std::atomic<bool> g_starting_up{true};
std::atomic<bool> g_shutting_down{false};
std::atomic<int> g_canvas_width{0};
std::atomic<int> g_canvas_height{0};
std::atomic<bool> g_kiosk_mode{false};
