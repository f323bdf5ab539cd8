#pragma once
// Stored window placements brought back onto the screens: after a monitor was unplugged, or with
// hand-edited settings, a remembered position may lie off every monitor (or beyond the 16-bit
// coordinates of X11, which would wrap it somewhere else) and a size may be absurd.

#include "core/ktv_system.h"

#include <vector>

namespace ktv {

struct window_rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const window_rect&) const = default;
};

// X11 keeps window coordinates and sizes in 16 bits.
inline constexpr int kMaxWindowCoordinate = 32767;

// The placement to use for a stored one. The size is raised to the minimum and cut to the span of
// all monitors together (a window may cover several). A window whose top strip (where its title
// bar is) can still be reached on some monitor keeps its position; any other is moved onto the
// monitor nearest to its centre, as far inside it as its size allows. Without monitors only the
// X11 bounds apply.
window_rect fit_window_placement(window_rect window, const std::vector<t_monitor_info>& monitors, int min_width,
                                 int min_height);

}  // namespace ktv
