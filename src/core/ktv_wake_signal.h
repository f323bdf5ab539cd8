#pragma once
// A wake-up between threads that holds at most one post (a binary semaphore): posts while one is
// pending are one, a wait takes it. Posting and waiting allocate nothing, so a frame may post.

#include <chrono>
#include <condition_variable>
#include <mutex>

class ktv_wake_signal {
 public:
  void post() {
    {
      std::lock_guard lock(mutex_);
      posted_ = true;
    }
    changed_.notify_one();
  }
  // Takes a pending post; false when there was none.
  bool try_take() {
    std::lock_guard lock(mutex_);
    const bool was = posted_;
    posted_ = false;
    return was;
  }
  // Waits up to ms milliseconds for a post and takes it; false when none came.
  bool wait_for_ms(unsigned long ms) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return posted_; })) return false;
    posted_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool posted_ = false;
};
