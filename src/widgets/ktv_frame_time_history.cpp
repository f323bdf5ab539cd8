/*
 * Keeps the clock times of recent frames in one mutex-guarded queue and takes the mean frame rate
 * from its two ends. Recording appends the current clock and trims the queue to a length set by
 * the configured rate. After a clear the rate reads 0 until two more frames are recorded.
 */
#include "widgets/ktv_frame_time_history.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"

#include <atomic>
#include <cmath>
#include <limits>

void ktv_frame_time_history::append(double frame_ms, int64_t max_entries) {
  std::lock_guard lock(mutex_);
  times_.push_back(frame_ms);
  // A lowered frame rate shrinks the history at once rather than one frame at a time.
  while (static_cast<int64_t>(times_.size()) > max_entries && !times_.empty()) times_.pop_front();
}

float ktv_frame_time_history::rate() const {
  std::lock_guard lock(mutex_);
  if (times_.size() < 2) return 0;
  // Times of 1000, 1020 and 1040 ms span 40 ms over two intervals, giving 2 * 1000 / 40 = 50
  // frames per second.
  const float span = static_cast<float>(times_.back() - times_.front());
  if (std::fabs(span) < std::numeric_limits<float>::epsilon()) return 0;
  return static_cast<float>(times_.size() - 1) * 1000.0f / span;
}

void ktv_frame_time_history::clear() {
  std::lock_guard lock(mutex_);
  times_.clear();
}

size_t ktv_frame_time_history::size() const {
  std::lock_guard lock(mutex_);
  return times_.size();
}

ktv_frame_time_history& frame_time_history() {
  static ktv_frame_time_history history;
  return history;
}

namespace {

// "/performance/" "framerate", bound on first use; the store keeps it current.
int32_t bound_frame_rate() {
  // Static because the configuration keeps its address and writes later changes through it.
  static std::atomic<int32_t> rate{30};
  static const bool bound = [] {
    ktv_singleton_ref<ktv_configuration> config;
    config->bind_int("/performance/", "framerate", 30, &rate);
    return true;
  }();
  (void)bound;
  return rate.load();
}

}  // namespace

void frame_time_history_record() {
  // A rate of 30 keeps 60 entries, about two seconds of drawing at that rate.
  frame_time_history().append(g_frame_clock.millis_exact.load(), 2 * static_cast<int64_t>(bound_frame_rate()));
}

float frame_time_history_rate() { return frame_time_history().rate(); }

void frame_time_history_clear() { frame_time_history().clear(); }
