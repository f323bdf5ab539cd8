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
#include <utility>
#include <vector>

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

namespace ktv::test {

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

// How many pixels of the rectangle are bright (text on the program's dark panels).
inline int bright_pixels(const wxImage& image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(0, y0); y < y1 && y < image.GetHeight(); ++y) {
    for (int x = std::max(0, x0); x < x1 && x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) > 200 && image.GetGreen(x, y) > 200 && image.GetBlue(x, y) > 200) ++count;
    }
  }
  return count;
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
  return std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=" + colour + ":s=64x64 -frames:v 1 '" + path + "'")
                         .c_str()) == 0;
}

// Starts the program on the show, with the settings file written for it first; the main window
// found and placed, or a fatal failure.
inline void start_on_show(program_runner& ktv, const std::string& settings, const std::string& show,
                          main_window& window) {
  write_file(ktv.settings_folder() + "/config/config.xml", settings);
  ASSERT_TRUE(start_with_main_window(ktv, window, {show})) << ktv.stderr_text();
}

// Opens the menu of the n-th title (from 0) of the menu bar and, once it shows, takes the entry
// `downs` places down with the keys. False when the title is not found or the menu does not open.
inline bool choose_menu_entry(const main_window& window, int title, int downs) {
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  const wxPoint place = menu_bar_title(window.grab(), title);
  if (place.x < 0) return false;
  std::string keys;
  for (int i = 0; i < downs; ++i) keys += "Down ";
  return choose_from_menu(window.x + place.x, window.y + place.y, keys + "Return");
}

// "Save Playlist", the second entry of the Playlist menu: true when it wrote the file the playlist
// came from again.
inline bool save_playlist_from_menu(const main_window& window, const std::string& playlist) {
  using namespace std::chrono_literals;
  const int64_t before = modified_ns(playlist);
  // A dialog that just closed leaves its place on the menu bar to be drawn anew first.
  if (!wait_until([&] { return menu_bar_title(window.grab(), 3).x >= 0; }, 20s)) return false;
  if (!choose_menu_entry(window, 3, 2)) return false;
  return wait_until([&] { return modified_ns(playlist) != before; }, 30s);
}

// Opens the menu of the cell shown at `cell` with a right click and chooses entry `index` (from 0)
// of the twelve of its fourth entry, "Input/Output", moving the pointer along the menus as a user
// does. plain gets the window's picture before the menu opened. Then waits for the cell's editor in
// the pane below the grid: its rectangle, or an empty one (and why) when a step does not show.
inline t_rect choose_input_output_conversion(const main_window& win, frame_steps& steps, const t_rect& cell, int index,
                                             wxImage& plain, std::string& why) {
  using namespace std::chrono_literals;
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  const int cx = (cell.x1 + cell.x2) / 2, cy = (cell.y1 + cell.y2) / 2;
  steps.move(cx, cy);
  plain = win.grab();
  steps.click(3);
  const wxImage menu = steps.changed_picture(plain, cx - 4, cy - 4, cx + 600, cy + 600);
  if (!menu.IsOk()) {
    why = "the cell menu did not open";
    return {};
  }
  const t_rect popup = changed(plain, menu, cx - 4, cy - 4, cx + 600, cy + 600);
  // Entries lie 22 pixels apart below the popup's top.
  const int io_y = popup.y1 + 17 + 3 * 22;
  steps.move(popup.x1 + 30, io_y);
  const wxImage submenu = steps.changed_picture(menu, popup.x2 - 2, popup.y1 - 10, popup.x2 + 300, popup.y2 + 260);
  if (!submenu.IsOk()) {
    why = "the Input/Output submenu did not open";
    return {};
  }
  const t_rect sub = changed(menu, submenu, popup.x2 - 2, popup.y1 - 10, popup.x2 + 300, popup.y2 + 260);
  const int pad = 8;
  const double step = (sub.y2 - sub.y1 - 2 * pad) / 12.0;
  const int entry_y = static_cast<int>(sub.y1 + pad + (index + 0.5) * step);
  for (int x = popup.x1 + 40; x <= sub.x1 + 40; x += 20) steps.move(x, io_y);
  for (int y = io_y; y <= entry_y; y += 10) steps.move(sub.x1 + 40, y);
  steps.move(sub.x1 + 40, entry_y);
  steps.click();
  t_rect editor;
  if (!wait_until([&] { return !(editor = changed(plain, win.grab(), 2, 428, 700, 632)).empty(); }, 20s)) {
    why = "the cell's editor did not show";
    return {};
  }
  steps.seen();
  return changed(plain, win.grab(), 2, 428, 700, 632);
}

// The settings of the show runs: no boxes, no splash, the editor's tab in front (0 Preload, 1
// Playlist) and a small output window out of the main window's way.
inline std::string show_run_settings(int editor_tab) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
         "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
         "<windows><misc showsplash=\"0\"><editor last_active_tab=\"" +
         std::to_string(editor_tab) +
         "\"/></misc><out showoutwin=\"1\" posX=\"0\" posY=\"700\" sizeX=\"160\" sizeY=\"90\"/></windows>"
         "</Configuration0></LumerantaConfiguration20>\n";
}

// A preload file's description of a place that holds the movie (its clip's widget id given), and a
// Clip Trigger cell of the playlist file format in a row of the first column that plays a preload
// (1-based) in a loop.
inline std::string description(int place, const std::string& movie, int id) {
  return "<clipdescription place=\"" + std::to_string(place) +
         "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movie + "\"><InnerWidget id=\"" +
         std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
         "\" positioninstack=\"0\"/></clipdescription>";
}

inline std::string trigger_cell(int row, int preload) {
  return "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"media\" PreloadIndex=\"" + std::to_string(preload) +
         "\" PreloadIndexString=\"\" PreloadTitleTextString=\"\" ClipPlayMode=\"loop\" ClipTriggerMode=\"manual\" "
         "RepeatPlayback=\"0\" ClearOnEnd=\"1\" StartDelay=\"0\" FadeInTime=\"0\" FadeOutTime=\"0\" "
         "RehearsalInTime=\"-33\" RehearsalOutTime=\"-33\" PreviousPosCol=\"0\" PreviousPosCue=\"" +
         std::to_string(row) +
         "\" Type=\"1\" Comment=\"\" CellText=\"\" ActionSkipAlways=\"0\" "
         "ActionSkipInRehearsal=\"0\"/>";
}

// The middles of the glyphs of the transport's six buttons, from the left: the black shapes in the
// upper part of the editor's pane, below the menu bar (a glyph's parts less than 8 pixels apart
// belong together).
inline std::vector<wxPoint> transport_glyphs(const wxImage& image) {
  struct t_run {
    int x1, x2, y1, y2;
  };
  std::vector<t_run> runs;
  const int width = image.GetWidth() * 65 / 100, height = image.GetHeight() * 30 / 100;
  for (int x = 0; x < width; ++x) {
    int y1 = -1, y2 = -1;
    for (int y = 30; y < height; ++y) {
      if (image.GetRed(x, y) < 25 && image.GetGreen(x, y) < 25 && image.GetBlue(x, y) < 25) {
        if (y1 < 0) y1 = y;
        y2 = y;
      }
    }
    if (y1 < 0) continue;
    if (!runs.empty() && x - runs.back().x2 < 8) {
      t_run& r = runs.back();
      r.x2 = x;
      r.y1 = std::min(r.y1, y1);
      r.y2 = std::max(r.y2, y2);
    } else {
      runs.push_back({x, x, y1, y2});
    }
  }
  std::vector<wxPoint> middles;
  for (const t_run& r : runs) middles.push_back({(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2});
  return middles;
}

// A coloured video (a colour ffmpeg knows) of three seconds at 25 frames per second, 64 x 64.
inline bool write_colour_video(const std::string& path, const std::string& colour) {
  return std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=" + colour +
                      ":s=64x64:r=25:d=3 -c:v mpeg4 -q:v 2 '" + path + "'")
                         .c_str()) == 0;
}

}  // namespace ktv::test
