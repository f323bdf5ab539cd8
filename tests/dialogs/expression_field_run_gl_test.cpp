// End-to-end with the real program: the expression fields of "Windows - Misc" compute what was
// typed when the operator leaves them by the keyboard, as the X server moves the focus. The dialog
// is not given the keyboard focus of the display (no window manager runs to activate it; the keys
// reach it through the program's main window), as on a stage computer without a desktop.

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_settings_file.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

TEST(expression_field_run, leaving_a_field_computes_its_text_and_reports_a_bad_one) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("expression-field-run");
  program_runner ktv("ktv", home);
  // Boxes on: the parser's message is the operator's.
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" ?><LumerantaConfiguration20><Configuration0><stability "
             "open_error_message_boxes=\"1\"/><windows><misc showsplash=\"0\"/></windows></Configuration0>"
             "</LumerantaConfiguration20>");
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main)) << ktv.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys("ctrl+4");
  ASSERT_NE(ktv.wait_for_window("^Windows Startup Misc$"), 0u) << ktv.stderr_text();

  // "Specify Size and Position", then its X field: a word of letters, and Tab leaves the field.
  keys("Down Tab");
  type("abc");
  keys("Tab");
  EXPECT_NE(ktv.wait_for_window("^Lumeranta: $"), 0u) << "the parser's message when the field is left";
  keys("Return");
  ASSERT_TRUE(gone(ktv, "Lumeranta: "));

  // Back into the field (its text is selected), arithmetic, and Tab leaves it: the field shows 120.
  // Then a 0 appended to what it shows: 1200 when the sum was computed on leaving, 100+200 (300)
  // when it was not.
  keys("shift+Tab");
  type("100+20");
  keys("Tab shift+Tab End");
  type("0");
  // To the radio button before the field, and Return: OK.
  keys("shift+Tab Return");
  ASSERT_TRUE(gone(ktv, "Windows Startup Misc"));
  ASSERT_TRUE(ktv.terminate(30s).has_value()) << ktv.stderr_text();
  const std::string config = read_file(ktv.settings_folder() + "/config/config.xml");
  EXPECT_EQ(setting_in(config, "/windows/mainV7/", "rememberorspecify"), "0");
  EXPECT_EQ(setting_in(config, "/windows/mainV7/", "posX"), "1200");
}

}  // namespace
}  // namespace ktv::test
