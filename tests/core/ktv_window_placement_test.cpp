// Stored window placements come back onto the monitors there are.

#include "core/ktv_window_placement.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

t_monitor_info monitor(int x, int y, int width, int height) {
  t_monitor_info m;
  m.x = x;
  m.y = y;
  m.width = width;
  m.height = height;
  return m;
}

std::ostream& operator<<(std::ostream& out, const ktv::window_rect& r) {
  return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

TEST(window_placement, off_screen_and_absurd_placements_come_back) {
  const std::vector<t_monitor_info> one{monitor(0, 0, 1920, 1080)};
  // Two monitors side by side, the second one lower and smaller.
  const std::vector<t_monitor_info> two{monitor(0, 0, 1920, 1080), monitor(1920, 200, 1280, 1024)};
  struct {
    const char* what;
    // One row builds its list in place. The braces bind this reference to that temporary and keep
    // it alive as long as rows.
    const std::vector<t_monitor_info>& monitors;
    // A placement moves only as far as needed: far right and down ends at 1920 - 1100 = 820 and
    // 1080 - 700 = 380, and beyond the second monitor at 1920 + 1280 - 1100 = 2100, with y 400
    // kept. A size under the minimum is raised to it, even if the monitor is smaller, and an
    // oversized width is cut to the monitor's 1920.
    ktv::window_rect stored, placed;
  } rows[] = {
      {"on screen stays", one, {10, 10, 1100, 700}, {10, 10, 1100, 700}},
      {"partly off but reachable stays", one, {1500, 900, 1100, 700}, {1500, 900, 1100, 700}},
      {"far left", one, {-99999, 10, 1100, 700}, {0, 10, 1100, 700}},
      {"far right and down", one, {5000, 5000, 1100, 700}, {820, 380, 1100, 700}},
      {"title bar above the screen", one, {100, -500, 1100, 700}, {100, 0, 1100, 700}},
      {"extreme values", one, {INT_MIN, INT_MAX, INT_MAX, INT_MIN}, {0, 380, 1920, 700}},
      {"too small", one, {10, 10, 0, -5}, {10, 10, 1100, 700}},
      {"the minimum wins over a small monitor", {monitor(0, 0, 1024, 768)}, {-3000, 0, 1100, 700}, {0, 0, 1100, 700}},
      {"spanning both monitors stays", two, {0, 0, 3200, 1080}, {0, 0, 3200, 1080}},
      {"on the second monitor stays", two, {2000, 300, 1100, 700}, {2000, 300, 1100, 700}},
      {"beyond the second goes onto it", two, {9000, 400, 1100, 700}, {2100, 400, 1100, 700}},
      {"in the gap below the first goes onto the nearest", two, {100, 1150, 1100, 700}, {100, 380, 1100, 700}},
  };
  for (const auto& row : rows) {
    // 1100 by 700 is the minimum size that the rows are worked out for.
    EXPECT_EQ(ktv::fit_window_placement(row.stored, row.monitors, 1100, 700), row.placed) << row.what;
  }
}

TEST(window_placement, without_monitors_only_the_display_servers_bounds_apply) {
  // The width is cut to the largest coordinate, which leaves only 0 for x. The height of 480 is
  // above the minimum of 90 and stays, so y is moved up until the lower edge meets the bound.
  EXPECT_EQ(ktv::fit_window_placement({-99999, 40000, 99999, 480}, {}, 160, 90),
            (ktv::window_rect{0, ktv::kMaxWindowCoordinate - 480, ktv::kMaxWindowCoordinate, 480}));
}

}  // namespace
