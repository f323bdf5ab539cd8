#pragma once
// The conversion worker: one background thread at the lowest priority that, while running is set,
// takes the first Waiting job of the list, marks it Running, converts it and stores its final state.
// It tells the window everything through its sink (queued events), and touches the list only under
// the list's recursive lock, never while converting. Only the converted job's state is written back,
// so jobs added and states chosen meanwhile are kept.

#include "ktvse_conversion.h"
#include "ktvse_job.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The job list the window shows and the worker converts.
struct ktvse_job_list {
  std::recursive_mutex lock;  // guards everything below
  std::vector<t_encoder_job> jobs;
  int current_job = -1;
  std::string last_error;
};

// What the worker tells the window; called on the worker thread.
class ktvse_worker_sink {
 public:
  virtual ~ktvse_worker_sink() = default;
  virtual void progress(const std::string& text) = 0;
  virtual void remaining(const std::string& time_text) = 0;
  virtual void job_error() = 0;
  virtual void jobs_changed() = 0;
  virtual void queue_done() = 0;
};

// Converts one job copy; encoder_convert, or a stand-in in tests.
using t_encoder_converter = std::function<std::string(t_encoder_job& job, ktvse_conversion_host& host)>;

// One pass of the worker: the first Waiting job is marked Running and converted, and its final state
// written back (with last_error on failure). False when no job waits.
bool encoder_convert_next_job(ktvse_job_list& list, ktvse_worker_sink& sink, ktvse_conversion_host& host,
                              const t_encoder_converter& convert);

class ktvse_compressthread : private ktvse_conversion_host {
 public:
  ktvse_compressthread(ktvse_job_list& list, ktvse_worker_sink& sink, t_encoder_converter convert = encoder_convert);
  // Asks the thread to stop and waits for it; a conversion in progress ends as Error.
  ~ktvse_compressthread();
  ktvse_compressthread(const ktvse_compressthread&) = delete;
  ktvse_compressthread& operator=(const ktvse_compressthread&) = delete;

  void start();
  void set_running(bool running) { running_ = running; }
  bool running() const { return running_; }

 private:
  void entry();
  bool should_stop() override;
  void progress(const std::string& text) override { sink_.progress(text); }
  void remaining(const std::string& time_text) override { sink_.remaining(time_text); }

  ktvse_job_list& list_;
  ktvse_worker_sink& sink_;
  t_encoder_converter convert_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};
