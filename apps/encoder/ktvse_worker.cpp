#include "ktvse_worker.h"

#include "core/ktv_crash.h"
#include "platform/process_priority.h"

#include <chrono>

bool encoder_convert_next_job(ktvse_job_list& list, ktvse_worker_sink& sink, ktvse_conversion_host& host,
                              const t_encoder_converter& convert) {
  t_encoder_job job;
  size_t k = 0;
  {
    std::lock_guard lock(list.lock);
    while (k < list.jobs.size() && list.jobs[k].state != JOB_WAITING) ++k;
    if (k == list.jobs.size()) return false;
    list.jobs[k].state = JOB_RUNNING;
    list.current_job = static_cast<int>(k);
    job = list.jobs[k];
  }
  sink.jobs_changed();
  const std::string result = convert(job, host);
  if (result != kEncoderNoError) {
    {
      std::lock_guard lock(list.lock);
      list.last_error = result;
    }
    sink.job_error();
  }
  {
    // Jobs are only ever appended, so the converted job is still at k.
    std::lock_guard lock(list.lock);
    if (k < list.jobs.size()) list.jobs[k].state = job.state;
  }
  sink.jobs_changed();
  return true;
}

ktvse_compressthread::ktvse_compressthread(ktvse_job_list& list, ktvse_worker_sink& sink, t_encoder_converter convert)
    : list_(list), sink_(sink), convert_(std::move(convert)) {}

ktvse_compressthread::~ktvse_compressthread() {
  {
    std::lock_guard lock(wake_mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ktvse_compressthread::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { entry(); });
}

bool ktvse_compressthread::should_stop() { return stop_ || !running_; }

void ktvse_compressthread::entry() {
  install_se_translator();
  set_thread_name("ktvse_convert");
  // The toolkit's thread priorities do nothing for normal threads on Linux: the thread lowers its
  // own nice value, so the window stays responsive while frames are compressed.
  ktv::platform::lower_current_thread_priority(0);
  while (!stop_) {
    {
      std::unique_lock lock(wake_mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_.load(); });
    }
    if (stop_) break;
    if (!running_) continue;
    if (!encoder_convert_next_job(list_, sink_, *this, convert_)) sink_.queue_done();
  }
}
