// End-to-end: the real program with a configured track count shows one tile per track in its
// "Tracks" window (the active one in its own colour) and one row per layer slot in its "Layers"
// window. A track count below 1 gives one track.

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

// The right column split in two: "Layers" above, "Tracks" below with the other panels behind it.
constexpr const char* kSplitLayout =
    "[KtvDock][right_panels]\n"
    "Node=3090025379,0,1,0.5000,0,11,12\n"
    "Node=11,3090025379,-1,0.5000,0,0,0\n"
    "Window=11,1,Layers\n"
    "Node=12,3090025379,-1,0.5000,1,0,0\n"
    "Window=12,1,Tracks\n"
    "Window=12,0,Output\n"
    "Window=12,0,File Browser##ktv_filebrowser\n";

bool near(const wxImage& im, int x, int y, int r, int g, int b) {
  return std::abs(im.GetRed(x, y) - r) <= 3 && std::abs(im.GetGreen(x, y) - g) <= 3 &&
         std::abs(im.GetBlue(x, y) - b) <= 3;
}

// The connected areas of at least min_area pixels of one colour inside the rectangle.
int areas_of_colour(const wxImage& im, int x0, int y0, int x1, int y1, int r, int g, int b, int min_area) {
  const int w = x1 - x0, h = y1 - y0;
  std::vector<char> seen(static_cast<size_t>(w * h), 0);
  int count = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (seen[y * w + x] || !near(im, x0 + x, y0 + y, r, g, b)) continue;
      int area = 0;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[y * w + x] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++area;
        for (const auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[ny * w + nx] || !near(im, x0 + nx, y0 + ny, r, g, b))
            continue;
          seen[ny * w + nx] = 1;
          stack.push_back({nx, ny});
        }
      }
      if (area >= min_area) ++count;
    }
  }
  return count;
}

// Runs of at least min_length pixels down the column that stand out from the colour at its top.
int runs_down(const wxImage& im, int x, int y0, int y1, int min_length) {
  const int r = im.GetRed(x, y0), g = im.GetGreen(x, y0), b = im.GetBlue(x, y0);
  int runs = 0, length = 0;
  for (int y = y0; y <= y1; ++y) {
    const bool differs = y < y1 && std::abs(im.GetRed(x, y) + im.GetGreen(x, y) + im.GetBlue(x, y) - r - g - b) > 60;
    if (differs) {
      ++length;
    } else {
      if (length >= min_length) ++runs;
      length = 0;
    }
  }
  return runs;
}

TEST(tracks_layers_run, the_windows_show_a_tile_per_track_and_a_row_per_layer) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  struct run {
    int configured, tracks, layers;
  };
  // A track count below 1 still gives one track.
  for (const run r : {run{3, 3, 4}, run{0, 1, 3}}) {
    program_runner ktv("ktv", ktv::test::fresh_folder("tracks_layers"));
    ktv::test::write_file(
        ktv.settings_folder() + "/config/config.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
        "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
        "<windows><misc showsplash=\"0\" track_count=\"" +
            std::to_string(r.configured) + "\" layer_count=\"" + std::to_string(r.layers) +
            // The Tracks window had the focus: it is the tab shown in its node
            // (without it, the column's first panel, Output, would take the focus).
            "\" last_focused_window_name=\"Tracks\"/></windows></Configuration0></LumerantaConfiguration20>\n");
    ktv::test::write_file(ktv.settings_folder() + "/config/imgui_en_US_V7.ini", kSplitLayout);
    ktv::test::write_file(ktv.settings_folder() + "/config/imgui_En_US_V7.ini", kSplitLayout);
    ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 20s)) << ktv.stderr_text();
    unsigned long window = 0;
    ASSERT_TRUE(ktv::test::wait_until([&] { return (window = ktv.window_id("^Palcora 7")) != 0; }, 20s));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(ktv::test::wait_until([&] { return ktv::test::window_geometry(window, x, y, width, height); }, 10s));
    const int column = width * 70 / 100 + 10;
    // Tiles: the active track's red, the others' grey, each one connected area.
    wxImage shot;
    int red = 0, grey = 0;
    ktv::test::wait_until(
        [&] {
          shot = ktv::test::grab_screen(
              x, y, width, height, ktv::test::sandbox_root() + "/tracks_layers_" + std::to_string(r.tracks) + ".png");
          if (!shot.IsOk()) return false;
          red = areas_of_colour(shot, column, height / 2 + 40, width, height, 77, 0, 0, 300);
          grey = areas_of_colour(shot, column, height / 2 + 40, width, height, 64, 64, 64, 300);
          return red + grey == r.tracks;
        },
        15s);
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(red, 1) << r.tracks << " tracks";
    EXPECT_EQ(grey, r.tracks - 1) << r.tracks << " tracks";
    // Layer rows: one empty slot button per layer down the list at the right of the Layers window.
    EXPECT_EQ(runs_down(shot, width - 60, 45, height / 2 - 10, 15), r.layers) << r.tracks << " tracks";
    ASSERT_TRUE(ktv.terminate(20s).has_value());
  }
}

}  // namespace
