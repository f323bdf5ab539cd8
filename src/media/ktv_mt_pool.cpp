#include "media/ktv_mt_pool.h"

#include "core/ktv_crash.h"

#include <algorithm>
#include <limits>

namespace {

// A short pause in a watching loop: lets the other hardware thread of the core run and, every few
// rounds, any other thread that waits for this core.
inline void relax(unsigned round) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
  if (round % 32 == 31) std::this_thread::yield();
}

// Watches until done () answers true or the spin time has passed; answers done ().
template <class Done>
bool watch(Done done) {
  const auto until = std::chrono::steady_clock::now() + ktv_mt_pool::kSpin;
  for (unsigned round = 0;; ++round) {
    if (done()) return true;
    relax(round);
    if (round % 64 == 63 && std::chrono::steady_clock::now() >= until) return done();
  }
}

thread_local bool caller_only_thread = false;

}  // namespace

ktv_mt_pool::caller_only::caller_only() : before_(caller_only_thread) { caller_only_thread = true; }

ktv_mt_pool::caller_only::~caller_only() { caller_only_thread = before_; }

ktv_mt_pool& ktv_mt_pool::instance() {
  static ktv_mt_pool pool(std::max(1u, std::thread::hardware_concurrency()));
  return pool;
}

ktv_mt_pool::ktv_mt_pool(unsigned thread_count) { start_workers(thread_count > 1 ? thread_count - 1 : 0); }

ktv_mt_pool::~ktv_mt_pool() { stop_workers(); }

unsigned ktv_mt_pool::thread_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(workers_.size()) + 1;
}

void ktv_mt_pool::set_thread_count(unsigned thread_count) {
  std::lock_guard submit(submit_mutex_);  // no call is running while the threads change
  stop_workers();
  start_workers(thread_count > 1 ? thread_count - 1 : 0);
}

void ktv_mt_pool::start_workers(unsigned helpers) {
  std::lock_guard lock(mutex_);
  stopping_ = false;
  // No call runs now (construction, or set_thread_count under submit_mutex_): a call published before
  // a new thread first looks is still one it must work on.
  const uint32_t seen = call_.load();
  for (unsigned i = 0; i < helpers; ++i) workers_.emplace_back([this, seen] { worker_loop(seen); });
}

void ktv_mt_pool::stop_workers() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (auto& t : workers) t.join();
}

void ktv_mt_pool::note_error() {
  std::lock_guard lock(mutex_);
  if (!error_) error_ = std::current_exception();
}

bool ktv_mt_pool::run_tasks(uint32_t call, const std::function<void(size_t)>* task, size_t count) {
  bool last = false;
  uint64_t ticket = ticket_.load();
  for (;;) {
    // A ticket of another call, or none left: this thread is done with the call.
    if (static_cast<uint32_t>(ticket >> 32) != call || static_cast<uint32_t>(ticket) >= count) return last;
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1)) continue;
    try {
      (*task)(static_cast<uint32_t>(ticket));
    } catch (...) {
      note_error();
    }
    last = done_.fetch_add(1) + 1 == count;
    ticket = ticket_.load();
  }
}

void ktv_mt_pool::worker_loop(uint32_t seen) {
  install_se_translator();
  set_thread_name("ktv_mt_pool");
  for (;;) {
    if (!watch([&] { return stopping_.load() || call_.load() != seen; })) {
      std::unique_lock lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, [&] { return stopping_.load() || call_.load() != seen; });
      --sleepers_;
    }
    if (stopping_) return;
    uint32_t call;
    const std::function<void(size_t)>* task;
    size_t count;
    for (unsigned round = 0;; ++round) {
      call = call_.load();
      if (call & 1u) {  // the caller is writing the call
        relax(round);
        continue;
      }
      task = task_.load();
      count = count_.load();
      if (call_.load() == call) break;
    }
    seen = call;
    if (task && run_tasks(call, task, count)) {
      std::lock_guard lock(mutex_);
      finished_.notify_all();
    }
  }
}

void ktv_mt_pool::parallel_for(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  if (caller_only_thread) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::unique_lock submit(submit_mutex_, std::try_to_lock);
  bool helpers = false;
  if (submit.owns_lock()) {
    std::lock_guard lock(mutex_);
    helpers = !workers_.empty() && count > 1 && count < std::numeric_limits<uint32_t>::max();
  }
  if (!helpers) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  // Publish the call: odd while its fields change, then its even number; tasks are taken from the
  // ticket of that number.
  const uint32_t call = call_.load() + 2;
  call_.store(call - 1);
  task_.store(&task);
  count_.store(count);
  done_.store(0);
  ticket_.store(static_cast<uint64_t>(call) << 32);
  call_.store(call);
  // A worker counts itself as sleeping before it looks at call_ under the mutex, so either it saw
  // the new number or it is counted here and woken.
  if (sleepers_.load() > 0) {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }

  run_tasks(call, &task, count);
  // The workers' tasks end shortly after the caller's own; sleep only when one takes long.
  if (!watch([&] { return done_.load() == count; })) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_.load() == count; });
  }
  // Every task index was taken and has finished, so no worker calls the task any more: a late
  // worker's ticket belongs to this call and finds no index left, or to a later call.
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}
