// The packing library's thread pool: every task of a call runs exactly once before the call returns,
// however the calls follow each other (a worker late for one call must never run a task of the
// next), a throwing task reaches the caller, and a second caller works on its own thread; a thread
// that asked to work alone runs its tasks itself, and the helpers of a new pool take part in its
// first call.

#include "media/ktv_mt_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs `calls` calls back to back, with task counts taken in turn from counts; each task marks its
// own slot of its own call. Answers the number of slots that did not run exactly once.
int run_calls(ktv_mt_pool& pool, int calls, const std::vector<size_t>& counts) {
  int wrong = 0;
  for (int c = 0; c < calls; ++c) {
    const size_t n = counts[static_cast<size_t>(c) % counts.size()];
    // A fresh array per call: a task of an earlier call run late would write into freed memory
    // (caught by the sanitizers) or into the wrong call's slots.
    auto runs = std::make_unique<std::atomic<int>[]>(n);
    for (size_t i = 0; i < n; ++i) runs[i] = 0;
    pool.parallel_for(n, [&, c](size_t i) {
      ++runs[i];
      if (c % 7 == 0) std::this_thread::yield();  // some calls end while workers are still around
    });
    for (size_t i = 0; i < n; ++i) wrong += runs[i] != 1;
  }
  return wrong;
}

TEST(mt_pool, every_task_of_every_call_runs_once_before_the_call_returns) {
  const std::vector<size_t> counts = {1, 2, 3, 16, 5, 64, 2, 33};
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    ktv_mt_pool pool(threads);
    EXPECT_EQ(pool.thread_count(), threads);
    EXPECT_EQ(run_calls(pool, 3000, counts), 0) << threads << " threads";
  }
}

TEST(mt_pool, a_second_caller_runs_its_own_tasks_and_both_finish) {
  ktv_mt_pool pool(4);
  int wrong_a = -1, wrong_b = -1;
  std::thread other([&] { wrong_b = run_calls(pool, 2000, {3, 9, 40}); });
  wrong_a = run_calls(pool, 2000, {7, 2, 25});
  other.join();
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
  pool.set_thread_count(2);  // between calls, with workers watching for the next one
  EXPECT_EQ(pool.thread_count(), 2u);
  EXPECT_EQ(run_calls(pool, 500, {6, 1, 12}), 0);
}

TEST(mt_pool, a_throwing_task_reaches_the_caller_after_the_others_ran) {
  ktv_mt_pool pool(4);
  for (size_t thrower : {size_t{0}, size_t{5}, size_t{19}}) {
    std::vector<std::atomic<int>> runs(20);
    try {
      pool.parallel_for(runs.size(), [&](size_t i) {
        ++runs[i];
        if (i == thrower) throw std::runtime_error("task " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception for task " << thrower;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "task " + std::to_string(thrower));
    }
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  }
  EXPECT_EQ(run_calls(pool, 100, {8}), 0) << "the pool works on after a throw";
}

TEST(mt_pool, a_caller_only_thread_runs_every_task_itself_until_it_lets_go) {
  // Used at once: helpers that are still starting work on the calls published meanwhile.
  ktv_mt_pool pool(4);
  // Two tasks that each wait for the other to start: they finish at once only on two threads.
  auto together = [&] {
    std::atomic<int> started{0};
    std::atomic<bool> met{true};
    std::vector<std::thread::id> ran(2);
    pool.parallel_for(2, [&](size_t i) {
      ran[i] = std::this_thread::get_id();
      ++started;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (started < 2) {
        if (std::chrono::steady_clock::now() > until) {
          met = false;
          return;
        }
        std::this_thread::yield();
      }
    });
    return met && ran[0] != ran[1];
  };
  {
    const ktv_mt_pool::caller_only alone;
    { const ktv_mt_pool::caller_only nested; }
    std::vector<std::thread::id> ran(64);
    pool.parallel_for(ran.size(), [&](size_t i) { ran[i] = std::this_thread::get_id(); });
    for (const auto& id : ran) EXPECT_EQ(id, std::this_thread::get_id()) << "alone after a nested scope ended";
  }
  EXPECT_TRUE(together()) << "the helpers work again";
}

}  // namespace
