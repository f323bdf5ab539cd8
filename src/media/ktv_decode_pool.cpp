/*
 * Runs queued tasks on worker threads and spreads the chunks of a HAP frame over them. A pushed
 * task raises the in-flight count and joins the back of the queue; a worker takes it from the
 * front, runs it and lowers the count, and the worker that brings the count to zero releases
 * whoever waits. Idle workers sleep until a push, a resize or the destructor wakes them. Where the
 * queue mutex and the sleepers' guard are both held, the queue mutex is taken first, and new code
 * has to keep that order.
 */
#include "media/ktv_decode_pool.h"

#include "core/ktv_configuration.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "media/ktv_hap.h"

#include <algorithm>
#include <stdexcept>

static constexpr ktv_logger logger{"HAP decode pool"};

namespace {
constexpr char kResizeError[] = "ThreadPool: Number of threads in resize or alloc must be greater than zero";
}

// A negative count_ is the number of waiters. From 0, a wait makes it -1 and sleeps; the next post
// finds -1, raises it to 0 and leaves one wake-up for the sleeper to consume.
void pool_semaphore::post() {
  std::lock_guard lock(mutex_);
  if (count_++ < 0) {
    ++wakeups_;
    condition_.notify_one();
  }
}

void pool_semaphore::wait() {
  std::unique_lock lock(mutex_);
  if (--count_ < 0) {
    // Tests wakeups_, which only post raises, so a spurious wake-up goes back to sleep.
    condition_.wait(lock, [this] { return wakeups_ > 0; });
    --wakeups_;
  }
}

namespace astp {

ThreadPool::ThreadPool(int32_t thread_count) {
  try {
    resize(thread_count);
  } catch (const std::runtime_error& e) {
    running_ = false;
    throw std::runtime_error(e.what());
  }
}

ThreadPool::~ThreadPool() {
  if (!running_.exchange(false)) return;
  // The stop flag set here outlasts the wake-up: a worker already past its loop test finds it
  // before registering, instead of falling asleep with nobody left to post it, which would hang
  // the joins below.
  wake_sleepers(true);
  // Joined without the lock: a worker still takes it to look for itself in the stop list while a
  // shrink's threads have not all left.
  std::vector<std::thread> threads, retired;
  {
    std::lock_guard lock(threads_mutex_);
    threads.swap(threads_);
    retired.swap(retired_);
  }
  for (auto& t : threads) t.join();
  for (auto& t : retired) t.join();
}

void ThreadPool::resize(int32_t thread_count) {
  if (!running_) return;
  if (thread_count < 1) throw std::runtime_error(kResizeError);
  // The semaphore starts at 1 and admits one resize at a time, so the size read next stays valid
  // for the whole loop. Going from 8 to 5 gives d = 3 and retires the last three threads.
  resize_guard_.wait();
  const int32_t current = thread_count_.load();
  const int32_t d = thread_count > current ? thread_count - current : current - thread_count;
  for (int32_t i = 0; i < d; ++i) {
    std::lock_guard lock(threads_mutex_);
    if (current < thread_count) {
      threads_.emplace_back([this] { worker_loop(); });
      ++thread_count_;
    } else if (!threads_.empty()) {
      ++threads_to_stop_;
      // The id has to be read before the move, since a moved-from std::thread no longer has one.
      // The worker finds itself in the list by this id.
      stop_list_.push_back(threads_.back().get_id());
      retired_.push_back(std::move(threads_.back()));
      threads_.pop_back();
      --thread_count_;
    }
  }
  // A worker picked to stop may be asleep, so all are woken to look at the stop list; the others
  // go back to sleep.
  wake_sleepers(false);
  resize_guard_.post();
}

void ThreadPool::push(std::function<void()> task) {
  // Counted before a worker can see the task; otherwise a quick worker could finish it first and
  // take the count below zero.
  ++in_flight_;
  std::lock_guard lock(queue_mutex_);
  tasks_.push_back(std::move(task));
  if (queue_empty_) wake_sleepers(false);
}

void ThreadPool::wait() {
  if (!running_) return;
  std::unique_lock lock(idle_mutex_);
  // The count covers the whole pool, so this also waits for tasks pushed by other threads.
  idle_.wait(lock, [this] { return in_flight_.load() == 0; });
}

void ThreadPool::set_exception_handler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard lock(exception_mutex_);
  exception_handler_ = std::move(handler);
}

void ThreadPool::wake_sleepers(bool stop) {
  std::lock_guard lock(sleepers_guard_);
  if (stop) stop_sleepers_ = true;
  for (pool_semaphore* s : sleepers_) s->post();
  sleepers_.clear();
}

bool ThreadPool::next_task(std::function<void()>& task) {
  std::lock_guard lock(queue_mutex_);
  if (tasks_.empty()) {
    queue_empty_ = true;
    return false;
  }
  task = std::move(tasks_.front());
  tasks_.pop_front();
  queue_empty_ = false;
  return true;
}

void ThreadPool::worker_loop() {
  install_se_translator();
  set_thread_name("decode_pool");
  pool_semaphore own(0);
  while (running_) {
    if (threads_to_stop_.load() > 0) {
      std::lock_guard lock(threads_mutex_);
      auto it = std::find(stop_list_.begin(), stop_list_.end(), std::this_thread::get_id());
      if (it != stop_list_.end()) {
        stop_list_.erase(it);
        break;
      }
    }
    std::function<void()> task;
    if (next_task(task)) {
      try {
        task();
      } catch (...) {
        std::lock_guard lock(exception_mutex_);
        // The handler runs on the worker with exception_mutex_ held, so it must not call
        // set_exception_handler.
        if (exception_handler_) exception_handler_(std::current_exception());
      }
      if (--in_flight_ == 0) {
        // Under the waiter's mutex: a wait that saw a task in flight is asleep by now, or sees 0.
        std::lock_guard lock(idle_mutex_);
        idle_.notify_all();
      }
      continue;
    }
    // Register as a sleeper only while the queue is seen empty under its mutex: a push waits for
    // that mutex and then finds this worker in the list.
    {
      std::lock_guard queue_lock(queue_mutex_);
      if (!tasks_.empty()) continue;
      queue_empty_ = true;
      std::lock_guard lock(sleepers_guard_);
      if (stop_sleepers_) continue;
      sleepers_.push_back(&own);
    }
    own.wait();
  }
  --threads_to_stop_;
}

}  // namespace astp

astp::ThreadPool* hap_decode_pool() {
  static astp::ThreadPool* pool = []() -> astp::ThreadPool* {
    // hardware_concurrency may answer 0, which gives -1 here; the max below turns that into one
    // worker. Eight processors give 7.
    const int fallback = static_cast<int>(std::thread::hardware_concurrency()) - 1;
    ktv_singleton_ref<ktv_configuration> config;
    const int n = static_cast<int>(config->get_int("/media/hap/", "mt_decode_threadcount", std::max(fallback, 1)));
    if (n < 1) return nullptr;
    return new astp::ThreadPool(n);  // lives until the process ends
  }();
  return pool;
}

void hap_pool_decode_callback(hap_decode_work_function work, t_hap_chunk* chunks, unsigned int count, void*) {
  astp::ThreadPool* pool = nullptr;
  try {
    pool = hap_decode_pool();
  } catch (...) {
    logger.caught("starting it, the chunks are decoded on the calling thread");
  }
  if (!pool || count < 2) {
    for (unsigned int i = 0; i < count; ++i) work(chunks, i);
    return;
  }
  try {
    for (unsigned int i = 0; i < count; ++i) pool->push([work, chunks, i] { work(chunks, i); });
    // The tasks carry only a pointer to the caller's chunks; going back to the caller before this
    // wait ends would leave workers using an array it may already have released.
    pool->wait();
  } catch (...) {
    logger.caught("decoding the chunks of a frame");
  }
}
