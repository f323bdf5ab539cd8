#pragma once
// What the playlist's end-to-end tests read off the real program's screen and files: rectangles of
// changed or coloured pixels, the titles of the menu bar, XPath answers and file times; and what
// they do with the program: start it on a show, pick entries of its menus, save its playlist.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

namespace ktv::test {

struct t_rect {
  int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
  bool empty() const { return x2 < x1; }
  void add(int x, int y) {
    x1 = std::min(x1, x);
    y1 = std::min(y1, y);
    x2 = std::max(x2, x);
    y2 = std::max(y2, y);
  }
};

// The pixels of the marker colour (magenta) in the image.
inline t_rect magenta_cells(const wxImage& image) {
  t_rect found;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) > 230 && image.GetGreen(x, y) < 30 && image.GetBlue(x, y) > 230) found.add(x, y);
    }
  }
  return found;
}

// Where two pictures of the screen differ, within the rectangle given.
inline t_rect changed(const wxImage& a, const wxImage& b, int x1, int y1, int x2, int y2) {
  t_rect found;
  for (int y = std::max(0, y1); y < std::min({y2, a.GetHeight(), b.GetHeight()}); ++y) {
    for (int x = std::max(0, x1); x < std::min({x2, a.GetWidth(), b.GetWidth()}); ++x) {
      const int d = std::abs(a.GetRed(x, y) - b.GetRed(x, y)) + std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) +
                    std::abs(a.GetBlue(x, y) - b.GetBlue(x, y));
      if (d > 30) found.add(x, y);
    }
  }
  return found;
}

// The middle of the n-th title (from 0) of the light menu bar at the window's top: the dark text
// runs along its middle line, titles apart by wider gaps.
inline wxPoint menu_bar_title(const wxImage& image, int n) {
  int top = -1, bottom = -1;
  for (int y = 0; y < std::min(80, image.GetHeight()); ++y) {
    const bool light = image.GetRed(image.GetWidth() / 2, y) > 220 && image.GetGreen(image.GetWidth() / 2, y) > 220;
    if (light && top < 0) top = y;
    if (!light && top >= 0) {
      bottom = y;
      break;
    }
  }
  if (top < 0 || bottom < 0) return {-1, -1};
  std::vector<std::pair<int, int>> runs;  // dark columns of text, merged over small gaps
  for (int x = 0; x < image.GetWidth(); ++x) {
    bool dark = false;
    for (int y = top; y < bottom; ++y) dark = dark || image.GetRed(x, y) < 120;
    if (!dark) continue;
    if (!runs.empty() && x - runs.back().second <= 8) {
      runs.back().second = x;
    } else {
      runs.push_back({x, x});
    }
  }
  if (static_cast<int>(runs.size()) <= n) return {-1, -1};
  return {(runs[static_cast<size_t>(n)].first + runs[static_cast<size_t>(n)].second) / 2, (top + bottom) / 2};
}

// What xmllint answers for the XPath expression (fixed texts of the tests) on the file.
inline std::string xpath(const std::string& path, const std::string& expression) {
  FILE* pipe = popen(("xmllint --xpath '" + expression + "' '" + path + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline int64_t modified_ns(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A 64 x 64 picture of one colour (a name ffmpeg knows) written by ffmpeg to the path.
inline bool write_colour_picture(const std::string& path, const std::string& colour) {
  return std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=" + colour + ":s=64x64 -frames:v 1 '" + path +
                      "'").c_str()) == 0;
}

// Starts the program on the show, with the settings file written for it first; the main window
// found and placed, or a fatal failure.
inline void start_on_show(program_runner& ktv, const std::string& settings, const std::string& show,
                          main_window& window) {
  write_file(ktv.settings_folder() + "/config/config.xml", settings);
  ASSERT_TRUE(start_with_main_window(ktv, window, {show})) << ktv.stderr_text();
}

// Opens the menu of the n-th title (from 0) of the menu bar, waits open_wait for it, and takes the
// entry `downs` places down with the keys, key_delay_ms apart. False when the title is not found.
inline bool choose_menu_entry(const main_window& window, int title, int downs,
                              std::chrono::milliseconds open_wait = std::chrono::milliseconds(700),
                              int key_delay_ms = 200) {
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  const wxPoint place = menu_bar_title(window.grab(), title);
  if (place.x < 0) return false;
  run_xdotool("mousemove " + window.at(place.x, place.y) + " click 1");
  std::this_thread::sleep_for(open_wait);
  std::string keys;
  for (int i = 0; i < downs; ++i) keys += "Down ";
  run_xdotool("key --delay " + std::to_string(key_delay_ms) + " " + keys + "Return");
  return true;
}

// "Save Playlist", the second entry of the Playlist menu: true when it wrote the file the playlist
// came from again.
inline bool save_playlist_from_menu(const main_window& window, const std::string& playlist) {
  using namespace std::chrono_literals;
  const int64_t before = modified_ns(playlist);
  if (!choose_menu_entry(window, 3, 2)) return false;
  const bool saved = wait_until([&] { return modified_ns(playlist) != before; }, 10s);
  std::this_thread::sleep_for(300ms);
  return saved;
}

}  // namespace ktv::test
