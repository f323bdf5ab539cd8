// End-to-end: every clean run of the real program is counted once in "/stability/" "runcount".

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

TEST(engine_run, two_clean_runs_raise_runcount_by_two) {
  ASSERT_TRUE(ktv::test::gui_available());
  const std::string home = ktv::test::fresh_folder("runcount");
  const std::string config = home + "/config/ktv/config/config.xml";
  // Written once, outside the loop: both runs share this home, so the second run finds the count
  // the first one stored and raises it.
  ktv::test::write_file(config, ktv::test::quiet_settings_file());
  for (int run = 0; run < 2; ++run) {
    program_runner ktv("ktv", home);
    ASSERT_TRUE(ktv.start());
    ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.has_window("^Palcora 7"); }, 20s)) << ktv.stderr_text();
    // A window with the right title may not have drawn yet; waiting for its picture before ending
    // the run is what lets the frame count below be above zero.
    ASSERT_TRUE(ktv::test::main_window_draws(ktv)) << ktv.stderr_text();
    const auto code = ktv.terminate(20s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << ktv.stderr_text();
    // The frame loop ran: the shut-down reports the frames drawn.
    const std::string log = ktv.stderr_text();
    const auto at = log.find("ShutdownGL drew ");
    ASSERT_NE(at, std::string::npos) << log;
    // "ShutdownGL drew " is 16 characters long, so the number starts at at + 16; stoi stops at the
    // first character that is no digit.
    EXPECT_GT(std::stoi(log.substr(at + 16)), 0) << log;
  }
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(config.c_str()));
  const TiXmlElement* stability = doc.FirstChildElement("LumerantaConfiguration20")
                                      ->FirstChildElement("Configuration0")
                                      ->FirstChildElement("stability");
  ASSERT_NE(stability, nullptr);
  // Read only after both processes have ended, so the file holds what the second shut-down left.
  EXPECT_STREQ(stability->Attribute("runcount"), "2");
}

}  // namespace
