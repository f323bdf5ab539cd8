#pragma once
// What end-to-end tests type into the real program's windows on their own display: keys (xdotool
// key names, as one sequence), text, and waiting for a window by its whole title to show (then
// focused) or to go; and the red of the kiosk overlay counted on a screenshot.

#include "support/ktv_program_runner.h"

#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace ktv::test {

// Keys (xdotool's names, fixed texts of the tests), 120 ms apart.
inline void keys(const std::string& keys) { run_xdotool("key --clearmodifiers --delay 120 " + keys); }
// Text typed as it is (fixed texts of the tests, without quotes).
inline void type(const std::string& text) { run_xdotool("type --delay 60 '" + text + "'"); }

// The window with the title (anchored), focused for the keys that follow; 0 when it never shows.
inline unsigned long focus(const program_runner& ktv, const std::string& title) {
  const unsigned long id = ktv.wait_for_window("^" + title + "$");
  if (id) run_xdotool("windowfocus --sync " + std::to_string(id));
  return id;
}

// True once no window of that title (anchored) shows, within 20 s.
inline bool gone(const program_runner& ktv, const std::string& title) {
  return wait_until([&] { return ktv.window_id("^" + title + "$") == 0; }, std::chrono::seconds(20));
}

// How many pixels of the rectangle are red above all (the kiosk overlay over the dark editor).
inline int red_pixels(const wxImage& image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(0, y0); y < y1 && y < image.GetHeight(); ++y) {
    for (int x = std::max(0, x0); x < x1 && x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) > image.GetGreen(x, y) + 40 && image.GetRed(x, y) > image.GetBlue(x, y) + 40) ++count;
    }
  }
  return count;
}

}  // namespace ktv::test
