/*
 * Checks what a crashing process leaves behind, by really crashing child processes and reading
 * their report folder from the parent. The first tests cover pieces that run without a fault: the
 * report's file name, the local clock behind its stamp, and the ring of recent log lines. The
 * death tests then install the reporter in a child, raise a fault there, and let the parent
 * compare the ending signal, the stderr text and the files. The folder on disk is the state shared
 * between the two processes, so a test uses a fresh one and sets its contents up before the child
 * starts.
 */
#include "support/ktv_sanitizer.h"
#include "platform/crash_reporter.h"

#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// What the file descriptor writer produced, read back from a temporary file.
std::string written_by(const std::function<void(int)>& write) {
  // The callback writes through the raw descriptor, past the FILE buffer. Both share one file
  // offset, so without the rewind the read would start at the end and return nothing.
  FILE* file = std::tmpfile();
  const int fd = fileno(file);
  write(fd);
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// A missing folder gives an empty list, just like an empty folder; a test that cares about the
// difference has to check the directory itself. The order of the entries is unspecified.
std::vector<fs::path> files_in(const std::string& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

TEST(crash_report_name, is_printf_of_run_count_number_and_local_time) {
  struct {
    long run, number;
    long long seconds;
  } rows[] = {
      {12, 0, 1798319482},
      {0, 0, 0},
      {99999, 9999, 951782400},     // a leap day
      {123456, 12345, 4102444799},  // wider than the fields
      {-1, 3, 86399},
      {5, 1, -1},  // the second before 1970
  };
  // The seconds already are local time, so gmtime_r splits them without applying a zone a second
  // time. Row {0, 0, 0} gives ktv_00000_0000_1970-01-01-000000.dmp. The widths are minimums: run
  // 123456 keeps its six digits, and run -1 becomes -0001.
  for (const auto& row : rows) {
    char stamp[32];
    const time_t t = static_cast<time_t>(row.seconds);
    tm broken{};
    gmtime_r(&t, &broken);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &broken);
    char expected[96];
    std::snprintf(expected, sizeof expected, "ktv_%05ld_%04ld_%s.dmp", row.run, row.number, stamp);
    char got[96];
    EXPECT_EQ(ktv::platform::format_crash_report_name(got, sizeof got, row.run, row.number, row.seconds),
              std::strlen(expected));
    EXPECT_STREQ(got, expected);
  }
  // The shortest name has 36 characters, so 20 bytes cannot hold it. The result must then be
  // length 0 and an empty string.
  char small[20];
  EXPECT_EQ(ktv::platform::format_crash_report_name(small, sizeof small, 1, 0, 0), 0u) << "never a cut name";
  EXPECT_STREQ(small, "");
}

// The expected value is UTC seconds plus the zone's offset. Reading the clock before and after the
// call gives a range, so a second that ticks over in between does not fail the test.
TEST(crash_report_name, local_clock_is_the_local_time_of_day) {
  const time_t before = std::time(nullptr);
  const long long got = ktv::platform::local_clock_seconds();
  const time_t after = std::time(nullptr);
  tm local{};
  localtime_r(&before, &local);
  EXPECT_GE(got, before + local.tm_gmtoff);
  EXPECT_LE(got, after + local.tm_gmtoff);
}

TEST(recent_lines_ring, keeps_the_last_lines_in_order_one_per_line) {
  using ring_t = ktv::platform::recent_lines_ring;
  auto ring = std::make_unique<ring_t>();
  EXPECT_EQ(written_by([&](int fd) { ring->write_to(fd); }), "");
  for (size_t i = 0; i < ring_t::kLines + 8; ++i) ring->add("line " + std::to_string(i));
  ring->add("two\nrows");
  ring->add(std::string(1000, 'x'));

  std::string expected;
  for (size_t i = 10; i < ring_t::kLines + 8; ++i) expected += "line " + std::to_string(i) + "\n";
  expected += "two rows\n" + std::string(ring_t::kLineBytes - 1, 'x') + "\n";
  EXPECT_EQ(written_by([&](int fd) { ring->write_to(fd); }), expected);
}

// Each case runs in a child process that installs the reporter and faults on a worker thread.
class crash_reporter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "the address sanitizer owns the fault signals in this build";
    // The ended children leave no core files.
    rlimit limit{};
    // Just the soft limit is lowered; the hard limit is read first and passed back unchanged.
    // Child processes inherit it.
    getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &limit);
  }

  // Installs the reporter with one log line and runs the fault on a named worker thread.
  [[noreturn]] static void fault_in_child(const std::string& folder, int max_reports, void (*fault)()) {
    // Static, because the reporter is handed a pointer to the ring and needs it at the time of the
    // fault.
    static ktv::platform::recent_lines_ring lines;
    lines.add("the last line before the fault");
    ktv::platform::crash_reporter_setup setup;
    setup.folder = folder;
    setup.run_count = 7;
    setup.max_reports = max_reports;
    setup.log_lines = &lines;
    ktv::platform::install_crash_reporter(setup);
    std::thread([fault] {
      // An alternate signal stack belongs to one thread, so this runs on the worker itself and
      // before the fault. After a stack overflow a handler has no room left on the normal stack.
      ktv::platform::install_crash_stack();
      prctl(PR_SET_NAME, "crash_worker", 0, 0, 0);
      fault();
    }).join();
    // Reached if the fault did not end the process; exit code 0 then fails the parent's
    // KilledBySignal check.
    std::_Exit(0);
  }
};

// The volatile frame makes a call use at least 512 bytes, and reading it after the inner call
// prevents a tail call that would reuse the stack. The INT_MAX test keeps depth + 1 from
// overflowing; the stack runs out long before that.
[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  frame[511] = frame[0];
  if (depth == INT_MAX) return 0;
  return recurse(depth + 1) + frame[0];
}

// The volatile access keeps the compiler from dropping the write.
void write_null() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}
// Volatile operands force the division to happen at run time instead of being folded.
void divide_by_zero() {
  volatile int seven = 7, zero = 0;
  volatile int result = seven / zero;
  (void)result;
}
void overflow_stack() { recurse(0); }
void trap() { __builtin_trap(); }
void abort_now() { std::abort(); }
// A mapped page beyond the end of its file.
void touch_beyond_file() {
  // The new file is empty, so the mapping succeeds but its page has no data behind it, and reading
  // it raises SIGBUS rather than SIGSEGV. The unlinked file lives on through its descriptor.
  char name[] = "/tmp/ktv-crash-bus-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0));
  (void)page[0];
}

TEST_F(crash_reporter, a_fault_on_a_worker_thread_leaves_one_report_and_ends_with_its_signal) {
  struct {
    const char* name;
    void (*fault)();
    int signal;
    const char* fault_line;
  } rows[] = {
      {"null write", write_null, SIGSEGV,
       "fault: SIGSEGV (11), code 1 (address not mapped), address 0x0000000000000000\n"},
      {"stack overflow", overflow_stack, SIGSEGV, "fault: SIGSEGV (11)"},
      {"division by zero", divide_by_zero, SIGFPE, "fault: SIGFPE (8), code 1 (integer divide by zero)"},
      {"trap", trap, SIGILL, "fault: SIGILL (4)"},
      {"abort", abort_now, SIGABRT, "fault: SIGABRT (6), code -6 (sent to the thread)\n"},
      {"bus error", touch_beyond_file, SIGBUS, "fault: SIGBUS (7), code 2 (no such physical address)"},
  };
  // A fault_line that ends in a newline must match the report's whole line; the others stop before
  // the part that varies, such as the address.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = ktv::test::fresh_folder("crash-" + std::string(row.name)) + "/reports";
    // Run count 7 from fault_in_child appears as 00007, and the first report of a run is number
    // 0000.
    EXPECT_EXIT(fault_in_child(folder, 10, row.fault), ::testing::KilledBySignal(row.signal),
                "crash report written: .*/reports/ktv_00007_0000_");
    const auto files = files_in(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(ktv_00007_0000_\d{4}-\d\d-\d\d-\d{6}\.dmp)"))) << name;
    const std::string report = ktv::test::read_file(files[0].string());
    EXPECT_EQ(report.rfind("KTV crash report\n", 0), 0u) << report;
    EXPECT_NE(report.find(row.fault_line), std::string::npos) << report;
    EXPECT_TRUE(std::regex_search(report, std::regex(R"(\nthread: \d+ "crash_worker"\n)"))) << report;
    // The dot does not match a newline, so the first line below "backtrace:" must itself end in a
    // hexadecimal address in brackets.
    EXPECT_TRUE(std::regex_search(report, std::regex(R"(\nbacktrace:\n.*\[0x[0-9a-f]+\]\n)"))) << report;
    EXPECT_NE(report.find("\nlast log lines:\nthe last line before the fault\n"), std::string::npos) << report;
  }
}

// The empty pattern accepts any stderr output; the proof is the signal and the empty folder.
TEST_F(crash_reporter, with_a_limit_of_zero_no_report_is_written_and_the_signal_still_ends_the_process) {
  const std::string folder = ktv::test::fresh_folder("crash-limit") + "/reports";
  EXPECT_EXIT(fault_in_child(folder, 0, write_null), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(fs::is_directory(folder)) << "the folder is prepared at installation";
  EXPECT_TRUE(files_in(folder).empty());
}

// Two threads that fault at the same moment.
[[noreturn]] void two_faults_in_child(const std::string& folder) {
  ktv::platform::crash_reporter_setup setup;
  setup.folder = folder;
  ktv::platform::install_crash_reporter(setup);
  std::atomic<int> ready{0};
  auto body = [&] {
    ktv::platform::install_crash_stack();
    ready.fetch_add(1);
    // Each thread counts itself and spins until both have arrived, with the signal stack already
    // in place, so the two faults come as close together as possible.
    while (ready.load() < 2) {
    }
    write_null();
  };
  std::thread first(body);
  std::thread second(body);
  first.join();
  second.join();
  std::_Exit(0);
}

TEST_F(crash_reporter, two_threads_faulting_together_leave_one_report) {
  const std::string folder = ktv::test::fresh_folder("crash-two") + "/reports";
  EXPECT_EXIT(two_faults_in_child(folder), ::testing::KilledBySignal(SIGSEGV), "crash report written");
  const auto files = files_in(folder);
  ASSERT_EQ(files.size(), 1u);
  // Number 0000 shows that the losing thread did not move the surviving report on to a later
  // number.
  EXPECT_NE(files[0].filename().string().find("_0000_"), std::string::npos);
}

// The folder is removed after installation, while still empty, as fs::remove demands. The reporter
// therefore cannot rely on the folder it prepared and has to create it again during the fault,
// here on the main thread.
TEST_F(crash_reporter, a_removed_folder_is_made_again_for_the_report) {
  const std::string folder = ktv::test::fresh_folder("crash-removed") + "/reports";
  EXPECT_EXIT(
      {
        ktv::platform::crash_reporter_setup setup;
        setup.folder = folder;
        ktv::platform::install_crash_reporter(setup);
        fs::remove(folder);
        write_null();
      },
      ::testing::KilledBySignal(SIGSEGV), "crash report written");
  EXPECT_EQ(files_in(folder).size(), 1u);
}

TEST_F(crash_reporter, two_crashed_runs_with_the_same_run_count_keep_both_reports) {
  // A crashed run does not count itself: the next run has the same run count and may fault within
  // the same second. The first run's reports of this and the next seconds stand in its place.
  const std::string folder = ktv::test::fresh_folder("crash-twice") + "/reports";
  fs::create_directories(folder);
  const long long now = ktv::platform::local_clock_seconds();
  std::vector<std::string> earlier;
  // The names use run count 7, the same as fault_in_child, and cover five seconds from now, so the
  // child meets a taken name whichever of these seconds it faults in. It must then go on to number
  // 0001.
  for (long long t = now; t < now + 5; ++t) {
    char name[64];
    ASSERT_GT(ktv::platform::format_crash_report_name(name, sizeof name, 7, 0, t), 0u);
    earlier.push_back(name);
    ktv::test::write_file(folder + "/" + name, "the earlier run's report\n");
  }
  EXPECT_EXIT(fault_in_child(folder, 10, write_null), ::testing::KilledBySignal(SIGSEGV),
              "crash report written: .*/reports/ktv_00007_0001_");
  const auto files = files_in(folder);
  // One file more than before, with the old contents intact, shows that the new report replaced
  // none of the earlier ones.
  ASSERT_EQ(files.size(), earlier.size() + 1);
  for (const std::string& name : earlier)
    EXPECT_EQ(ktv::test::read_file(folder + "/" + name), "the earlier run's report\n") << name;
}

}  // namespace
