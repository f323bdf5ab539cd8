#pragma once
// The worker threads of the frame packing and DXT5 compression library.
//
// parallel_for splits one call's work (block rows of a frame, slices of a packed record) over the
// pool's threads and the calling thread, and returns when every task has run. One call uses the pool
// at a time: a caller that finds it busy (the compression thread while the loader unpacks, say) runs
// its tasks on its own thread instead of waiting, so no caller ever waits for another's work.
// An exception from a task is caught on the thread that ran it and rethrown to the caller.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ktv_mt_pool {
 public:
  // The library's pool; threads start on first use.
  static ktv_mt_pool& instance();

  explicit ktv_mt_pool(unsigned thread_count);
  ~ktv_mt_pool();
  ktv_mt_pool(const ktv_mt_pool&) = delete;
  ktv_mt_pool& operator=(const ktv_mt_pool&) = delete;

  void parallel_for(size_t count, const std::function<void(size_t)>& task);

  // Threads that work on one call, the caller included (1: the caller alone).
  unsigned thread_count() const;
  void set_thread_count(unsigned thread_count);

 private:
  void start_workers(unsigned helpers);
  void stop_workers();
  void worker_loop();
  void run_tasks();

  std::mutex submit_mutex_;  // held by the one caller whose tasks the pool runs
  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  uint64_t generation_ = 0;                          // +1 per call handed to the workers
  const std::function<void(size_t)>* task_ = nullptr;  // the current call's task, owned by the caller
  size_t count_ = 0;
  std::atomic<size_t> next_ {0};  // next task index to take
  size_t done_ = 0;               // tasks finished
  unsigned active_ = 0;           // workers inside the current call
  std::exception_ptr error_;
};
