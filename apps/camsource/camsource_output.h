#pragma once
// Where camsource's samples go: the frame block holds rows from the bottom up, video consumers
// (a v4l2loopback device, ffmpeg's rawvideo input) take them from the top down.

#include "camsource_types.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace camsource {

// Copies width x height pixels of 4 bytes from bottom-up rows to top-down rows (into another buffer).
void flip_rows(const uint8_t* bottom_up, uint8_t* top_down, int width, int height);

// A sample allocator on the heap: it gives what is asked, at most kMaxBuffer bytes a buffer.
class heap_allocator : public t_allocator {
 public:
  static constexpr int32_t kMaxBuffer = 8192 * 8192 * 4;
  HRESULT set_properties(const t_allocator_properties& request, t_allocator_properties& actual) override;
};

// Paces a loop at one pass per interval (100 ns units) by sleeping; a pass that ran late by more
// than one interval starts the schedule anew rather than racing to catch up.
class frame_pacer {
 public:
  explicit frame_pacer(int64_t interval_100ns);
  void wait();

 private:
  std::chrono::steady_clock::duration interval_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace camsource
