#pragma once
// What the end-to-end runs of the shared output have in common: KTV's output shows a white
// quadrilateral on black (made by a test's mapping), its reference picture, the comparison of two
// pictures, and the Capture menu reached by keys.

#include "../mapping/mapping_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_screen_grab.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace ktv::test::quad {

struct corner {
  float x, y;  // output space, y up
};
inline const corner kCorners[4] = {{0.2f, 0.1f}, {1, 0}, {0.85f, 0.8f}, {0, 1}};

// The show of the quadrilateral: a mapping of the white raster through kCorners, saved at path.
inline void write_quad_show(const std::string& path) {
  write_raster_show(
      path,
      [](ktv_keystone2element& e) {
        e.video_track_number = 0;
        const int order[4] = {0, 2, 3, 1};
        for (int i = 0; i < 4; ++i) e.pivots[order[i]]->set_xy(kCorners[i].x - 0.5f, kCorners[i].y - 0.5f);
      },
      100, 100);
}

inline wxImage load_picture(const std::string& path) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxLogNull quiet;
  return wxImage(wxString::FromUTF8(path));
}

// The quadrilateral white on black at width x height, top row first (ImageMagick).
inline wxImage reference(const std::string& path, int width, int height) {
  std::string polygon;
  for (const corner& c : kCorners)
    polygon += std::to_string(c.x * width) + "," + std::to_string((1 - c.y) * height) + " ";
  const std::string command = "/usr/bin/convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                              " xc:black -fill white -stroke none -draw 'polygon " + polygon + "' '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return load_picture(path);
}

// Pixels of which a colour differs by more than half the range; every pixel when the sizes differ.
inline int differing_pixels(const wxImage& a, const wxImage& b) {
  if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 1 << 30;
  int n = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (std::abs(a.GetRed(x, y) - b.GetRed(x, y)) > 128 || std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) > 128 ||
          std::abs(a.GetBlue(x, y) - b.GetBlue(x, y)) > 128)
        ++n;
  return n;
}
inline int tolerance(const wxImage& picture) { return picture.GetWidth() * picture.GetHeight() / 100; }

inline std::string command_text(const std::string& command) { return ktv::test::output_of(command); }

// The main window has the keyboard focus again (a menu or dialog that just closed may still hold it).
inline bool focus_main(unsigned long window) {
  ktv::test::run_xdotool("windowfocus --sync " + std::to_string(window));
  return ktv::test::wait_until([&] { return command_text("xdotool getwindowfocus") == std::to_string(window); },
                               std::chrono::seconds(10));
}

// The Capture menu (the sixth title, reached from File by the arrow keys) and the keys inside it,
// counted from no entry chosen (the first Down chooses the first entry that is enabled), ending with
// the entry's Return. Each Right opens the next menu's popup, which the next key waits for; the menu
// has gone once the entry's command ran (the toolkit closes its menus before it runs the command, in
// the same turn of its loop: keys sent from then on come after the command).
inline bool capture_menu(unsigned long window, const std::string& keys) {
  if (!focus_main(window)) return false;
  if (!ktv::test::click_for_new_window(18, 12)) return false;
  for (int i = 0; i < 5; ++i) {
    if (!ktv::test::keys_for_new_window("Right")) return false;
  }
  ktv::test::run_xdotool("key --delay 200 " + keys);
  return ktv::test::popups_gone();
}

// A run on an X display of its own, in a network namespace with only loopback and with a /dev/shm of
// its own (the frame block's name is fixed).
class quad_run : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    display_ = std::make_unique<ktv::test::private_x_display>();
    ASSERT_TRUE(display_->ok());
    if (!ktv::test::confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
    if (!ktv::test::private_shared_memory()) GTEST_SKIP() << "no /dev/shm of our own can be made here";
  }
  std::unique_ptr<ktv::test::private_x_display> display_;
};

}  // namespace ktv::test::quad
