/*
 * Checks the path of a log line from the reporting macros to the log target and the terminal.
 * Errors pass a repeat counter, a limit per session and the states that turn them into notices.
 * Their counters live partly in the configuration and partly in run state, and the fixture resets
 * both. Lines from other threads wait in a bounded queue until the main thread flushes it, so
 * threaded tests must join and flush before they look at the records. The terminal rules are
 * tested on their own, without the fixture.
 */
#include "core/ktv_log.h"

#include "core/ktv_configuration.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <wx/time.h>

#include <ctime>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

using config_ref = ktv_singleton_ref<ktv_configuration>;
using strings = std::vector<std::string>;
const std::string kSuffix = " (last message repeated more than 4 times)";

// Holds a reference to the configuration for the length of a test, because the error counters are
// stored there. The log capture is a member, so it is already in place when SetUp runs.
class logging_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ktv::test::reset_settings();
    config_ = std::make_unique<config_ref>();
    (*config_)->set_int("/stability/", "lasterrcount", 0);
    (*config_)->set_string("/stability/", "lasterror", "noerror");
    ktv::log_detail::reset_run_state();
    // Cleared last, so lines caused by the setup itself don't turn up in the expected lists.
    log.records.clear();
  }
  void TearDown() override { config_.reset(); }
  ktv_configuration& config() { return **config_; }

  std::unique_ptr<config_ref> config_;
  ktv::test::log_capture log;
};

TEST_F(logging_test, repeats_are_logged_five_times_then_only_counted) {
  // The first report sets the count to 0 and the repeats raise it to 5. The fifth line has count 4
  // and carries the suffix, and the sixth is counted but not logged. That is why the stored count
  // and the number of logged errors both come to 5.
  for (int i = 0; i < 6; ++i) KTV_ERROR("ME009: File does not exist");
  EXPECT_EQ(log.errors(),
            strings({"ME009: File does not exist", "ME009: File does not exist", "ME009: File does not exist",
                     "ME009: File does not exist", "ME009: File does not exist" + kSuffix}));
  EXPECT_EQ(config().get_int("/stability/", "lasterrcount", -1), 5);
  EXPECT_EQ(config().get_string("/stability/", "lasterror", ""), "ME009: File does not exist");
  EXPECT_EQ(ktv::log_detail::errors_this_run(), 5) << "unlogged repeats do not count";
}

TEST_F(logging_test, another_text_resets_the_repeat_count) {
  // Only the directly preceding text is compared. The counts run 0, 1, 0, 0, so the last A is
  // treated as new.
  for (const char* t : {"A", "A", "B", "A"}) KTV_ERROR(t);
  EXPECT_EQ(log.errors(), strings({"A", "A", "B", "A"}));
  EXPECT_EQ(config().get_int("/stability/", "lasterrcount", -1), 0);
}

TEST_F(logging_test, noerror_as_first_text_counts_as_repeat) {
  // The fixture stores "noerror" as the last error, so this very first report matches it and
  // raises the count to 1. It is still logged.
  KTV_ERROR("noerror");
  EXPECT_EQ(log.errors(), strings({"noerror"}));
  EXPECT_EQ(config().get_int("/stability/", "lasterrcount", -1), 1);
}

TEST_F(logging_test, session_limit) {
  // With a maximum of 3, E0 to E2 are logged plainly, E3 is logged with the stop text and E4 is
  // dropped, which makes four lines. With 0 the first error already carries the stop text, and
  // with -1 nothing is logged.
  struct {
    int max;
    int errors;
    size_t logged;
    bool stop_line;
  } rows[] = {{3, 5, 4, true}, {0, 2, 1, true}, {-1, 3, 0, false}};
  for (const auto& row : rows) {
    // Each row needs fresh counters, or errors of the previous row would use up its limit.
    SetUp();
    log.records.clear();
    config().set_int("/stability/", "session_error_count_max", row.max);
    // The texts differ so that the repeat rule can't hide any of them.
    for (int i = 0; i < row.errors; ++i) KTV_ERROR("E" + std::to_string(i));
    const auto errors = log.errors();
    EXPECT_EQ(errors.size(), row.logged) << "max " << row.max;
    if (row.stop_line) {
      EXPECT_EQ(errors.back(), "E" + std::to_string(row.max) + "  / reported max. session errors ( " +
                                   std::to_string(row.max) + " ) errors, stop reporting in this session");
    }
  }
}

TEST_F(logging_test, errors_become_notices_in_the_demoting_states) {
  {
    ktv_errors_as_info_scope outer;
    {
      ktv_errors_as_info_scope inner;
      KTV_ERROR("LS001 inside");
    }
    KTV_ERROR("after inner scope ended");  // a flag, not a count: the outer scope no longer demotes
  }
  config().set_bool("/windows/misc/", "kiosk_mode", true);
  KTV_ERROR("kiosk");
  config().set_bool("/windows/misc/", "kiosk_mode", false);
  config().set_bool("/io/", "translate_active_to_fixture_mode", true);
  KTV_ERROR("fixture");
  config().set_bool("/io/", "translate_active_to_fixture_mode", false);
  set_splash_shown(true);
  KTV_ERROR("splash");
  set_splash_shown(false);

  // The demoted errors keep their text and order but arrive as notices.
  EXPECT_EQ(log.notices(), strings({"LS001 inside", "kiosk", "fixture", "splash"}));
  EXPECT_EQ(log.errors(), strings({"after inner scope ended"}));
  // Demoted errors touch neither the run's count nor the stored last error.
  EXPECT_EQ(ktv::log_detail::errors_this_run(), 1);
  EXPECT_EQ(config().get_string("/stability/", "lasterror", ""), "after inner scope ended");
}

TEST_F(logging_test, texts_are_never_format_strings_and_null_is_empty) {
  // The percent signs would make a formatting function read arguments that were not passed, so the
  // text has to go out untouched.
  KTV_INFO("100% done %s %d");
  // Null must produce an empty line, not a crash.
  KTV_ERROR(static_cast<const char*>(nullptr));
  EXPECT_EQ(log.notices(), strings({"100% done %s %d"}));
  EXPECT_EQ(log.errors(), strings({""}));
}

TEST_F(logging_test, info_once_compares_exactly) {
  KTV_INFO_ONCE("S021: fault");
  KTV_INFO_ONCE("S021: fault");
  // Differs from the first text in case alone and is therefore said again.
  KTV_INFO_ONCE("s021: fault");
  EXPECT_EQ(log.notices(), strings({"S021: fault", "s021: fault"}));
}

// A component's logger starts each line with the component: a caught failure says what failed and
// the exception's own text, whatever was thrown, and a fault that repeats (every frame, every audio
// block) is said once; its own lines go out at their levels every time.
TEST_F(logging_test, a_logger_starts_its_lines_with_its_component_and_says_a_caught_fault_once) {
  EXPECT_EQ(ktv_caught_text(), "no exception");
  // Asks for the text inside the handler, because the current exception exists only there. Outside
  // a handler the result is "no exception", as checked above.
  const auto caught = [](auto&& thrower) {
    try {
      thrower();
    } catch (...) {
      return ktv_caught_text();
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(caught([] { throw std::runtime_error("disk full"); }), "disk full");
  // The wording of this exception depends on the standard library, so it is compared with what the
  // library itself returns.
  EXPECT_EQ(caught([] { throw std::bad_alloc(); }), std::bad_alloc().what());
  EXPECT_EQ(caught([] { throw 42; }), "unknown exception");

  static constexpr ktv_logger track{"track"};
  // With no text the line is the bare component name, without a colon.
  EXPECT_EQ(track.line(""), "track");
  // The same fault three times yields a single notice.
  for (int frame = 0; frame < 3; ++frame) {
    try {
      throw std::out_of_range("slot 9");
    } catch (...) {
      track.caught("placing a clip");
    }
  }
  try {
    throw std::runtime_error("slot 10");
  } catch (const std::exception&) {
    // The same action with another exception text is a new fault and is said again.
    track.caught("placing a clip");
    // The debug form doesn't suppress repeats, so both calls show up in the debug list.
    track.debug_caught("placing a clip");
    track.debug_caught("placing a clip");
    // Without an action the exception text follows the component name directly.
    track.caught("");
  }
  track.info("2 clips placed");
  track.info("2 clips placed");
  track.debug("layer 3 is empty");
  track.error("no layer 4");
  EXPECT_EQ(log.notices(), strings({"track: placing a clip: slot 9", "track: placing a clip: slot 10", "track: slot 10",
                                    "track: 2 clips placed", "track: 2 clips placed"}));
  EXPECT_EQ(log.errors(), strings({"track: no layer 4"}));
  std::vector<std::string> debug;
  for (const auto& r : log.records) {
    if (r.level == wxLOG_Debug) debug.push_back(r.text);
  }
  EXPECT_EQ(debug,
            strings({"track: placing a clip: slot 10", "track: placing a clip: slot 10", "track: layer 3 is empty"}));
}

TEST_F(logging_test, debug_lines_use_the_debug_level) {
  KTV_DEBUG("ktvGLCanvas::InitGL startup time 12");
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].level, wxLOG_Debug);
}

TEST_F(logging_test, concurrent_reports_count_each_error_once) {
  // Raised far above the 400 errors sent below, so the session limit can't cut any off.
  config().set_int("/stability/", "session_error_count_max", 1000000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Thread and index make every text unique, which keeps the repeat rule out of the count
      // however the threads interleave.
      for (int i = 0; i < 100; ++i) KTV_ERROR("T" + std::to_string(t) + "-" + std::to_string(i));
    });
  }
  // The threads must have ended before the flush, or late records would be missing from the check
  // below.
  for (auto& th : threads) th.join();
  wxLog::FlushActive();  // records of other threads reach the target on the main thread
  EXPECT_EQ(ktv::log_detail::errors_this_run(), 400);
  EXPECT_EQ(log.errors().size(), 400u);
}

// Other threads' records wait for the main thread, in their order; a thread
// that floods the log loses what lies beyond the queue's bound, and the main thread is told how much.
TEST_F(logging_test, other_threads_records_wait_for_the_main_thread_within_a_bound) {
  std::thread([] {
    KTV_INFO("first");
    KTV_DEBUG("second");
    // Together with the two lines above this makes 10007 records. The queue keeps 10000, so 7 are
    // lost, and one more line reports the loss: 10001 in total.
    for (int i = 0; i < 10005; ++i) KTV_INFO("flood");
  }).join();
  EXPECT_TRUE(log.records.empty()) << "nothing reaches the target on the other thread";
  ktv_log_flush();
  ASSERT_EQ(log.records.size(), 10001u);
  EXPECT_EQ(log.records[0].text, "first");
  EXPECT_EQ(log.records[1].text, "second");
  EXPECT_EQ(log.records[1].level, wxLOG_Debug);
  EXPECT_EQ(log.records.back().text, "7 notice(s) of other threads were left out: too many came at once");
  log.records.clear();
  std::thread([] { KTV_INFO("after"); }).join();
  // No explicit flush is needed here: reporting from the main thread first delivers what is
  // waiting.
  KTV_INFO("main");  // the main thread's own record comes after what waited
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[0].text, "after");
}

// Every record carries the wall-clock time at which it was reported.
TEST_F(logging_test, records_carry_the_wall_clock_time) {
  // A bare log target that keeps the time stamp of each record, in milliseconds of UTC, and
  // ignores the text.
  struct stamp_target : wxLog {
    std::vector<wxLongLong_t> stamps;
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo& info) override {
      stamps.push_back(info.timestampMS);
    }
  } target;
  wxLog* previous = wxLog::SetActiveTarget(&target);
  const wxLongLong_t before = wxGetUTCTimeMillis().GetValue();
  KTV_INFO("a notice");
  KTV_ERROR("an error");
  const wxLongLong_t after = wxGetUTCTimeMillis().GetValue();
  // Restored before the checks, since the logging library holds a plain pointer to a target that
  // dies with this function.
  wxLog::SetActiveTarget(previous);
  ASSERT_EQ(target.stamps.size(), 2u);
  // Each stamp must lie between the readings taken before and after, which rules out local time or
  // time since start-up.
  for (wxLongLong_t stamp : target.stamps) {
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
}

// What reaches the terminal: errors always, notices up to the info level only when made before the
// start-up ended, debug lines only for a developer (who then gets every line).
TEST(terminal_rule, errors_start_up_notices_and_developer_lines) {
  using ktv::terminal::rule_takes;
  // The end itself still belongs to the start-up: a message at 1000 is shown and one at 1001 is
  // not. Warnings follow the same rule as notices and are hidden afterwards, while errors pass at
  // any time. Debug and trace lines stay hidden from ordinary users even during the start-up.
  constexpr int64_t end = 1000;
  const struct {
    unsigned long level;
    int64_t time;
    bool developer, expected;
  } rows[] = {
      {wxLOG_Error, 5000, false, true},   {wxLOG_FatalError, 5000, false, true}, {wxLOG_Message, 999, false, true},
      {wxLOG_Message, 1000, false, true}, {wxLOG_Message, 1001, false, false},   {wxLOG_Warning, 1001, false, false},
      {wxLOG_Info, 10, false, true},      {wxLOG_Debug, 10, false, false},       {wxLOG_Debug, 5000, true, true},
      {wxLOG_Message, 5000, true, true},  {wxLOG_Trace, 10, false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(rule_takes(row.level, row.time, end, row.developer), row.expected)
        << "level " << row.level << " at " << row.time << (row.developer ? " (developer)" : "");
  }
}

// Every line of a text on the terminal starts with the local time; empty lines are left out, an empty
// text still makes one stamped line.
TEST(terminal_write, every_line_carries_the_time) {
  const std::time_t when = 1700000000;
  std::tm local{};
  // The expected stamp is built from local time, so the test passes in whatever time zone it runs.
  localtime_r(&when, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S: ", &local);
  const std::string s(stamp);
  // Blank lines at the start, middle and end vanish, a carriage return before the line break is
  // dropped, and text without a final newline gets one.
  const struct {
    const char* text;
    std::string expected;
  } rows[] = {
      {"one line", s + "one line\n"},
      {"\n\nThere are extensions missing\nGL_ARB_x\n\nPlease ask\n",
       s + "There are extensions missing\n" + s + "GL_ARB_x\n" + s + "Please ask\n"},
      {"windows\r\nline", s + "windows\n" + s + "line\n"},
      {"", s + "\n"},
  };
  for (const auto& row : rows) {
    ::testing::internal::CaptureStderr();
    // The time is given in milliseconds. The extra 250 must not show, because the stamp stops at
    // whole seconds.
    ktv::terminal::write(row.text, static_cast<int64_t>(when) * 1000 + 250);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.expected) << row.text;
  }
}

}  // namespace
