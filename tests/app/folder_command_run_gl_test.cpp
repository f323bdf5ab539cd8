// End-to-end: the real program's "Open config.xml directory" (Ctrl+Shift+C) says what the desktop's
// opener came to once it has ended: opened when it ended with 0, the error S023 when it failed, and
// never that it opened before it knew.

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

// How often the text occurs in the program's standard error stream.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(folder_command_run, open_config_directory_reports_the_opener_s_end) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;  // the keyboard focus is this test's alone
  ASSERT_TRUE(display.ok());
  // The stand-in for xdg-open ends with the status its file holds, which the test sets per press.
  const std::string bin = ktv::test::fresh_folder("folder_command_bin");
  const std::string status_file = bin + "/status";
  ktv::test::write_file(bin + "/xdg-open", "#!/bin/sh\nexit \"$(cat '" + status_file + "')\"\n");
  ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);

  program_runner ktv("ktv", ktv::test::fresh_folder("folder_command_run"));
  const char* path = std::getenv("PATH");
  ktv.set_environment("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  unsigned long window = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (window = ktv.window_id("^Palcora 7")) != 0; }, 20s));

  const std::string failed = "S023: Cannot open the folder of config.xml (" + ktv.settings_folder() +
                             "/config/): xdg-open could not show it (it ended with status 3)";
  const std::string opened =
      "Opened the folder of config.xml in the file manager: " + ktv.settings_folder() + "/config/";
  const struct {
    const char* status;
    const std::string& said;
    const std::string& not_said;
  } rows[] = {{"3", failed, opened}, {"0", opened, failed}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    ktv::test::write_file(status_file, row.status);
    const size_t not_said_before = occurrences(ktv.stderr_text(), row.not_said);
    const size_t said_before = occurrences(ktv.stderr_text(), row.said);
    // Keys typed through the server's test extension go to the window that holds the input focus.
    run_xdotool("windowfocus --sync " + std::to_string(window));
    run_xdotool("key --clearmodifiers ctrl+shift+c");
    EXPECT_TRUE(ktv::test::wait_until([&] { return occurrences(ktv.stderr_text(), row.said) > said_before; }, 30s))
        << ktv.stderr_text();
    EXPECT_EQ(occurrences(ktv.stderr_text(), row.not_said), not_said_before) << ktv.stderr_text();
  }
  EXPECT_TRUE(ktv.running()) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
