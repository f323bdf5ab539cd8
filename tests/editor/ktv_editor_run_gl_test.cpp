// End-to-end with the real program: a show saved through Ctrl+Shift+S and the file dialog passes
// unzip and xmllint and loads again from the command line; a damaged show on the command line is
// refused with its code; "Create Clip" on the Live Editor tab shows a node of the default clip; the
// file browser, docked in the right column, lists ffmpeg-made clips and pictures and their cache
// files appear; copy and paste twice by keys and a rename of two files through the row's menu
// leave the right names on disk.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::command_output;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

size_t count_files(const std::string& folder, const std::string& suffix) {
  size_t n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) ++n;
    }
    closedir(dir);
  }
  return n;
}

// The sandbox's settings: no message boxes, no splash, and the extra settings.
void write_settings(program_runner& ktv, const std::string& extra,
                    const std::string& windows = "<windows><misc showsplash=\"0\"/></windows>") {
  ktv::test::write_file(ktv.settings_folder() + "/config/config.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                        "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>" +
                            windows + extra + "</Configuration0></LumerantaConfiguration20>\n");
}

unsigned long start_and_wait(program_runner& ktv, const std::vector<std::string>& args = {}) {
  EXPECT_TRUE(ktv.start_with_window("^Palcora 7", 30s, args)) << ktv.stderr_text();
  // The title changes while a show loads: the window is looked up until it answers again.
  unsigned long window = 0;
  ktv::test::wait_until([&] { return (window = ktv.window_id("^Palcora 7")) != 0; }, 10s);
  // Once the program draws its frames its start-up is over.
  EXPECT_TRUE(ktv::test::main_window_draws(ktv)) << ktv.stderr_text();
  return window;
}

TEST(editor_run, save_as_by_its_accelerator_then_the_show_loads_from_the_command_line) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("save-show");
  const std::string show = home + "/shows/first.ktv";
  ::mkdir((home + "/shows").c_str(), 0755);
  program_runner ktv("ktv", home);
  write_settings(ktv, "");
  const unsigned long window = start_and_wait(ktv);
  ASSERT_NE(window, 0u);
  // "Save as.." by its accelerator.
  run_xdotool("windowfocus --sync " + std::to_string(window));
  run_xdotool("key --delay 150 ctrl+shift+s");
  ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Select a Lumeranta File", show)) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return exists(show); }, 40s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());

  const std::string listing = command_output("unzip -Z1 '" + show + "'");
  EXPECT_EQ(
      listing,
      "ktv_saved.kqs\nktv_saved.ktvpreload\nktv_saved.ktvplaylist\nktv_saved.ktvkeystone2\nktv_saved.audioanalyzer\n"
      "ktv_saved.dmxmappings\nktv_saved.midimappings\nktv_saved.keyboardmappings\nktv_saved.wiimappings\n"
      "ktv_saved.timermappings\nktv_saved.tuiomappings\nconfig.xml\n");
  EXPECT_NE(command_output("unzip -t '" + show + "' 2>&1").find("No errors detected"), std::string::npos);
  const std::string out = home + "/unpacked/";
  command_output("unzip -q -d '" + out + "' '" + show + "'");
  for (const char* entry :
       {"ktv_saved.kqs", "ktv_saved.ktvpreload", "ktv_saved.ktvplaylist", "ktv_saved.ktvkeystone2",
        "ktv_saved.audioanalyzer", "ktv_saved.dmxmappings", "ktv_saved.midimappings", "ktv_saved.keyboardmappings",
        "ktv_saved.wiimappings", "ktv_saved.timermappings", "ktv_saved.tuiomappings", "config.xml"}) {
    EXPECT_EQ(std::system(("xmllint --noout '" + out + entry + "'").c_str()), 0) << entry;
  }

  // Started with the show: it loads, the title names it and nothing is reported damaged.
  start_and_wait(ktv, {show});
  EXPECT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("first.ktv") != 0; }, 20s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(ktv.stderr_text().find("LS104"), std::string::npos) << ktv.stderr_text();
}

TEST(editor_run, damaged_show_on_the_command_line_is_refused_with_its_code) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("damaged-show");
  const std::string show = home + "/broken.ktv";
  ktv::test::write_file(show, std::string("PK\x03\x04", 4) + "a truncated archive without its directory");
  program_runner ktv("ktv", home);
  write_settings(ktv, "");
  ASSERT_NE(start_and_wait(ktv, {show}), 0u);
  EXPECT_TRUE(ktv::test::wait_until([&] { return ktv.stderr_text().find("LS104") != std::string::npos; }, 20s))
      << ktv.stderr_text();
  EXPECT_EQ(ktv.window_id("broken.ktv"), 0u);
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

TEST(editor_run, create_clip_on_the_live_editor_tab_shows_a_node_of_the_default_clip) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("create-clip");
  const std::string clip = home + "/default.mp4";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -pix_fmt yuv420p '" +
                         clip + "'")
                            .c_str()),
            0);
  program_runner ktv("ktv", home);
  write_settings(ktv, "",
                 "<windows><misc showsplash=\"0\" defaultclip=\"" + clip +
                     "\"><editor last_active_tab=\"2\"/></misc><mainV7 rememberorspecify=\"1\" lastposX=\"0\" "
                     "lastposY=\"0\" lastsizeX=\"1600\" lastsizeY=\"1000\"/></windows>");
  ASSERT_NE(start_and_wait(ktv), 0u);
  ktv::test::main_window win;
  ASSERT_TRUE(ktv::test::find_main_window(ktv, win));
  const int x = win.x, y = win.y, width = win.width, height = win.height;
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  ktv::test::frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  // The node: a framed window below and right of where the menu item was chosen, whose picture shows
  // the default clip (strongly coloured bars); the canvas around it is dark grey.
  const int mx = x + width / 4, my = y + height / 3;
  const auto node_colours = [&] {
    const wxImage shot =
        ktv::test::grab_screen(mx + 40, my + 170, 120, 120, ktv::test::sandbox_root() + "/create_clip.png");
    int vivid = 0;
    for (int py = 0; shot.IsOk() && py < shot.GetHeight(); ++py)
      for (int px = 0; px < shot.GetWidth(); ++px) {
        const int r = shot.GetRed(px, py), g = shot.GetGreen(px, py), b = shot.GetBlue(px, py);
        vivid += std::max({r, g, b}) - std::min({r, g, b}) > 150;
      }
    return vivid;
  };
  EXPECT_LT(node_colours(), 100) << "no node before";
  // The canvas's context menu opens where the right button is released; "Create Clip" is its first
  // entry. The GUI reads the pointer and its buttons once per frame: each step is seen by a frame
  // before the next, and the entry is chosen once the menu shows.
  steps.move_on_screen(mx, my);
  const wxImage plain = win.grab();
  steps.click(3);
  ASSERT_TRUE(steps.changed_picture(plain, mx - x - 4, my - y - 4, mx - x + 300, my - y + 300).IsOk())
      << "the canvas's menu opened";
  steps.move_on_screen(mx + 30, my + 14);
  steps.click();
  steps.move(20, height / 2);
  EXPECT_TRUE(ktv::test::wait_until([&] { return node_colours() > 1000; }, 20s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

TEST(editor_run, browser_lists_media_writes_cache_files_and_pastes_twice) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("browser-run");
  const std::string media = home + "/media";
  ::mkdir(media.c_str(), 0755);
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(
        std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -pix_fmt yuv420p '" +
                     media + "/clip" + n + ".mp4'")
                        .c_str()),
        0);
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x64 -frames:v 1 '" + media + "/pic" +
                           n + ".png'")
                              .c_str()),
              0);
  }
  program_runner ktv("ktv", home);
  write_settings(ktv, "<filebrowser lastpath=\"" + media + "\" detail_slider_value=\"2.5\"/>",
                 "<windows><misc showsplash=\"0\"/><mainV7 rememberorspecify=\"1\" lastposX=\"0\" lastposY=\"0\" "
                 "lastsizeX=\"1600\" lastsizeY=\"1000\"/></windows>");
  ASSERT_NE(start_and_wait(ktv), 0u);
  ktv::test::main_window win;
  ASSERT_TRUE(ktv::test::find_main_window(ktv, win));
  const unsigned long window = win.id;

  // The browser is one of the tabbed panels of the right column's dock. Each tab of the dock's tab
  // bar is clicked in turn until the browser's first file row (clip0.mp4, the list's first row,
  // drawn in the lighter of the two row greys) shows; it is clicked, then Ctrl+C and Ctrl+V twice.
  const int x = win.x, y = win.y, width = win.width, height = win.height;
  wxImage screen = ktv::test::grab_screen(x, y, width, height);
  ASSERT_TRUE(screen.IsOk());
  const auto odd_row = [&](int px, int py) {
    const int r = screen.GetRed(px, py);
    return r >= 77 && r <= 83 && screen.GetGreen(px, py) == r && screen.GetBlue(px, py) == r;
  };
  int column = -1, row_y = -1;
  const auto find_file_row = [&] {
    column = row_y = -1;
    for (int px = width * 7 / 10; px < width - 4 && row_y < 0; px += 6) {
      for (int py = 0, run_start = 0; py < height; ++py) {
        if (!odd_row(px, py)) {
          run_start = py + 1;
          continue;
        }
        // A file row at the highest detail level is more than two text lines high (shortcuts are
        // one) and wide (a scroll bar is narrow).
        const int top = run_start + 10;
        bool wide = px + 120 < width;
        for (int dx = 0; wide && dx <= 120; dx += 10) wide = odd_row(px + dx, top);
        if (py - run_start >= 45 && wide) {
          column = px;
          row_y = run_start + 20;
          break;
        }
      }
    }
    return row_y > 0;
  };
  // The tab bar: the rows of the dock's selected tab (the GUI's blue) near the top of the right
  // column; its labels are the runs of bright text pixels in those rows, apart by more than a space.
  // The screen is read until the bar shows (a slow start may draw it late).
  std::vector<std::pair<int, int>> tabs;  // label centres
  const auto find_tabs = [&] {
    tabs.clear();
    int bar_top = -1, bar_bottom = -1;
    for (int py = 0; py < std::min(height, 120); ++py) {
      for (int px = width * 6 / 10; px < width; ++px) {
        if (screen.GetBlue(px, py) > screen.GetRed(px, py) + 60) {
          if (bar_top < 0) bar_top = py;
          bar_bottom = py;
          break;
        }
      }
      if (bar_top >= 0 && bar_bottom < py - 2) break;
    }
    if (bar_top < 0) return false;
    int start = -1, last = -1;
    for (int px = width * 6 / 10; px <= width; ++px) {
      bool text = false;
      for (int py = bar_top; px < width && py <= bar_bottom && !text; ++py) text = screen.GetGreen(px, py) > 180;
      if (text) {
        if (start < 0 || px - last > 8) {
          if (start >= 0) tabs.emplace_back((start + last) / 2, (bar_top + bar_bottom) / 2);
          start = px;
        }
        last = px;
      }
    }
    if (start >= 0) tabs.emplace_back((start + last) / 2, (bar_top + bar_bottom) / 2);
    return !tabs.empty();
  };
  ASSERT_TRUE(ktv::test::wait_until(
      [&] {
        screen = ktv::test::grab_screen(x, y, width, height);
        return screen.IsOk() && find_tabs();
      },
      30s))
      << "no tab bar in the right column";
  // The GUI reads the pointer, its buttons and the held keys once per frame: each step is seen by a
  // frame before the next.
  run_xdotool("windowfocus --sync " + std::to_string(window));
  ktv::test::frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  const auto press = [&](int button, int px, int py, const char* held) {
    steps.move(px, py);
    if (*held) {
      steps.holding(held, [&] { steps.click(button); });
    } else {
      steps.click(button);
    }
  };
  for (size_t i = 0; i < tabs.size() && !find_file_row(); ++i) {
    press(1, tabs[i].first, tabs[i].second, "");
    ktv::test::wait_until(
        [&] {
          screen = ktv::test::grab_screen(x, y, width, height);
          return screen.IsOk() && find_file_row();
        },
        10s);
  }
  ASSERT_GT(row_y, 0) << "no file row found behind " << tabs.size() << " tabs" << ktv.stderr_text();
  // The listed clips and pictures get their cache files.
  const std::string cache = ktv.cache_folder() + "/fileinfo_cache";
  EXPECT_TRUE(ktv::test::wait_until([&] { return count_files(cache, ".thumbnail") == 4; }, 60s))
      << count_files(cache, ".thumbnail") << " cache files\n"
      << ktv.stderr_text();
  // A selected row turns dark red; the screen is read until it does (frames are slow under load).
  const auto selected_at = [&](int py) {
    return ktv::test::wait_until(
        [&] {
          const wxImage now = ktv::test::grab_screen(x, y, width, height);
          if (!now.IsOk()) return false;
          const int r = now.GetRed(column, py), g = now.GetGreen(column, py);
          return r > 60 && g < 40 && now.GetBlue(column, py) < 40;
        },
        15s);
  };
  press(1, column, row_y, "");
  ASSERT_TRUE(selected_at(row_y + 30));
  // The clipboard keys: read by the browser as the keys' state once per frame while the GUI takes the
  // keyboard, else by the main window when they are let go.
  steps.hold_key("ctrl+c");
  steps.hold_key("ctrl+v");
  ASSERT_TRUE(ktv::test::wait_until([&] { return exists(media + "/clip0(Copy).mp4"); }, 10s)) << ktv.stderr_text();
  steps.hold_key("ctrl+v");
  EXPECT_TRUE(ktv::test::wait_until([&] { return exists(media + "/clip0(Copy)1.mp4"); }, 10s)) << ktv.stderr_text();
  EXPECT_TRUE(exists(media + "/clip0(Copy).mp4")) << ktv.stderr_text();

  // The listing is now clip0(Copy).mp4, clip0(Copy)1.mp4, clip0.mp4, ...: the two copies are
  // selected (a click, then a Ctrl+click one row lower) and renamed through the row's menu.
  int row_height = 0;
  while (row_y + row_height < height && odd_row(column, row_y + row_height)) ++row_height;
  row_height += 20 + 2;  // from the run's start, and the rows' gap
  press(1, column, row_y, "");
  ASSERT_TRUE(selected_at(row_y + 30));
  press(1, column, row_y + row_height, "ctrl");
  ASSERT_TRUE(selected_at(row_y + row_height + 30));
  ASSERT_TRUE(selected_at(row_y + 30)) << "the first row stays selected";
  steps.move(column, row_y + row_height);
  const wxImage plain = win.grab();
  steps.click(3);
  ASSERT_TRUE(
      steps.changed_picture(plain, column - 4, row_y + row_height - 4, column + 300, row_y + row_height + 300).IsOk())
      << "the row's menu opened";
  // "Rename files", the menu's fourth entry, about 64 pixels below its top at the pointer.
  const wxImage menu = win.grab();
  press(1, column + 30, row_y + row_height + 64, "");
  // The rename popup, in the middle of the window, once it shows, takes the text in its field; Return
  // is read as the key's state once per frame.
  ASSERT_TRUE(steps.changed_picture(menu, width / 2 - 100, height / 2 - 20, width / 2 + 100, height / 2 + 20).IsOk())
      << "the rename popup opened";
  steps.type("Take_###");
  steps.hold_key("Return");
  EXPECT_TRUE(ktv::test::wait_until([&] { return exists(media + "/Take_1.mp4"); }, 10s)) << ktv.stderr_text();
  EXPECT_TRUE(exists(media + "/Take_0.mp4"));
  EXPECT_FALSE(exists(media + "/clip0(Copy).mp4"));
  EXPECT_FALSE(exists(media + "/clip0(Copy)1.mp4"));
  EXPECT_TRUE(exists(media + "/clip0.mp4"));
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
