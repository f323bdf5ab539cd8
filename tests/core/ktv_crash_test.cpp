/*
 * Checks where crash dumps are written and how they are named, then how processor usage is
 * measured. The dump tests change the run count in the configuration and read it back out of the
 * file name, so they need the configuration fixture. The usage test needs two calls on one object,
 * because the second reports the work done since the first.
 */
#include "core/ktv_crash.h"

#include "platform/user_folders.h"
#include "support/ktv_config_fixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

class crash_files : public ktv::test::config_test {};

TEST_F(crash_files, reports_go_to_the_data_folder_named_with_the_run_count_and_a_number_per_path) {
  const std::string folder = ktv::platform::data_folder() + "/minidumps";
  EXPECT_EQ(minidump_folder(), folder);
  // Removing the folder between two calls shows that the path is not merely cached: the second
  // call has to create the directory again.
  fs::remove_all(folder);
  EXPECT_EQ(minidump_folder(), folder);
  EXPECT_TRUE(fs::is_directory(folder)) << "made again on every call";

  config()->set_int("/stability/", "runcount", 12);
  // The run count 12 is padded to five digits. The captured group is the number that grows with
  // each path asked for.
  const std::regex name(R"(ktv_00012_(\d{4})_\d{4}-\d\d-\d\d-\d{6}\.dmp)");
  std::smatch first, second;
  const std::string a = fs::path(minidump_path()).filename().string();
  const std::string b = fs::path(minidump_path()).filename().string();
  ASSERT_TRUE(std::regex_match(a, first, name)) << a;
  ASSERT_TRUE(std::regex_match(b, second, name)) << b;
  // This holds only while nothing earlier in the same process has asked for a path.
  EXPECT_EQ(first[1], "0000") << "the first path of a run";
  EXPECT_EQ(second[1], "0001");
  EXPECT_EQ(fs::path(minidump_path()).parent_path().string(), folder);
}

TEST(cpu_usage, starts_at_zero_then_measures_the_processor_time_of_the_process) {
  EXPECT_TRUE(CCpuUsage::set_counters_enabled(true));
  CCpuUsage usage;
  EXPECT_EQ(usage.process_usage("KTV.exe"), 0);
  // Busy for a tenth of a second of processor time.
  const std::clock_t start = std::clock();
  // The volatile counter keeps the compiler from dropping the loop, and unsigned arithmetic may
  // wrap without harm.
  volatile unsigned spin = 0;
  while (std::clock() - start < CLOCKS_PER_SEC / 10) spin = spin + 1;
  const int percent = usage.process_usage("KTV.exe");
  EXPECT_GT(percent, 0);
  // Usage is summed over cores, so eight hardware threads allow up to 805, the last 5 being
  // tolerance.
  EXPECT_LE(percent, 100 * static_cast<int>(std::thread::hardware_concurrency()) + 5);
}

}  // namespace
