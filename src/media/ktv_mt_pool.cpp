#include "media/ktv_mt_pool.h"

#include <algorithm>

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
  for (unsigned i = 0; i < helpers; ++i) workers_.emplace_back([this] { worker_loop(); });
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

void ktv_mt_pool::run_tasks() {
  const std::function<void(size_t)>* task;
  size_t count;
  {
    std::lock_guard lock(mutex_);
    task = task_;
    count = count_;
  }
  size_t ran = 0;
  for (size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) {
    try {
      (*task)(i);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
    ++ran;
  }
  std::lock_guard lock(mutex_);
  done_ += ran;
  if (done_ >= count_) finished_.notify_all();
}

void ktv_mt_pool::worker_loop() {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (task_ && generation_ != seen); });
    if (stopping_) return;
    seen = generation_;
    ++active_;
    lock.unlock();
    run_tasks();
    lock.lock();
    --active_;
    finished_.notify_all();
  }
}

void ktv_mt_pool::parallel_for(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  std::unique_lock submit(submit_mutex_, std::try_to_lock);
  bool helpers = false;
  if (submit.owns_lock()) {
    std::lock_guard lock(mutex_);
    helpers = !workers_.empty() && count > 1;
  }
  if (!helpers) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    done_ = 0;
    error_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  run_tasks();
  std::exception_ptr error;
  {
    std::unique_lock lock(mutex_);
    // Workers that joined this call must leave it before the task (owned by this caller) goes.
    finished_.wait(lock, [&] { return done_ >= count_ && active_ == 0; });
    task_ = nullptr;
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}
