/*
 * Turns frames upright, grants the pin its single sample buffer and keeps the frame loop in step
 * with the clock.
 */
#include "camsource_output.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace camsource {

void flip_rows(const uint8_t* bottom_up, uint8_t* top_down, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(top_down + static_cast<size_t>(y) * row, bottom_up + static_cast<size_t>(height - 1 - y) * row, row);
}

HRESULT heap_allocator::set_properties(const t_allocator_properties& request, t_allocator_properties& actual) {
  if (request.buffers < 1 || request.buffer_size < 1) return kInvalidArg;
  if (request.buffer_size > kMaxBuffer) return kOutOfMemory;
  actual = request;
  actual.buffers = 1;
  return kOk;
}

frame_pacer::frame_pacer(int64_t interval_100ns)
    : interval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(std::max<int64_t>(1, interval_100ns) * 100))),
      next_(std::chrono::steady_clock::now() + interval_) {}

// Small delays are caught up: with a 33 ms interval and a deadline at 100, arriving at 120 returns
// at once and sets 133. Arriving at 170 is over an interval late for 133, so the next deadline
// becomes 203.
void frame_pacer::wait() {
  const auto now = std::chrono::steady_clock::now();
  if (now > next_ + interval_) {
    next_ = now + interval_;
    return;
  }
  std::this_thread::sleep_until(next_);
  next_ += interval_;
}

}  // namespace camsource
