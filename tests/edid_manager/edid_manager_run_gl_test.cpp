// KTV_EDID_MGR on an X display: display configurations saved and applied through RandR, and the
// real program pointed at a DRM tree of the test, driven as an operator with xdotool.

#include "edid_manager_fixtures.h"

#include "ktv_edid_files.h"

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <filesystem>
#include <functional>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Lumeranta Quindaro EDID Manager";

std::string screen_line() { return command_output("xrandr --current | head -n 2"); }

// The stock Xvfb has one output ("screen") with one mode and a screen that cannot be resized, so a
// changed geometry cannot be set there; what it can show: a saved configuration is the screen's
// current one, applying it is done without change, and configurations naming an output or a mode
// the server does not have are refused with the screen left as it was.
TEST(edid_manager_display, saved_configurations_apply_and_stale_ones_are_refused) {
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string folder = fresh_folder("display_config");
  const std::string before = screen_line();
  ASSERT_NE(before.find("screen connected 1600x1000+0+0"), std::string::npos) << before;
  ASSERT_TRUE(display_config_load_functions());
  const std::string saved = folder + "/now.display";
  ASSERT_EQ(display_config_save(saved), 0);
  const auto active = display_config_decode(read_file(saved));
  ASSERT_TRUE(active.has_value());
  ASSERT_EQ(active->size(), 1u);
  EXPECT_EQ((*active)[0].output, "screen");
  EXPECT_EQ((*active)[0].mode_width, 1600u);
  EXPECT_EQ((*active)[0].mode_height, 1000u);
  EXPECT_EQ(display_config_apply(saved), 0);
  EXPECT_EQ(screen_line(), before);

  struct stale_case {
    const char* what;
    std::function<void(platform::randr_output_config&)> change;
    int expected;
  };
  const std::vector<stale_case> cases = {
      {"an output that is gone", [](auto& c) { c.output = "HDMI-9"; }, platform::kRandrNoMatch},
      {"a mode the output lacks",
       [](auto& c) {
         c.mode_width = 1280;
         c.mode_height = 720;
       },
       platform::kRandrNoMatch},
      {"a place beyond the largest screen", [](auto& c) { c.x = 4000; }, platform::kRandrScreenTooLarge},
  };
  for (const auto& c : cases) {
    auto changed = *active;
    c.change(changed[0]);
    write_file(folder + "/stale.display", display_config_encode(changed));
    EXPECT_EQ(display_config_apply(folder + "/stale.display"), c.expected) << c.what;
    EXPECT_EQ(screen_line(), before) << c.what;
  }
}

// Vertical centres of the tree's rows whose icon shows the colour (top to bottom), within the left
// column of the window: rows with a run of at least 12 pixels of it (the icons' filled bodies; no
// smoothed text has such runs).
std::vector<int> icon_rows(const wxImage& image, int r, int g, int b) {
  std::vector<int> rows;
  int start = -1;
  const int width = image.GetWidth() * 4 / 6 - 10;
  for (int y = 0; y < image.GetHeight(); ++y) {
    bool hit = false;
    for (int x = 0, run = 0; x < width && !hit; ++x) {
      run = (image.GetRed(x, y) == r && image.GetGreen(x, y) == g && image.GetBlue(x, y) == b) ? run + 1 : 0;
      hit = run >= 12;
    }
    if (hit && start < 0) start = y;
    if (!hit && start >= 0) {
      if (y - start > 8) rows.push_back((start + y) / 2);
      start = -1;
    }
  }
  return rows;
}

// The x where the row's first run of 12 pixels of that colour starts.
int icon_x(const wxImage& image, int y, int r, int g, int b) {
  for (int x = 0, run = 0; x < image.GetWidth(); ++x) {
    run = (image.GetRed(x, y) == r && image.GetGreen(x, y) == g && image.GetBlue(x, y) == b) ? run + 1 : 0;
    if (run >= 12) return x - 11;
  }
  return -1;
}

// Rows of white (an empty stretch of a list) at least 60 pixels long in the column x: (top, bottom).
std::vector<std::pair<int, int>> white_stretches(const wxImage& image, int x) {
  std::vector<std::pair<int, int>> stretches;
  int start = -1;
  for (int y = 0; y <= image.GetHeight(); ++y) {
    const bool white =
        y < image.GetHeight() && image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255;
    if (white && start < 0) start = y;
    if (!white && start >= 0) {
      if (y - start >= 60) stretches.emplace_back(start, y - 1);
      start = -1;
    }
  }
  return stretches;
}

// Keys one at a time, each given a moment to take effect (a menu opening, the focus moving).
void press(std::initializer_list<const char*> keys) {
  for (const char* key : keys) run_xdotool(std::string("key ") + key + " sleep 0.4");
}

TEST(edid_manager_run, the_tree_the_edid_list_and_unavailable_emulation) {
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string folder = fresh_folder("edid_run");
  const std::string drm = folder + "/drm";
  const std::string edid = make_edid(2);
  write_drm_tree(drm, {{"card0", "amdgpu"}},
                 {{"card0-DP-1", "connected", "enabled", "1920x1080\n", edid},
                  {"card0-HDMI-A-1", "disconnected", "disabled", "", ""}});
  program_runner manager("ktv_edid_mgr", folder + "/home");
  ASSERT_TRUE(manager.start_with_window(kTitle, 30s, {"--drm-root", drm})) << manager.stderr_text();
  main_window window;
  window.id = manager.wait_for_window(kTitle);
  ASSERT_NE(window.id, 0u);
  ASSERT_TRUE(wait_until(
      [&] {
        return window_geometry(window.id, window.x, window.y, window.width, window.height) && window.width >= 1000;
      },
      10s));
  // The tree: the card and both connectors (grey plugs).
  std::vector<int> connectors;
  ASSERT_TRUE(wait_until([&] { return (connectors = icon_rows(window.grab(), 90, 90, 90)).size() == 2; }, 20s))
      << connectors.size() << " connector rows; " << manager.stderr_text();
  const std::vector<int> cards = icon_rows(window.grab(folder + "/tree.png"), 200, 40, 40);
  ASSERT_EQ(cards.size(), 1u) << "one card";
  const int card_row = cards[0];
  EXPECT_NE(manager.stderr_text().find("1 graphics cards with 2 connectors"), std::string::npos);
  const wxImage shown = window.grab();
  const int plug_x = icon_x(shown, connectors[0], 90, 90, 90) + 60;

  // "Add EDID to EDID list" from the first connector's context menu, with a typed name.
  run_xdotool("mousemove --sync " + window.at(plug_x, connectors[0]) + " click 3");
  run_xdotool("sleep 0.5");
  press({"Down", "Down", "Return"});
  unsigned long prompt = 0;
  ASSERT_TRUE(wait_until([&] { return (prompt = manager.window_id("Insert name for EDID")) != 0; }, 20s));
  run_xdotool("windowfocus --sync " + std::to_string(prompt));
  run_xdotool("key --delay 60 ctrl+a");
  run_xdotool("type --delay 40 'Stage Left'");
  run_xdotool("key --delay 60 Return");
  const std::string saved = manager.data_folder() + "/edid_manager/Stage Left.edid";
  ASSERT_TRUE(wait_until([&] { return fs::exists(saved) && fs::file_size(saved) == edid.size(); }, 20s));
  EXPECT_EQ(read_file(saved), edid);
  EXPECT_EQ(std::system(("edid-decode --check '" + saved + "' >/dev/null 2>&1").c_str()), 0);

  // The saved EDID applied to the second connector: the hardware answers that it cannot emulate.
  ASSERT_TRUE(wait_until([&] { return manager.window_id("Insert name for EDID") == 0; }, 10s));
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  run_xdotool("mousemove --sync " + window.at(plug_x, connectors[1]) + " click 1");
  const int list_x = window.width * 4 / 6 + 40;
  // The list's first row is level with the tree's root row, one row above the card's.
  const int row = connectors[1] - connectors[0];
  const int list_y = card_row - row - row / 2 + 12;
  run_xdotool("mousemove --sync " + window.at(list_x, std::max(list_y, 10)) + " click 1");
  window.grab(folder + "/selected.png");
  press({"Tab", "Tab", "Tab", "Tab", "space"});
  unsigned long box = 0;
  ASSERT_TRUE(wait_until([&] { return (box = manager.window_id("Hardware")) != 0; }, 20s))
      << "no answer of the hardware; " << manager.stderr_text();
  window.grab(folder + "/hardware.png");
  run_xdotool("windowfocus --sync " + std::to_string(box) + " key Return");
  ASSERT_TRUE(wait_until([&] { return manager.window_id("Hardware") == 0; }, 10s));
  EXPECT_NE(manager.stderr_text().find("is not available"), std::string::npos) << "the log says why";
  EXPECT_EQ(manager.window_id("Message"), 0u) << "no log-off note when nothing was written";

  // "Save Display configuration as" with the proposed name, then "Delete Display configuration from
  // list": the file of the data folder is removed (Tab order: the EDID list's four buttons, the
  // display list, its delete and save buttons; the persistence box is off on this system).
  // Without a window manager the closed box leaves the keyboard focus nowhere: it is given back.
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  run_xdotool("mousemove --sync " + window.at(list_x, std::max(list_y, 10)) + " click 1");
  press({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
  ASSERT_TRUE(
      wait_until([&] { return (prompt = manager.window_id("Insert name for Display Configuration")) != 0; }, 20s))
      << manager.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(prompt));
  press({"Return"});
  const std::string configuration = manager.data_folder() + "/edid_manager/Display Configuration 0.display";
  ASSERT_TRUE(wait_until([&] { return fs::exists(configuration); }, 20s));
  const auto active = display_config_decode(read_file(configuration));
  ASSERT_TRUE(active.has_value());
  ASSERT_EQ(active->size(), 1u);
  EXPECT_EQ((*active)[0].output, "screen");
  ASSERT_TRUE(wait_until([&] { return manager.window_id("Insert name for Display Configuration") == 0; }, 10s));
  // The display list: the second list of the right column, its first row selected by a click.
  std::vector<std::pair<int, int>> lists;
  ASSERT_TRUE(wait_until([&] { return (lists = white_stretches(window.grab(), window.width - 30)).size() >= 2; }, 10s));
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  run_xdotool("mousemove --sync " + window.at(list_x, lists[1].first + 10) + " click 1");
  press({"Tab", "space"});
  EXPECT_TRUE(wait_until([&] { return !fs::exists(configuration); }, 20s)) << "the configuration's file is deleted";
  window.grab(folder + "/deleted.png");

  // "Reset EDID on all Connectors" asks first; answered Yes, the hardware's answer is shown.
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  press({"F10", "Right", "Down", "Down", "Return"});
  unsigned long question = 0;
  ASSERT_TRUE(wait_until([&] { return (question = manager.window_id("Message")) != 0; }, 20s));
  run_xdotool("windowfocus --sync " + std::to_string(question));
  press({"Tab", "space"});  // from "No", the default, to "Yes"
  ASSERT_TRUE(wait_until([&] { return (box = manager.window_id("Hardware")) != 0; }, 20s)) << manager.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(box));
  press({"Return"});
  ASSERT_TRUE(wait_until([&] { return manager.window_id("Hardware") == 0; }, 10s));
  EXPECT_NE(manager.stderr_text().find("removing the EDID of card0-DP-1 is not available"), std::string::npos);

  // A connector that vanished is gone after "Re-Scan System".
  fs::remove_all(drm + "/card0-HDMI-A-1");
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  // F10 opens "File", Right "EDID" (no entry chosen yet), Down its first entry.
  press({"F10", "Right", "Down", "Return"});
  EXPECT_TRUE(wait_until([&] { return icon_rows(window.grab(), 90, 90, 90).size() == 1; }, 20s))
      << manager.stderr_text();
  window.grab(folder + "/rescanned.png");
  EXPECT_NE(manager.stderr_text().find("1 graphics cards with 1 connectors"), std::string::npos);
  EXPECT_TRUE(manager.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
