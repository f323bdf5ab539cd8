// End-to-end with the real program: the operator paints a black triangle into the mask with the
// polygon tool of the Keystone tab's "Bitmap" panel, three corners clicked in the Mapping View and
// the polygon closed by a click on its first corner. The output window shows the triangle dark over
// a white picture, the mask exported as a PNG from the panel shows it the same way round, and the
// show saved and opened again still masks the output with it.

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "mapping_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

constexpr int kWidth = 320, kHeight = 180;

// The triangle's corners as fractions of the output (from its upper left corner).
constexpr double kCorners[3][2] = {{0.12, 0.2}, {0.5, 0.2}, {0.12, 0.85}};

// Places (fractions of the picture) inside the triangle and outside it; a triangle upside down or
// mirrored darkens some of the outside ones.
constexpr double kInside[][2] = {{0.2, 0.3}, {0.4, 0.3}, {0.16, 0.7}};
constexpr double kOutside[][2] = {{0.4, 0.7}, {0.3, 0.1}, {0.05, 0.5}, {0.75, 0.5}};

int grey_at(const wxImage& image, double fx, double fy) {
  const int x = static_cast<int>(fx * image.GetWidth()), y = static_cast<int>(fy * image.GetHeight());
  return (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y)) / 3;
}

bool shows_the_triangle(const wxImage& image) {
  if (!image.IsOk()) return false;
  for (const auto& p : kInside)
    if (grey_at(image, p[0], p[1]) > 60) return false;
  for (const auto& p : kOutside)
    if (grey_at(image, p[0], p[1]) < 200) return false;
  return true;
}

std::string greys(const wxImage& image) {
  if (!image.IsOk()) return "no picture";
  std::string text = "inside";
  for (const auto& p : kInside) text += " " + std::to_string(grey_at(image, p[0], p[1]));
  text += ", outside";
  for (const auto& p : kOutside) text += " " + std::to_string(grey_at(image, p[0], p[1]));
  return text;
}

// Pixels of the rectangle (image coordinates) in the dark red of the unfinished polygon's outline
// (its smoothed edges blended with what lies under it).
int red_pixels(const wxImage& image, int x1, int y1, int x2, int y2) {
  int red = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      if (image.GetRed(x, y) - image.GetGreen(x, y) > 50 && image.GetRed(x, y) - image.GetBlue(x, y) > 50) ++red;
  return red;
}

// Pixels of the rectangle in the neutral grey of the panel's buttons.
int button_pixels(const wxImage& image, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) {
      const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      if (r > 85 && r < 115 && std::abs(r - g) < 4 && std::abs(g - b) < 4) ++n;
    }
  return n;
}

TEST(mask_polygon_run, a_polygon_painted_in_the_keystone_tab_masks_the_output_the_export_and_the_saved_show) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("mask-polygon-run");
  const std::string picture = home + "/white.png";
  ASSERT_EQ(std::system(("/usr/bin/convert -size 320x180 xc:white '" + picture + "'").c_str()), 0);

  program_runner ktv("ktv_clips_driver", home);
  ktv::test::write_output_settings(ktv, kWidth, kHeight);
  ktv::test::main_window win;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, win, {"--place", "1", "1", picture})) << ktv.stderr_text();
  const unsigned long window = win.id;
  const int wx = win.x, wy = win.y, ww = win.width, wh = win.height;
  // The places below are those of the main window's first size.
  ASSERT_EQ(ww, 1100);
  ASSERT_EQ(wh, 700);
  ktv::test::frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  ASSERT_TRUE(steps.frames().wait_frames(10)) << ktv.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(window));
  // The program reads the pointer and its buttons once a frame: each step is seen by a frame before
  // the next. A release that opens a dialog is not waited for: no frame is drawn while the dialog is
  // up.
  const auto move = [&](int x, int y) { steps.move(x, y); };
  const auto click = [&](int x, int y, bool opens_dialog = false) {
    steps.move(x, y);
    steps.press();
    if (opens_dialog) {
      run_xdotool("mouseup 1");
    } else {
      steps.release();
    }
  };
  // Each step waits until the window shows its outcome.
  const auto shows = [&](auto pred) {
    return ktv::test::wait_until(
        [&] {
          const wxImage image = ktv::test::grab_screen(wx, wy, ww, wh, home + "/step.png");
          return image.IsOk() && pred(image);
        },
        30s);
  };
  // The Mapping View's output square (window pixels) and a place in it by fractions of the output.
  const int left = 236, top = 206, right = 714, bottom = 466;
  const auto at = [&](double fx, double fy) {
    return std::pair<int, int>{left + static_cast<int>(fx * (right - left)),
                               top + static_cast<int>(fy * (bottom - top))};
  };
  const auto square_grey = [&](const wxImage& i, double fx, double fy) {
    const auto [x, y] = at(fx, fy);
    return (i.GetRed(x, y) + i.GetGreen(x, y) + i.GetBlue(x, y)) / 3;
  };

  // The Keystone tab (the fourth button of the tab bar): the Mapping View with the grey element.
  click(ww * 70 / 100 * 7 / 10, wh - 45);
  ASSERT_TRUE(shows([&](const wxImage& i) {
    const int grey = square_grey(i, 0.5, 0.5);
    return grey > 100 && grey < 200;
  })) << ktv.stderr_text();
  // The "Bitmap" header opened: the view shows the white picture through the white mask.
  click(60, 189);
  ASSERT_TRUE(shows([&](const wxImage& i) { return square_grey(i, 0.5, 0.5) > 240; })) << ktv.stderr_text();
  // The "Pen" combo, its fourth tool "Polygon": the panel loses the brush's rows, so the "Import"
  // and "Export" buttons come up under "Brightness".
  click(50, 211);
  click(47, 303);
  ASSERT_TRUE(shows([](const wxImage& i) { return button_pixels(i, 8, 248, 150, 262) > 150; })) << ktv.stderr_text();

  // The corners, each click seen by the outline drawn from it to the pointer at the next corner;
  // the last click on the first corner closes the polygon.
  for (int c = 0; c < 3; ++c) {
    const auto [x, y] = at(kCorners[c][0], kCorners[c][1]);
    click(x, y);
    const auto [nx, ny] = at(kCorners[(c + 1) % 3][0], kCorners[(c + 1) % 3][1]);
    move(nx, ny);
    const int mx = (x + nx) / 2, my = (y + ny) / 2;
    ASSERT_TRUE(shows([&](const wxImage& i) { return red_pixels(i, mx - 6, my - 6, mx + 6, my + 6) > 4; }))
        << "corner " << c << "\n"
        << ktv.stderr_text();
  }
  {
    const auto [x, y] = at(kCorners[0][0], kCorners[0][1]);
    click(x, y);
  }
  const auto painted = [&](const wxImage& i) {
    return shows_the_triangle(i.GetSubImage(wxRect(left, top, right - left, bottom - top)));
  };
  ASSERT_TRUE(shows(painted)) << "see " << home << "/step.png\n" << ktv.stderr_text();

  // The output (the pen circle around the first corner passes none of the places looked at).
  const auto triangle_shown = [](const wxImage& shown) { return shows_the_triangle(shown); };
  const wxImage shown = ktv::test::watch_output(ktv, kWidth, kHeight, triangle_shown, home + "/shown.png");
  EXPECT_TRUE(shows_the_triangle(shown)) << "see " << home << "/shown.png: " << greys(shown) << "\n"
                                         << ktv.stderr_text();

  // The panel's "Export": the mask as a PNG of the output's size, the same way up as the output.
  const std::string exported = home + "/mask.png";
  click(115, 255, true);
  ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Select a PNG File", exported)) << ktv.stderr_text();
  wxImage mask;
  ASSERT_TRUE(ktv::test::wait_until(
      [&] {
        wxLogNull quiet;  // a file still being written does not load yet
        return ::access(exported.c_str(), R_OK) == 0 &&
               mask.LoadFile(wxString::FromUTF8(exported), wxBITMAP_TYPE_PNG) && mask.IsOk();
      },
      40s))
      << ktv.stderr_text();
  EXPECT_EQ(mask.GetWidth(), kWidth);
  EXPECT_EQ(mask.GetHeight(), kHeight);
  EXPECT_TRUE(shows_the_triangle(mask)) << "see " << exported << ": " << greys(mask);

  // The show saved (File, then "Save as.." by the menu's own keys and the file dialog) and opened
  // again: its mapping masks the output with the triangle.
  const std::string saved = home + "/saved.ktv";
  run_xdotool("windowfocus --sync " + std::to_string(window));
  ASSERT_TRUE(ktv::test::choose_from_menu(wx + 18, wy + 12, "Down Down Down Down Return")) << "the File menu";
  ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Select a Lumeranta File", saved)) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ::access(saved.c_str(), R_OK) == 0; }, 40s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());

  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {"--place", "1", "1", picture, saved})) << ktv.stderr_text();
  const wxImage reloaded = ktv::test::watch_output(ktv, kWidth, kHeight, triangle_shown, home + "/reloaded.png");
  EXPECT_TRUE(shows_the_triangle(reloaded)) << "see " << home << "/reloaded.png: " << greys(reloaded) << "\n"
                                            << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
