#pragma once
// The monitors the display server knows, with their current video mode and refresh rate (XRandR on
// X11). Rectangles are in the server's pixels, which are the physical pixels of the modes.

#include <string>
#include <vector>

namespace ktv::platform {

struct display_output {
  std::string name;             // the output's name, "HDMI-1", "DP-2", "screen" (a virtual server)
  int x = 0, y = 0;             // the monitor's rectangle in server pixels
  int width = 0, height = 0;
  int mode_width = 0, mode_height = 0;  // pixel size of the current mode (the rectangle when unknown)
  int refresh_hz = 0;           // the current mode's refresh rate, rounded; 0 when unknown
};

// Every active monitor, in the server's order; empty without a display or without XRandR.
// Built anew on every call.
std::vector<display_output> list_display_outputs();

// The output whose rectangle contains the point, else the one nearest to it; null when the list is
// empty.
const display_output* output_at_point(const std::vector<display_output>& outputs, int x, int y);

}  // namespace ktv::platform
