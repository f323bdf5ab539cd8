/*
 * Corrects a stored window rectangle in two stages. The size is limited first, because the
 * reachability test and the final move both use it; then the position is kept or moved. Monitors
 * without a positive size are ignored, and if none remain the position is only clamped to the X11
 * range.
 */
#include "core/ktv_window_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ktv {
namespace {

constexpr int kReachableWidth = 100;  // of the top strip that must lie on one monitor
constexpr int kReachableHeight = 20;
constexpr int kTopStrip = 40;

// 64 bits, because a stored x plus width may exceed an int.
struct span {
  int64_t x0, y0, x1, y1;
};

span to_span(const t_monitor_info& m) { return {m.x, m.y, int64_t(m.x) + m.width, int64_t(m.y) + m.height}; }

int64_t overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// Raising hi to lo keeps std::clamp defined and lets lo win: a minimum size beats smaller screens,
// and a window larger than its monitor is aligned with the left or top edge.
int clamp_to_int(int64_t v, int64_t lo, int64_t hi) { return static_cast<int>(std::clamp(v, lo, std::max(lo, hi))); }

}  // namespace

window_rect fit_window_placement(window_rect window, const std::vector<t_monitor_info>& monitors, int min_width,
                                 int min_height) {
  std::vector<span> screens;
  for (const auto& m : monitors) {
    if (m.width > 0 && m.height > 0) screens.push_back(to_span(m));
  }
  span bounds{0, 0, kMaxWindowCoordinate, kMaxWindowCoordinate};
  if (!screens.empty()) {
    bounds = screens.front();
    for (const span& s : screens) {
      bounds = {std::min(bounds.x0, s.x0), std::min(bounds.y0, s.y0), std::max(bounds.x1, s.x1),
                std::max(bounds.y1, s.y1)};
    }
  }
  window.width = clamp_to_int(window.width, min_width, std::min<int64_t>(bounds.x1 - bounds.x0, kMaxWindowCoordinate));
  window.height =
      clamp_to_int(window.height, min_height, std::min<int64_t>(bounds.y1 - bounds.y0, kMaxWindowCoordinate));

  if (screens.empty()) {
    window.x = clamp_to_int(window.x, 0, kMaxWindowCoordinate - int64_t(window.width));
    window.y = clamp_to_int(window.y, 0, kMaxWindowCoordinate - int64_t(window.height));
    return window;
  }

  const int64_t x0 = window.x, y0 = window.y, x1 = x0 + window.width;
  const int64_t strip = std::min(window.height, kTopStrip);
  for (const span& s : screens) {
    // The strip must reach one single monitor; parts on two are not added. With a left edge at 0,
    // a window 1000 wide may start at -900 but not at -901. Smaller windows need only their own
    // size.
    if (overlap(x0, x1, s.x0, s.x1) >= std::min(window.width, kReachableWidth) &&
        overlap(y0, y0 + strip, s.y0, s.y1) >= std::min<int64_t>(strip, kReachableHeight)) {
      return window;
    }
  }

  // The monitor nearest to the window's centre (the first of equally near ones).
  const int64_t cx = x0 + window.width / 2, cy = y0 + window.height / 2;
  const span* nearest = &screens.front();
  int64_t best = std::numeric_limits<int64_t>::max();
  for (const span& s : screens) {
    // x1 is the first column outside, hence the + 1: on a monitor from 0 to 1920, a centre at 1920
    // is 1 away.
    const int64_t dx = cx < s.x0 ? s.x0 - cx : (cx >= s.x1 ? cx - s.x1 + 1 : 0);
    const int64_t dy = cy < s.y0 ? s.y0 - cy : (cy >= s.y1 ? cy - s.y1 + 1 : 0);
    const int64_t d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      nearest = &s;
    }
  }
  // A window 800 wide stored at 2500 lands at 1120 on a monitor from 0 to 1920.
  window.x = clamp_to_int(x0, nearest->x0, nearest->x1 - window.width);
  window.y = clamp_to_int(y0, nearest->y0, nearest->y1 - window.height);
  return window;
}

}  // namespace ktv
