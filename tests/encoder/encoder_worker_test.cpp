// The conversion worker: one Waiting job at a time in list order, its final state written back
// alone, so jobs added and states chosen during a conversion are kept.

#include "ktvse_worker.h"

#include "support/ktv_program_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

namespace {

// The counters are atomic because the worker's thread raises them while the test's thread reads
// them.
struct counting_sink : ktvse_worker_sink {
  std::atomic<int> changed{0}, errors{0}, done{0};
  void progress(const std::string&) override {}
  void remaining(const std::string&) override {}
  void job_error() override { ++errors; }
  void jobs_changed() override { ++changed; }
  void queue_done() override { ++done; }
};

struct never_stop : ktvse_conversion_host {
  bool should_stop() override { return false; }
  void progress(const std::string&) override {}
  void remaining(const std::string&) override {}
};

// The name need not belong to a real file, since the fake conversions only compare it.
t_encoder_job job(const std::string& name, int state = JOB_WAITING) {
  t_encoder_job j;
  j.file_name = name;
  j.state = state;
  return j;
}

TEST(encoder_worker, takes_waiting_jobs_in_order_and_keeps_what_changed_meanwhile) {
  ktvse_job_list list;
  list.jobs = {job("a", JOB_DISABLED), job("b"), job("c")};
  counting_sink sink;
  never_stop host;
  std::vector<std::string> converted;
  // The fake conversion does what the operator does meanwhile: adds a job and disables "c".
  auto convert = [&](t_encoder_job& j, ktvse_conversion_host&) {
    converted.push_back(j.file_name);
    // Taking the lock here works only if the worker does not hold it while converting, which is
    // also what lets the operator edit the list during a long job.
    std::lock_guard lock(list.lock);
    EXPECT_EQ(list.jobs[static_cast<size_t>(list.current_job)].state, JOB_RUNNING);
    if (j.file_name == "b") {
      list.jobs.push_back(job("d"));
      list.jobs[2].state = JOB_DISABLED;
      // The push_back above may have reallocated the list, so this relies on j being a job of the
      // worker's own and not a reference into the list.
      j.state = JOB_READY;
      return std::string(kEncoderNoError);
    }
    j.state = JOB_ERROR;
    return std::string("FFMPeg open error: File open error");
  };
  ASSERT_TRUE(encoder_convert_next_job(list, sink, host, convert));
  ASSERT_EQ(list.jobs.size(), 4u) << "the job added during the conversion stays";
  EXPECT_EQ(list.jobs[1].state, JOB_READY);
  EXPECT_EQ(list.jobs[2].state, JOB_DISABLED) << "the state chosen meanwhile stays";
  EXPECT_EQ(list.jobs[3].state, JOB_WAITING);
  // Matches the two state changes of "b", to JOB_RUNNING and then to JOB_READY. The fake edits the
  // list directly and tells the sink nothing.
  EXPECT_EQ(sink.changed, 2);
  EXPECT_EQ(sink.errors, 0);

  // "a" and "c" are disabled and "b" is ready, so the next one is "d" at index 3, which takes the
  // fake's error path.
  ASSERT_TRUE(encoder_convert_next_job(list, sink, host, convert));
  EXPECT_EQ(list.jobs[3].state, JOB_ERROR);
  EXPECT_EQ(list.last_error, "FFMPeg open error: File open error");
  EXPECT_EQ(sink.errors, 1);
  EXPECT_FALSE(encoder_convert_next_job(list, sink, host, convert)) << "no job waits";
  EXPECT_EQ(converted, (std::vector<std::string>{"b", "d"}));
}

TEST(encoder_worker, the_thread_converts_while_running_and_reports_an_empty_queue) {
  ktvse_job_list list;
  list.jobs = {job("a"), job("b")};
  counting_sink sink;
  std::atomic<int> conversions{0};
  std::atomic<bool> saw_stop{false};
  auto convert = [&](t_encoder_job& j, ktvse_conversion_host& host) {
    // Counted on entry, so a count of 2 means that "b" has begun, not that it has ended.
    ++conversions;
    if (j.file_name == "b") {
      // Waits for the stop the destructor asks for: the job ends as Error.
      while (!host.should_stop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      saw_stop = true;
      j.state = JOB_ERROR;
      return std::string("User canceled second encoding loop");
    }
    j.state = JOB_READY;
    return std::string(kEncoderNoError);
  };
  {
    // The inner scope ends the worker while "b" is still converting. The checks after it read the
    // list without its lock, so they rely on the destructor having waited for the thread.
    ktvse_compressthread worker(list, sink, convert);
    worker.start();
    // That nothing happens cannot be waited for, so the thread is given time in which it could
    // wrongly begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(conversions, 0) << "nothing runs before Run";
    worker.set_running(true);
    ASSERT_TRUE(ktv::test::wait_until([&] { return conversions == 2; }, std::chrono::seconds(20)));
  }
  EXPECT_TRUE(saw_stop);
  EXPECT_EQ(list.jobs[0].state, JOB_READY);
  EXPECT_EQ(list.jobs[1].state, JOB_ERROR);
  EXPECT_EQ(list.last_error, "User canceled second encoding loop");
}

// The only job is already JOB_READY, so there is nothing to convert and the fake's result plays no
// part. The wait asks for at least one report, leaving open how often an idle worker repeats it.
TEST(encoder_worker, an_empty_queue_is_reported_done) {
  ktvse_job_list list;
  list.jobs = {job("a", JOB_READY)};
  counting_sink sink;
  ktvse_compressthread worker(list, sink, [](t_encoder_job&, ktvse_conversion_host&) { return std::string(); });
  worker.start();
  worker.set_running(true);
  EXPECT_TRUE(ktv::test::wait_until([&] { return sink.done > 0; }, std::chrono::seconds(20)));
}

}  // namespace
