#pragma once
// The worker threads of the frame packing and DXT5 compression library.
//
// parallel_for splits one call's work (block rows of a frame, slices of a packed record) over the
// pool's threads and the calling thread, and returns when every task has run. One call uses the pool
// at a time: a caller that finds it busy (the compression thread while the loader unpacks, say) runs
// its tasks on its own thread instead of waiting, so no caller ever waits for another's work.
// An exception from a task is caught on the thread that ran it and rethrown to the caller.
//
// Frames are unpacked one after another on the GUI thread, each call a fraction of a millisecond,
// so the cost of handing a call out counts as much as the work: a call is published through
// atomics, and a worker that has just finished one watches for the next for a short while
// (kSpin) before it goes to sleep on the condition variable. Tasks are taken with one
// compare-and-swap on a ticket that carries the call's number, so a worker that is late for a call
// can never take a task of the next one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

  // While one lives, this thread's calls run all their tasks on the thread itself: for work that is
  // already spread over threads of its own (several frames compressed at once, one per thread),
  // where the pool's helpers would only compete with them for the processors. Results are the same.
  class caller_only {
   public:
    caller_only();
    ~caller_only();
    caller_only(const caller_only&) = delete;
    caller_only& operator=(const caller_only&) = delete;

   private:
    bool before_;
  };

  // Threads that work on one call, the caller included (1: the caller alone).
  unsigned thread_count() const;
  void set_thread_count(unsigned thread_count);

  // How long an idle worker keeps watching for the next call before it sleeps.
  static constexpr std::chrono::microseconds kSpin{200};

 private:
  void start_workers(unsigned helpers);
  void stop_workers();
  // seen: the number of the last call before the worker was started.
  void worker_loop(uint32_t seen);
  // Runs tasks of call number `call` until none is left; true when this thread finished the call's
  // last task.
  bool run_tasks(uint32_t call, const std::function<void(size_t)>* task, size_t count);
  void note_error();

  std::mutex submit_mutex_;           // held by the one caller whose tasks the pool runs
  mutable std::mutex mutex_;          // guards workers_, error_, the sleeping workers' wait and the caller's
  std::condition_variable wake_;      // a call was published, or the workers stop
  std::condition_variable finished_;  // the current call's last task finished
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> sleepers_{0};  // workers waiting on wake_ (changed under mutex_)
  std::exception_ptr error_;

  // The published call. call_ is odd while a caller writes task_ and count_, even afterwards; a
  // worker copies both between two equal even reads of call_.
  std::atomic<uint32_t> call_{0};
  std::atomic<const std::function<void(size_t)>*> task_{nullptr};  // owned by the caller
  std::atomic<size_t> count_{0};
  // The call's number in the high 32 bits, the next task index in the low 32 bits.
  std::atomic<uint64_t> ticket_{0};
  std::atomic<size_t> done_{0};  // tasks of the current call finished
};
