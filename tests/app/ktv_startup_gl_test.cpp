// End-to-end: the real program starts, keeps one instance per user, keeps its settings, and survives
// a damaged configuration file.

#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

// Settings every scripted run uses: no boxes that would wait for an operator.
void write_quiet_config(const program_runner& run, const std::string& windows_extra = "") {
  ktv::test::write_file(run.settings_folder() + "/config/config.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                        "<LumerantaConfiguration20><Configuration0>"
                        "<stability open_error_message_boxes=\"0\"/>"
                        "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\"/>" + windows_extra + "</windows>"
                        "</Configuration0></LumerantaConfiguration20>\n");
}

unsigned long main_window_id(const program_runner& run) { return run.window_id("^Palcora 7"); }

// The main window's position on the screen ("x,y"), empty when it is not found.
std::string main_window_position(const program_runner& run) {
  const unsigned long id = main_window_id(run);
  if (!id) return {};
  const std::string geometry = ktv::test::run_xdotool("getwindowgeometry " + std::to_string(id));
  const auto at = geometry.find("Position: ");
  if (at == std::string::npos) return {};
  const auto end = geometry.find(' ', at + 10);
  return geometry.substr(at + 10, end - at - 10);
}

const TiXmlElement* settings_top(const TiXmlDocument& doc);

// The "/windows/mainV7/" attribute of the saved configuration, or "<missing>".
std::string saved_main_window_key(const program_runner& run, const char* key) {
  TiXmlDocument doc;
  if (!doc.LoadFile((run.settings_folder() + "/config/config.xml").c_str())) return "<unreadable>";
  const TiXmlElement* top = settings_top(doc);
  const TiXmlElement* windows = top ? top->FirstChildElement("windows") : nullptr;
  const TiXmlElement* main_window = windows ? windows->FirstChildElement("mainV7") : nullptr;
  const char* text = main_window ? main_window->Attribute(key) : nullptr;
  return text ? text : "<missing>";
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

TEST_F(startup, the_main_window_opens_where_it_was_left_and_stores_where_it_was_moved) {
  const std::string home = ktv::test::fresh_folder("startup-placement");
  program_runner first("ktv", home);
  write_quiet_config(first, "<mainV7 rememberorspecify=\"1\" lastposX=\"140\" lastposY=\"90\" lastsizeX=\"1200\" "
                            "lastsizeY=\"760\"/>");
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return first.has_window("^Palcora 7"); }, 20s)) << first.stderr_text();
  EXPECT_TRUE(ktv::test::wait_until([&] { return main_window_position(first) == "140,90"; }, 10s))
      << "the remembered placement is restored; the window is at " << main_window_position(first);

  // Without a window manager the toolkit may still apply a placement of its own after the first move
  // arrives (a busy machine makes that likelier); move again until the window stays there.
  bool moved = false;
  for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
    ktv::test::run_xdotool("windowmove " + std::to_string(main_window_id(first)) + " 300 200");
    moved = ktv::test::wait_until([&] { return main_window_position(first) == "300,200"; }, 3s);
  }
  ASSERT_TRUE(moved) << "the window is at " << main_window_position(first);
  // The toolkit learns of the move from the display server's notice; give it a moment.
  std::this_thread::sleep_for(300ms);
  const auto code = first.terminate(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << first.stderr_text();
  // The placement is stored by the shut-down before the engine saves the configuration.
  EXPECT_EQ(saved_main_window_key(first, "lastposX"), "300");
  EXPECT_EQ(saved_main_window_key(first, "lastposY"), "200");
  EXPECT_EQ(saved_main_window_key(first, "lastsizeX"), "1200");
  EXPECT_EQ(saved_main_window_key(first, "lastsizeY"), "760");

  program_runner second("ktv", home);
  ASSERT_TRUE(second.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return second.has_window("^Palcora 7"); }, 20s)) << second.stderr_text();
  EXPECT_TRUE(ktv::test::wait_until([&] { return main_window_position(second) == "300,200"; }, 10s))
      << "the next start opens where the window was left; it is at " << main_window_position(second);
  ASSERT_TRUE(second.terminate(20s).has_value());
}

}  // namespace
