#include "core/ktv_thread_keeper.h"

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
  // call then is left to the process's end, which follows at once.
  void join_at_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kThreadKeeperExitWait;
    std::unique_lock lock(mutex_);
    for (;;) {
      join_ended();
      if (kept_.empty() || std::chrono::steady_clock::now() >= deadline) break;
      // The threads signal nothing of their own to this object: looked at every few milliseconds.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock.lock();
    }
    for (t_kept& kept : kept_) kept.thread.detach();
    kept_.clear();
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

  std::mutex mutex_;
  std::list<t_kept> kept_;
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

}  // namespace ktv
