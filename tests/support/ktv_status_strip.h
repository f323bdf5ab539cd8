#pragma once
// The status strip at the lower left of the program's main window as the screen shows it: where its
// bright text stands, read without knowing the letters.

#include "support/ktv_screen_grab.h"

#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ktv::test {

struct strip_look {
  int background = 0;  // pixels of the strip's grey
  int text = 0;        // bright pixels
  int text_left = 1 << 30, text_right = -1;
  int first_column = 0;  // bright pixels in the leftmost column of the text
  int text_width() const { return text > 0 ? text_right - text_left : 0; }
};

inline strip_look look_at_strip(const wxImage& strip) {
  strip_look look;
  for (int y = 0; y < strip.GetHeight(); ++y) {
    for (int x = 0; x < strip.GetWidth(); ++x) {
      const int r = strip.GetRed(x, y), g = strip.GetGreen(x, y), b = strip.GetBlue(x, y);
      if (std::abs(r - 64) <= 2 && std::abs(g - 64) <= 2 && std::abs(b - 64) <= 2) ++look.background;
      if (r > 160 && g > 160 && b > 160) {
        ++look.text;
        look.text_left = std::min(look.text_left, x);
        look.text_right = std::max(look.text_right, x);
      }
    }
  }
  for (int y = 0; look.text > 0 && y < strip.GetHeight(); ++y) {
    look.first_column += strip.GetRed(look.text_left, y) > 160 && strip.GetGreen(look.text_left, y) > 160 &&
                         strip.GetBlue(look.text_left, y) > 160;
  }
  return look;
}

// The frame rate (".ktv 29.97fps") begins with a dot, a few pixels at the foot of the line; every
// other text of the strip is in brackets ("[ Mode:loop ]"), whose opening bracket is as high as
// the line.
inline bool begins_with_a_dot(const strip_look& look) { return look.text > 0 && look.first_column <= 4; }

inline constexpr int kStatusStripHeight = 24;

// The strip of the main window: at the bottom of the canvas, left of the right column (whose width
// the layout report gives).
inline wxImage grab_status_strip(const main_window& window, int right_column, const std::string& save_path = {}) {
  return grab_screen(window.x + 2, window.y + window.height - kStatusStripHeight - 3, window.width - right_column - 10,
                     kStatusStripHeight, save_path);
}

}  // namespace ktv::test
