#include "core/ktv_thread_keeper.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

namespace ktv {
namespace {

struct t_kept {
  std::thread thread;
  std::function<bool()> ended;
};

class t_keeper {
 public:
  void keep(std::thread thread, std::function<bool()> ended) {
    const std::lock_guard lock(mutex_);
    join_ended();
    kept_.push_back({std::move(thread), std::move(ended)});
  }

  size_t count() {
    const std::lock_guard lock(mutex_);
    join_ended();
    return kept_.size();
  }

  // The program's end: the threads that end within the deadline are joined; one still held in its
  // call then is left to the process's end, which follows at once. Between the looks the keeper
  // sleeps until a kept thread tells its end (or the deadline).
  void join_at_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kThreadKeeperExitWait;
    for (;;) {
      // Read before the look: an end told after it changes the count, so the wait below returns.
      const uint64_t told = ends_told_.load();
      {
        const std::lock_guard lock(mutex_);
        join_ended();
        if (kept_.empty()) return;
      }
      std::unique_lock wake(wake_mutex_);
      if (!ended_told_.wait_until(wake, deadline, [&] { return ends_told_.load() != told; })) break;
    }
    const std::lock_guard lock(mutex_);
    join_ended();
    for (t_kept& kept : kept_) kept.thread.detach();
    kept_.clear();
  }

  // Takes only the wake lock, never while the keeper's own is wanted: a thread may tell its end
  // under the lock its ended test takes, which the keeper takes under its own.
  void tell_ended() {
    {
      const std::lock_guard wake(wake_mutex_);
      ++ends_told_;
    }
    ended_told_.notify_all();
  }

 private:
  void join_ended() {
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (it->ended()) {
        it->thread.join();
        it = kept_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;  // guards kept_
  std::list<t_kept> kept_;
  std::mutex wake_mutex_;  // taken alone, never with another lock of the keeper
  std::condition_variable ended_told_;
  std::atomic<uint64_t> ends_told_{0};  // changed under wake_mutex_
};

// Never destroyed: an owner may still hand a thread over while the process runs its exit handlers.
t_keeper& keeper() {
  static auto* k = new t_keeper;
  return *k;
}

// The join at the program's end. At namespace scope, so made when the library is loaded and gone
// after every function-local static made later (the program's queues, whose destructors may still
// hand threads over).
struct t_exit_join {
  ~t_exit_join() { keeper().join_at_exit(); }
} g_exit_join;

}  // namespace

void keep_thread_until_exit(std::thread thread, std::function<bool()> ended) {
  if (!thread.joinable()) return;
  keeper().keep(std::move(thread), std::move(ended));
}

size_t kept_thread_count() { return keeper().count(); }

void tell_thread_keeper_ended() { keeper().tell_ended(); }

}  // namespace ktv
