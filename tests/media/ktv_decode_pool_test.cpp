// The decode thread pool: sizes, running every task, throwing tasks, shrinking, and a stress run
// that hangs when a push can be missed by a worker going to sleep.

#include "media/ktv_decode_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>

TEST(DecodePool, RefusesSizesBelowOne) {
  for (int n : {0, -1}) {
    try {
      astp::ThreadPool pool(n);
      FAIL() << n;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("ThreadPool: Number of threads in resize or alloc must be greater than zero", e.what());
    }
  }
  astp::ThreadPool pool(2);
  EXPECT_THROW(pool.resize(0), std::runtime_error);
  EXPECT_EQ(2, pool.size());
}

TEST(DecodePool, RunsEveryTaskBeforeWaitReturns) {
  struct t_case {
    int threads, tasks;
  };
  for (const t_case c : {t_case{1, 5}, t_case{3, 8}, t_case{4, 200}}) {
    astp::ThreadPool pool(c.threads);
    pool.wait();  // nothing pushed: returns at once
    std::atomic<int> ran{0};
    std::mutex ids_mutex;
    std::set<std::thread::id> ids;
    for (int i = 0; i < c.tasks; ++i) {
      pool.push([&] {
        ++ran;
        std::lock_guard lock(ids_mutex);
        ids.insert(std::this_thread::get_id());
      });
    }
    pool.wait();
    EXPECT_EQ(c.tasks, ran.load()) << c.threads;
    EXPECT_LE(ids.size(), static_cast<size_t>(c.threads));
    EXPECT_EQ(0u, ids.count(std::this_thread::get_id()));
  }
}

TEST(DecodePool, ThrowingTaskGoesToHandlerAndPoolStaysUsable) {
  astp::ThreadPool pool(2);
  std::atomic<int> caught{0};
  pool.set_exception_handler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::logic_error&) {
      ++caught;
    }
  });
  pool.push([] { throw std::logic_error("task failed"); });
  pool.wait();
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) pool.push([&] { ++ran; });
  pool.wait();
  EXPECT_EQ(1, caught.load());
  EXPECT_EQ(10, ran.load());
}

TEST(DecodePool, ShrinkAndGrowKeepRunningTasks) {
  astp::ThreadPool pool(4);
  pool.resize(2);
  EXPECT_EQ(2, pool.size());
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) pool.push([&] { ++ran; });
  pool.wait();
  pool.resize(5);
  EXPECT_EQ(5, pool.size());
  for (int i = 0; i < 50; ++i) pool.push([&] { ++ran; });
  pool.wait();
  EXPECT_EQ(100, ran.load());
}

// Every round pushes one task to workers that have just found the queue empty and are about to
// sleep; a push landing in that gap and waking nobody leaves wait() spinning for ever.
TEST(DecodePool, StressNoLostWakeUp) {
  for (int threads : {1, 3}) {
    astp::ThreadPool pool(threads);
    std::atomic<int> ran{0};
    constexpr int kRounds = 5000;
    for (int i = 0; i < kRounds; ++i) {
      pool.push([&] { ++ran; });
      if (i % 3 == 0) pool.push([&] { ++ran; });
      pool.wait();
    }
    EXPECT_EQ(kRounds + (kRounds + 2) / 3, ran.load());
  }
}

// Two threads push and wait at once; each wait returns only when the whole pool is idle.
TEST(DecodePool, ConcurrentCallersBothFinish) {
  astp::ThreadPool pool(3);
  std::atomic<int> ran{0};
  auto caller = [&] {
    for (int i = 0; i < 2000; ++i) {
      pool.push([&] { ++ran; });
      pool.wait();
    }
  };
  std::thread a(caller), b(caller);
  a.join();
  b.join();
  EXPECT_EQ(4000, ran.load());
}

TEST(DecodePool, HapCallbackRunsEveryChunk) {
  std::vector<t_hap_chunk> chunks(37);
  for (auto& c : chunks) c.result = 99;
  hap_pool_decode_callback([](t_hap_chunk* cs, unsigned int i) { cs[i].result = i; }, chunks.data(),
                           static_cast<unsigned int>(chunks.size()), nullptr);
  for (unsigned int i = 0; i < chunks.size(); ++i) EXPECT_EQ(i, chunks[i].result);
}
