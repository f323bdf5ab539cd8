// The media cache's worker thread: queued work is taken when the thread is woken, not after its
// pass interval (an hour here, so a thread that waits it out never gets to the work in the test's
// time); a pass that polls still comes back after its interval without a wake.

#include "media/ktv_media_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Generous: the waits below end at once when the thread does its part.
constexpr auto kDeadline = 60s;

// Takes one queued item a pass; answers `when_empty` when nothing is queued and `after_item` after
// an item. With `watch_flag` a pass also takes the flag as an item, a state that tells nobody.
class counting_worker : public ktv_media_worker {
 public:
  counting_worker(std::chrono::milliseconds interval, t_pass when_empty, t_pass after_item)
      : ktv_media_worker("test worker", 50, interval), when_empty_(when_empty), after_item_(after_item) {}
  ~counting_worker() override { stop(); }

  void queue(int items) {
    std::lock_guard lock(mutex_);
    queued_ += items;
  }
  void raise_flag() {
    std::lock_guard lock(mutex_);
    flag_ = true;
  }
  // Waits until done items were taken or the deadline passed; the items taken.
  int wait_done(int done) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDeadline, [&] { return done_ >= done; });
    return done_;
  }

 protected:
  t_pass run_pass() override {
    std::lock_guard lock(mutex_);
    if (flag_) {
      flag_ = false;
      ++queued_;
    }
    if (queued_ == 0) return when_empty_;
    --queued_;
    ++done_;
    changed_.notify_all();
    return after_item_;
  }

 private:
  const t_pass when_empty_, after_item_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int queued_ = 0, done_ = 0;
  bool flag_ = false;
};

using t_pass = ktv_media_worker::t_pass;

TEST(MediaWorker, TakesQueuedWorkWhenWokenWithoutWaitingOutItsInterval) {
  struct t_case {
    const char* name;
    t_pass when_empty, after_item;
    int items;  // queued with one wake
  };
  for (const t_case& c : {t_case{"asleep while idle, one item", t_pass::idle, t_pass::idle, 1},
                          t_case{"polling, one item", t_pass::poll, t_pass::poll, 1},
                          t_case{"asleep while idle, work left after each item", t_pass::idle, t_pass::more, 3}}) {
    SCOPED_TRACE(c.name);
    counting_worker worker(1h, c.when_empty, c.after_item);
    worker.start();
    // Queued while the thread waits (or before its first pass: then that pass takes it).
    worker.queue(c.items);
    worker.wake();
    EXPECT_EQ(worker.wait_done(c.items), c.items);
    worker.queue(1);
    worker.wake();
    EXPECT_EQ(worker.wait_done(c.items + 1), c.items + 1) << "a second wake";
  }
}

TEST(MediaWorker, PollingPassComesBackAfterItsIntervalWithoutAWake) {
  counting_worker worker(10ms, t_pass::poll, t_pass::poll);
  worker.start();
  worker.raise_flag();
  EXPECT_EQ(worker.wait_done(1), 1);
  worker.pause_and_wait();
  EXPECT_TRUE(worker.is_paused());
  worker.raise_flag();
  worker.resume();
  EXPECT_EQ(worker.wait_done(2), 2) << "after a resume";
}

}  // namespace
