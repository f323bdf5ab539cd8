#pragma once
// The decode thread pool: a fixed number of worker threads running queued tasks, with a wait that
// returns when every pushed task has finished. The HAP chunk callback decodes the chunks of one
// frame on it in parallel.
//
// Workers with nothing to do sleep on a semaphore of their own, registered in the sleeper list. A
// worker registers while it still holds the queue mutex under which it found the queue empty, and
// push appends and wakes the sleepers under that same mutex, so a task pushed at any moment reaches
// a worker: no wake-up is lost.
//
// wait sleeps on a condition variable that the worker finishing the last task in flight notifies.
//
// Workers removed by a shrink leave at their next loop start; they are joined by the destructor, so
// no worker outlives the pool.

#include "media/ktv_hap.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A counting semaphore of a mutex and a condition variable.
class pool_semaphore {
 public:
  explicit pool_semaphore(int32_t count = 0) : count_(count) {}
  void post();
  void wait();

 private:
  int32_t count_;
  int32_t wakeups_ = 0;
  std::mutex mutex_;
  std::condition_variable condition_;
};

namespace astp {

class ThreadPool {
 public:
  // Throws std::runtime_error when thread_count is below 1.
  explicit ThreadPool(int32_t thread_count);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Grows or shrinks the pool to thread_count workers; throws std::runtime_error below 1.
  void resize(int32_t thread_count);
  void push(std::function<void()> task);
  // Returns when no task of the pool is in flight (pushed and not finished).
  void wait();
  // Receives the exception of a throwing task (the default drops it).
  void set_exception_handler(std::function<void(std::exception_ptr)> handler);

  int32_t size() const { return thread_count_.load(); }

 private:
  void worker_loop();
  bool next_task(std::function<void()>& task);
  // Posts every registered sleeper (under the sleepers' guard); stop keeps workers from sleeping again.
  void wake_sleepers(bool stop);

  std::mutex queue_mutex_;    // guards tasks_ and queue_empty_
  std::mutex threads_mutex_;  // guards threads_, stop_list_ and retired_
  pool_semaphore resize_guard_{1};
  std::atomic<bool> running_{true};
  std::vector<std::thread> threads_;
  std::vector<std::thread> retired_;  // removed by a shrink, joined at destruction
  std::deque<std::function<void()>> tasks_;
  std::atomic<int32_t> thread_count_{0};
  std::atomic<int32_t> threads_to_stop_{0};
  std::vector<std::thread::id> stop_list_;
  std::atomic<int32_t> in_flight_{0};
  std::mutex idle_mutex_;         // taken by the worker that ends the last task in flight
  std::condition_variable idle_;  // notified under idle_mutex_ when in_flight_ reaches 0
  std::function<void(std::exception_ptr)> exception_handler_;
  std::mutex exception_mutex_;
  std::vector<pool_semaphore*> sleepers_;
  bool stop_sleepers_ = false;
  std::mutex sleepers_guard_;  // guards sleepers_ and stop_sleepers_
  bool queue_empty_ = true;
};

}  // namespace astp

// The process-wide decode pool of the HAP chunk callback, made on first use with
// "/media/hap/" "mt_decode_threadcount" workers (default: processors - 1); null when that is below 1,
// and then chunks are decoded on the calling thread.
astp::ThreadPool* hap_decode_pool();
// The chunk callback of every HAP decode of the program.
void hap_pool_decode_callback(hap_decode_work_function work, t_hap_chunk* chunks, unsigned int count, void* info);
