// End-to-end: a fault on a worker thread of the real program leaves a crash report in the data
// folder, named with the run count and the run's report number, and the program ends with the signal.
// ktv_crashtest is the program with a fault trigger of the tests linked in.

#include "support/ktv_frame_watch.h"
#include "support/ktv_sanitizer.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

std::vector<std::string> report_names(const program_runner& run) {
  std::vector<std::string> names;
  const std::string folder = run.data_folder() + "/minidumps";
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the program with the trigger until it ends; its exit code (128 + signal for a signal).
int crash_run(const std::string& home, std::string* stderr_text = nullptr) {
  program_runner run("ktv_crashtest", home);
  EXPECT_TRUE(run.start());
  const auto code = run.wait_for_exit(60s);
  if (stderr_text) *stderr_text = run.stderr_text();
  return code.value_or(-1);
}

void set_stability(const std::string& config_file, const char* key, const char* value) {
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(config_file.c_str()));
  TiXmlElement* top = doc.FirstChildElement("LumerantaConfiguration20")->FirstChildElement("Configuration0");
  TiXmlElement* stability = top->FirstChildElement("stability");
  ASSERT_NE(stability, nullptr);
  stability->SetAttribute(key, value);
  ASSERT_TRUE(doc.SaveFile(config_file.c_str()));
}

TEST(crash_report, a_worker_fault_leaves_a_numbered_report_per_run_within_the_limit) {
  ASSERT_TRUE(ktv::test::gui_available()) << "needs an X display";
  if (kAddressSanitizerBuild) GTEST_SKIP() << "the address sanitizer owns the fault signals in this build";
  rlimit no_core{};
  getrlimit(RLIMIT_CORE, &no_core);
  no_core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &no_core);  // the crashed runs leave no core files

  const std::string home = ktv::test::fresh_folder("crash-report");
  const program_runner sandbox("ktv", home);
  const std::string config_file = sandbox.settings_folder() + "/config/config.xml";
  ktv::test::write_file(config_file,
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                        "<LumerantaConfiguration20><Configuration0>"
                        "<stability open_error_message_boxes=\"0\" runcount=\"41\"/>"
                        "</Configuration0></LumerantaConfiguration20>\n");
  const std::regex first_name(R"(ktv_00041_0000_\d{4}-\d\d-\d\d-\d{6}\.dmp)");

  std::string log;
  EXPECT_EQ(crash_run(home, &log), 128 + SIGSEGV) << log;
  auto names = report_names(sandbox);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], first_name)) << names[0];
  EXPECT_NE(log.find("crash report written: " + sandbox.data_folder() + "/minidumps/" + names[0]), std::string::npos)
      << log;
  const std::string report = ktv::test::read_file(sandbox.data_folder() + "/minidumps/" + names[0]);
  EXPECT_NE(report.find("fault: SIGSEGV (11), code 1 (address not mapped), address 0x0000000000000000\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(\nthread: \d+ "crash_trigger"\n)"))) << report;
  EXPECT_NE(report.find("\nbacktrace:\n"), std::string::npos) << report;
  EXPECT_NE(report.find("crash trigger: writing through a null pointer\n"), std::string::npos)
      << "the last log lines end with the trigger's: " << report;

  // A clean run counts itself; the next crashed run's report carries the new run count. The run is
  // asked to end once its start-up is over (its main window draws frames): a request during the
  // start-up that the start-up does not answer in time ends the process with the settings as they
  // were, and such a run is not counted.
  // The start after the crashed run says where its report is, once.
  const auto clean_run = [&](std::string& text) {
    program_runner clean("ktv", home);
    ASSERT_TRUE(clean.start());
    ASSERT_TRUE(ktv::test::main_window_draws(clean)) << clean.stderr_text();
    ASSERT_EQ(clean.terminate(30s).value_or(-1), 0) << clean.stderr_text();
    text = clean.stderr_text();
  };
  const auto mentions = [](const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  };
  const std::string told = "C108: The program ended in a fault since it last ended cleanly; the crash report is ";
  std::string clean_log;
  ASSERT_NO_FATAL_FAILURE(clean_run(clean_log));
  EXPECT_EQ(mentions(clean_log, "C108"), 1u) << clean_log;
  EXPECT_NE(clean_log.find(told + sandbox.data_folder() + "/minidumps/" + names[0]), std::string::npos) << clean_log;
  EXPECT_EQ(crash_run(home), 128 + SIGSEGV);
  names = report_names(sandbox);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], first_name)) << "the earlier report stays: " << names[0];
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(ktv_00042_0000_\d{4}-\d\d-\d\d-\d{6}\.dmp)"))) << names[1];

  // No reports at all in a run: the program still ends with the signal.
  set_stability(config_file, "minidump_per_session_count", "0");
  EXPECT_EQ(crash_run(home, &log), 128 + SIGSEGV);
  EXPECT_EQ(report_names(sandbox).size(), 2u);
  EXPECT_EQ(log.find("crash report written"), std::string::npos) << log;

  // The start after these two crashed runs names the newer report, the one after a clean end none.
  ASSERT_NO_FATAL_FAILURE(clean_run(clean_log));
  EXPECT_EQ(mentions(clean_log, "C108"), 1u) << clean_log;
  EXPECT_NE(clean_log.find(told + sandbox.data_folder() + "/minidumps/" + names[1]), std::string::npos) << clean_log;
  ASSERT_NO_FATAL_FAILURE(clean_run(clean_log));
  EXPECT_EQ(mentions(clean_log, "C108"), 0u) << clean_log;
}

}  // namespace
