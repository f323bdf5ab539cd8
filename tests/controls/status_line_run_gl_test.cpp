// End-to-end: the real program's status strip at the lower left of the main window shows the frame
// rate while the pointer rests in the canvas's lower left corner.

#include "support/ktv_frame_watch.h"
#include "support/ktv_layout_report.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_sanitizer.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_status_strip.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

using ktv::test::begins_with_a_dot;
using ktv::test::strip_look;

TEST(status_line_run, the_strip_shows_the_frame_rate_while_the_pointer_rests_in_the_lower_left_corner) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;  // the pointer and the screen are this test's alone
  ASSERT_TRUE(display.ok());
  program_runner ktv("ktv", ktv::test::fresh_folder("status_line"));
  ktv::test::main_window window;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, window)) << ktv.stderr_text();
  const int width = window.width, height = window.height;
  // The strip names the lost keyboard focus while the window does not have it.
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  ktv::test::frame_steps steps(window);
  ASSERT_TRUE(steps.ok());
  steps.seen();

  // The strip: 30 pixels high at the bottom of the canvas, left of the divider (where the layout
  // report puts the right column's edge).
  int column = 0;
  ASSERT_TRUE(
      ktv::test::wait_until([&] { return (column = ktv::test::right_column_width(ktv.stderr_text())) > 0; }, 10s))
      << ktv.stderr_text();
  const int strip_width = width - column - 10, strip_height = ktv::test::kStatusStripHeight;
  auto strip = [&](const std::string& name) {
    return ktv::test::grab_status_strip(window, column, ktv::test::sandbox_root() + "/" + name + ".png");
  };
  // Away: over the empty canvas (the panels of the right column name what the pointer hovers).
  steps.move(width * 35 / 100, height / 2);
  // A notice of the start-up may still stand in the strip for a while: read until it has gone.
  wxImage away = strip("away");
  ktv::test::wait_until(
      [&] {
        if (!away.IsOk()) return false;
        return !begins_with_a_dot(ktv::test::look_at_strip(away = strip("away")));
      },
      10s);
  steps.move(10, height - 10);
  const wxImage corner = strip("corner");
  ASSERT_TRUE(away.IsOk() && corner.IsOk());
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(ktv.stderr_text().find("cannot load skin texture"), std::string::npos) << "the atlas is found";

  const strip_look before = ktv::test::look_at_strip(away), after = ktv::test::look_at_strip(corner);
  const int area = strip_width * strip_height;
  EXPECT_GT(before.background, area / 2) << "the strip is drawn in its grey at the lower left";
  // Under AddressSanitizer the strip may still hold a start-up notice when the pointer is away; the
  // frame rate in the corner is what counts.
  // Away from the corner the strip holds what it last named in brackets (a hovered widget, or a
  // clip's mode when a clip of the start-up set it), never the frame rate.
  if (!kAddressSanitizerBuild) {
    EXPECT_FALSE(begins_with_a_dot(before)) << "no frame rate away from the corner";
  }
  EXPECT_TRUE(begins_with_a_dot(after)) << "the corner's text is the frame rate";
  EXPECT_GT(after.text, 20) << "the frame rate is written";
  EXPECT_GT(after.text_right - after.text_left, 60) << "more than a hovered name's brackets";
  // ".ktv 29.97fps": thirteen characters at the left of the strip (the focus warning has nineteen).
  EXPECT_LT(after.text_left, 20);
  EXPECT_LT(after.text_right - after.text_left, 13 * 10);
}

}  // namespace

namespace {

TEST(status_line_run, without_the_skin_atlas_the_program_starts_and_reports_it_once) {
  ASSERT_TRUE(ktv::test::gui_available());
  // A program folder of its own: the shaders of the build, an empty skin folder.
  const std::string folder = ktv::test::fresh_folder("no_skin_program");
  std::filesystem::create_directory_symlink(std::string(KTV_BIN_DIR) + "/shaders", folder + "/shaders");
  std::filesystem::create_directory(folder + "/skin");
  program_runner ktv("ktv", ktv::test::fresh_folder("no_skin"));
  ktv.set_working_folder(folder);
  ASSERT_TRUE(ktv.start());
  EXPECT_TRUE(ktv::test::main_window_draws(ktv, 5)) << "frames are drawn without the atlas";
  EXPECT_TRUE(ktv.running());
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  const std::string log = ktv.stderr_text();
  // Once for the atlas; the pictures of the IO programming map are missing as well, each said once.
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("skin/default_skin.png)"), 1u) << log;
  EXPECT_EQ(count("cannot load skin texture"), 4u) << log;
  EXPECT_EQ(count("no keymap file"), 3u) << log;
}

}  // namespace
