/*
 * Hands the platform layer what it needs to write crash reports, finds the reports of earlier
 * faults, and measures the processor load of the process. The run count ties these together: it is
 * passed on at installation, put into report names, and used at start-up to pick matching files
 * from the same folder. The load measurement is separate and keeps its state in file-level
 * variables that accumulate over the run.
 */
#include "core/ktv_crash.h"

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "platform/user_folders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

constexpr const char* kSection = "/stability/";

long configured_run_count() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_int(kSection, "runcount", 0);
}

CCpuUsage g_cpu_usage;
float g_cpu_usage_sum = 0.0f;
int g_cpu_usage_samples = 0;

}  // namespace

void install_crash_handler() {
  ktv::platform::crash_reporter_setup setup;
  {
    ktv_singleton_ref<ktv_configuration> config;
    setup.max_reports = config->get_int(kSection, "minidump_per_session_count", 10);
  }
  setup.run_count = configured_run_count();
  // minidump_folder also creates the folder, so this is done at installation, ahead of the fault
  // that needs it.
  setup.folder = minidump_folder();
  // Passes an address, not a copy, so reports can include lines logged after this point.
  setup.log_lines = &ktv::log_detail::recent_lines();
  ktv::platform::install_crash_reporter(setup);
}

void install_se_translator() { ktv::platform::install_crash_stack(); }

std::string minidump_folder() {
  const std::string folder = ktv::platform::data_folder() + "/minidumps";
  ktv::platform::make_folders(folder);
  return folder;
}

std::string minidump_path() {
  // Read at the first call only, so later names keep the same run count even if the setting
  // changes meanwhile.
  static const long run_count = configured_run_count();
  char name[64];
  ktv::platform::format_crash_report_name(name, sizeof name, run_count, ktv::platform::take_crash_report_number(),
                                          ktv::platform::local_clock_seconds());
  return minidump_folder() + "/" + name;
}

std::string crash_reports_notice() {
  char prefix[32];
  // Padded to five digits: run 7 looks for "ktv_00007_". The closing underscore keeps run 12345
  // from matching reports of run 123456.
  std::snprintf(prefix, sizeof prefix, "ktv_%05ld_", configured_run_count());
  const std::string folder = minidump_folder();
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> reports;
  std::error_code error;
  // With the error-code overloads a folder that cannot be read ends the loop instead of throwing;
  // reports gathered until then still count.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".dmp") != 0) continue;
    std::error_code time_error;
    // When the time cannot be read, last_write_time gives the smallest possible time, so the
    // report is counted but ranks as the oldest.
    reports.emplace_back(std::filesystem::last_write_time(it->path(), time_error), name);
  }
  if (reports.empty()) return {};
  // Pairs compare by time first and by name second, so equal times are settled by the greater
  // name.
  const auto newest = std::max_element(reports.begin(), reports.end());
  std::string text = "C108: The program ended in a fault since it last ended cleanly; the crash report is " + folder +
                     "/" + newest->second;
  if (reports.size() > 1) {
    text += " (" + std::to_string(reports.size()) + " reports of those runs are in " + folder + ")";
  }
  return text;
}

bool write_minidump(int file, const ktv::platform::crash_fault& fault) {
  return ktv::platform::write_crash_report(file, fault);
}

int CCpuUsage::process_usage(const std::string& /*instance_name*/) {
  if (first_call_) set_counters_enabled(true);
  const int64_t value = static_cast<int64_t>(static_cast<double>(std::clock()) * (1e7 / CLOCKS_PER_SEC));
  const int64_t time =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count() /
      100;
  // The first call has no earlier reading to compare with, so it only stores the starting point.
  if (first_call_) {
    first_call_ = false;
    last_value_ = value;
    last_time_ = time;
    return 0;
  }
  const double elapsed = static_cast<double>(time - last_time_);
  // Both differences are in 100-ns units: 5,000,000 of processor time over 10,000,000 elapsed
  // gives 50. Several busy threads can push the result above 100. The test avoids dividing by zero
  // when two calls fall on the same tick.
  const int usage = elapsed > 0 ? static_cast<int>(static_cast<double>(value - last_value_) / elapsed * 100.0) : 0;
  last_value_ = value;
  last_time_ = time;
  return usage < 0 ? 0 : usage;
}

bool CCpuUsage::set_counters_enabled(bool) { return true; }

float cpu_usage_of_program() {
  // The 0 from the first call counts as a sample too: readings of 0 and 50 give a mean of 25.
  g_cpu_usage_sum += static_cast<float>(g_cpu_usage.process_usage("KTV.exe"));
  g_cpu_usage_samples += 1;
  return g_cpu_usage_sum / static_cast<float>(g_cpu_usage_samples);
}
