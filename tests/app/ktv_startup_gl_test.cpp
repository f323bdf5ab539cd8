// End-to-end: the real program starts, keeps one instance per user, keeps its settings, and survives
// a damaged configuration file.

#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

// Settings every scripted run uses: no boxes that would wait for an operator.
void write_quiet_config(const program_runner& run) {
  ktv::test::write_file(run.settings_folder() + "/config/config.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                        "<LumerantaConfiguration20><Configuration0>"
                        "<stability open_error_message_boxes=\"0\"/>"
                        "<windows><out showoutwin=\"1\"/></windows>"
                        "</Configuration0></LumerantaConfiguration20>\n");
}

const TiXmlElement* settings_top(const TiXmlDocument& doc) {
  const TiXmlElement* root = doc.FirstChildElement("LumerantaConfiguration20");
  return root ? root->FirstChildElement("Configuration0") : nullptr;
}

class startup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ktv::test::gui_available()) << "needs an X display"; }
};

TEST_F(startup, opens_both_windows_keeps_one_instance_and_saves_settings) {
  const std::string home = ktv::test::fresh_folder("startup-main");
  program_runner first("ktv", home);
  write_quiet_config(first);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return first.has_window("^Palcora 7"); }, 20s)) << first.stderr_text();
  EXPECT_TRUE(ktv::test::wait_until([&] { return first.has_window("Palcora Output"); }, 10s));

  program_runner second("ktv", home);
  ASSERT_TRUE(second.start());
  const auto code = second.wait_for_exit(20s);
  ASSERT_TRUE(code.has_value()) << "the second instance must end by itself";
  EXPECT_NE(*code, 0);
  EXPECT_NE(second.stderr_text().find("Another program instance is already running, aborting."), std::string::npos)
      << second.stderr_text();
  EXPECT_TRUE(first.running()) << "the first instance keeps running";

  const auto exit_code = first.terminate(20s);
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, 0) << first.stderr_text();

  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile((first.settings_folder() + "/config/config.xml").c_str()));
  const TiXmlElement* top = settings_top(doc);
  ASSERT_NE(top, nullptr);
  const TiXmlElement* main_window = top->FirstChildElement("windows")->FirstChildElement("mainV7");
  ASSERT_NE(main_window, nullptr);
  EXPECT_NE(main_window->Attribute("rememberorspecify"), nullptr) << "defaults read at start-up are stored";
  EXPECT_NE(main_window->Attribute("lastsizeX"), nullptr);
  EXPECT_STREQ(top->FirstChildElement("stability")->Attribute("lasterror"), "noerror");
  EXPECT_STREQ(top->FirstChildElement("stability")->Attribute("open_error_message_boxes"), "0")
      << "settings from the file are kept";
}

TEST_F(startup, a_damaged_configuration_neither_stops_the_program_nor_is_lost) {
  const std::string home = ktv::test::fresh_folder("startup-damaged");
  program_runner run("ktv", home);
  const std::string damaged = "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0";
  ktv::test::write_file(run.settings_folder() + "/config/config.xml", damaged);
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return run.has_window("^Palcora 7"); }, 20s)) << run.stderr_text();
  // No shut-down question in a scripted run: the termination request closes without one.
  ASSERT_TRUE(run.terminate(20s).has_value());

  bool kept = false;
  for (const auto& entry : fs::directory_iterator(run.settings_folder() + "/config")) {
    if (entry.path().filename().string().rfind("config.xml.damaged-", 0) == 0) {
      kept = ktv::test::read_file(entry.path().string()) == damaged;
    }
  }
  EXPECT_TRUE(kept) << "the damaged file is kept beside the new one";
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile((run.settings_folder() + "/config/config.xml").c_str()));
  EXPECT_NE(settings_top(doc), nullptr);
}

}  // namespace
