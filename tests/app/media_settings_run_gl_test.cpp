// End-to-end: the media settings (Ctrl+2) and file cache (Ctrl+6) commands of the real program,
// driven from the keyboard and mouse on a display of the test's own. A capture width confirmed with
// OK reaches config.xml and the registry file the camera source reads; Cancel after toggling "Open
// Images" keeps only that box; a changed "Alignment Horizontal" moves the preview text at once; a
// cache folder chosen with "..." lists its chunk folders, and Delete removes them.

#include "playlist/playlist_run_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// The window's picture once two grabs one after the other agree.
wxImage settled_grab(unsigned long window) { return window_settled(window, {}, 20s); }

// The preview of the text page (the rows of the dialog that are mostly black) and the light text
// drawn in it.
void preview_and_text(const wxImage& image, t_rect& preview, t_rect& text) {
  const auto black = [&](int x, int y) {
    return image.GetRed(x, y) < 8 && image.GetGreen(x, y) < 8 && image.GetBlue(x, y) < 8;
  };
  for (int y = 0; y < image.GetHeight(); ++y) {
    int count = 0;
    for (int x = 0; x < image.GetWidth(); ++x) count += black(x, y);
    if (count * 2 < image.GetWidth()) continue;
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (black(x, y)) preview.add(x, y);
    }
  }
  for (int y = std::max(0, preview.y1 + 1); y < preview.y2; ++y) {
    for (int x = std::max(0, preview.x1 + 1); x < preview.x2; ++x) {
      if (image.GetRed(x, y) > 150 && image.GetGreen(x, y) > 150 && image.GetBlue(x, y) > 150) text.add(x, y);
    }
  }
}

TEST(media_settings_run, capture_size_cancel_preview_and_cache_deletion_from_the_keyboard) {
  ASSERT_TRUE(gui_available());
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("media_settings_run");
  const std::string scratch = home + "/scratch";
  for (const char* f : {"movieA/0.kqc", "movieA/1.kqc", "movieB/0.kqc"}) {
    std::filesystem::create_directories(std::filesystem::path(scratch + "/" + f).parent_path());
    write_file(scratch + "/" + f, "chunk");
  }
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml", quiet_settings_file());
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main)) << ktv.stderr_text();

  // Ctrl+2, the "Streaming" page (sixth): the capture width typed, OK.
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys("ctrl+2");
  ASSERT_TRUE(focus(ktv, "Media Settings")) << ktv.stderr_text();
  keys("ctrl+Next ctrl+Next ctrl+Next ctrl+Next ctrl+Next Tab ctrl+a");
  type("1920");
  keys("Tab Return");
  ASSERT_TRUE(gone(ktv, "Media Settings"));

  // "Open Images" (fourth page) toggled, then Cancel: the box alone is kept.
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys("ctrl+2");
  ASSERT_TRUE(focus(ktv, "Media Settings"));
  keys("ctrl+Next ctrl+Next ctrl+Next space Escape");  // a page opens with its first control focused
  ASSERT_TRUE(gone(ktv, "Media Settings"));

  // The "Supertitle Text" page: "Right" of "Alignment Horizontal" moves the preview text to the
  // right edge at once.
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys("ctrl+2");
  const unsigned long media = focus(ktv, "Media Settings");
  ASSERT_TRUE(media);
  keys("ctrl+Next ctrl+Next ctrl+Next ctrl+Next ctrl+Next ctrl+Next");
  t_rect preview, centred;
  // The page shows once the keys reached the dialog: a settled picture may still be one on the way.
  const auto shown = [&](t_rect& box, t_rect& text, auto placed) {
    return wait_until(
        [&] {
          box = {};
          text = {};
          preview_and_text(settled_grab(media), box, text);
          return !box.empty() && !text.empty() && placed();
        },
        40s);
  };
  ASSERT_TRUE(shown(preview, centred, [] { return true; })) << "the preview with the font's name drawn in it";
  EXPECT_LT(std::abs((centred.x1 + centred.x2) / 2 - (preview.x1 + preview.x2) / 2), 6);
  EXPECT_GT(centred.y2, preview.y2 - 8) << "at the lower edge";
  // Tab to the alignment's chosen button, Down to the next ("Right"), space chooses it.
  keys("Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Down space");
  t_rect preview_after, right;
  ASSERT_TRUE(shown(preview_after, right, [&] { return right.x1 > centred.x1 + 20; })) << "the text moved right";
  EXPECT_GT(right.x2, preview_after.x2 - 8) << "against the right edge";
  EXPECT_GT(right.x1, centred.x1 + 20);
  keys("Escape");
  ASSERT_TRUE(gone(ktv, "Media Settings"));

  // Ctrl+6: "..." onto the scratch folder; on "Cache Management" both media folders chosen, Delete.
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys("ctrl+6");
  const unsigned long cache = focus(ktv, "Cache and File Settings");
  ASSERT_TRUE(cache) << ktv.stderr_text();
  keys("Tab Tab Tab space");
  const unsigned long chooser = focus(ktv, "Select a new cache directory");
  ASSERT_TRUE(chooser);
  settled_grab(chooser);
  type(scratch + "/");
  settled_grab(chooser);
  keys("Delete Return");  // Delete drops the completion the toolkit offers ("movie")
  ASSERT_TRUE(gone(ktv, "Select a new cache directory"));
  run_xdotool("windowfocus --sync " + std::to_string(cache));
  keys("ctrl+Next");
  settled_grab(cache);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry(cache, x, y, w, h));
  // The root item's label, then the two folder items below it.
  run_xdotool("mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 73) + " click 1");
  keys("Down shift+Down Tab space");
  // The chosen folders go one after the other: both gone is the answer.
  EXPECT_TRUE(wait_until(
      [&] { return !std::filesystem::exists(scratch + "/movieA") && !std::filesystem::exists(scratch + "/movieB"); },
      60s));
  EXPECT_TRUE(std::filesystem::exists(scratch)) << "the cache folder stays";
  keys("Escape");
  ASSERT_TRUE(gone(ktv, "Cache and File Settings"));

  ASSERT_TRUE(ktv.terminate(30s).has_value()) << ktv.stderr_text();
  const std::string config = ktv.settings_folder() + "/config/config.xml";
  const std::string root = "/LumerantaConfiguration20/Configuration0";
  EXPECT_EQ(xpath(config, "string(" + root + "/media/live/@virtual_width)"), "1920");
  EXPECT_EQ(xpath(config, "string(" + root + "/media/images/@open)"), "0");
  EXPECT_EQ(xpath(config, "string(" + root + "/media/live/@allow_yuv)"), "1");
  EXPECT_EQ(xpath(config, "string(" + root + "/media/text/@text_Halignment)"), "2");
  EXPECT_EQ(xpath(config, "string(" + root + "/filecache/@abspath_x64)"), scratch + "/");
  const std::string registry = read_file(ktv.settings_folder() + "/KTVBase.registry");
  EXPECT_NE(registry.find("/media/virtual/width=1920\n"), std::string::npos) << registry;
}

}  // namespace
}  // namespace ktv::test
