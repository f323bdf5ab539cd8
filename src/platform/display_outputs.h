#pragma once
// The monitors the display server knows, with their current video mode and refresh rate (XRandR on
// X11). Rectangles are in the server's pixels, which are the physical pixels of the modes.

#include <cstdint>
#include <string>
#include <vector>

namespace ktv::platform {

struct display_output {
  std::string name;  // the output's name, "HDMI-1", "DP-2", "screen" (a virtual server)
  int x = 0, y = 0;  // the monitor's rectangle in server pixels
  int width = 0, height = 0;
  int mode_width = 0, mode_height = 0;  // pixel size of the current mode (the rectangle when unknown)
  int refresh_hz = 0;                   // the current mode's refresh rate, rounded; 0 when unknown
};

// Every active monitor, in the server's order; empty without a display or without XRandR.
// Built anew on every call.
std::vector<display_output> list_display_outputs();

// The output whose rectangle contains the point, else the one nearest to it; null when the list is
// empty.
const display_output* output_at_point(const std::vector<display_output>& outputs, int x, int y);

// One active output of the display server's configuration: which CRTC drives it, where and with
// which mode. Modes are named by size and refresh rate, since their ids change when modes are added
// again; outputs by name, since their ids may change between server starts.
struct randr_output_config {
  std::string output;      // "HDMI-1"
  uint32_t output_id = 0;  // the server's id when it was read
  uint32_t crtc_id = 0;
  int32_t x = 0, y = 0;  // the CRTC's place in the screen
  uint32_t mode_width = 0, mode_height = 0;
  uint32_t refresh_mhz = 0;  // the mode's refresh rate in thousandths of a hertz
  uint32_t mode_id = 0;
  uint16_t rotation = 1;  // RandR's rotation and reflection bits (1: normal)
};

// Answers of the configuration calls.
inline constexpr int kRandrDone = 0;
inline constexpr int kRandrNoDisplay = 1;       // no display server, or one without RandR 1.2
inline constexpr int kRandrNoMatch = 2;         // an output, mode or CRTC of the configuration is gone
inline constexpr int kRandrScreenTooLarge = 3;  // the screen the configuration needs is out of range
inline constexpr int kRandrRefused = 4;         // the server refused a change; the old state is back

// The active outputs, in the server's output order.
int read_randr_configuration(std::vector<randr_output_config>& active);
// Makes exactly these outputs active with their modes and places; the other outputs are switched
// off. Everything is checked against the server's outputs and modes before anything is changed, and
// a change the server refuses midway is undone, so the screen is never left half-changed.
int apply_randr_configuration(const std::vector<randr_output_config>& active);

}  // namespace ktv::platform
