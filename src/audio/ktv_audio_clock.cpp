/*
 * Returns fractional milliseconds since the first call, which fixes the starting point and answers
 * about 0.
 */
#include "audio/ktv_audio_clock.h"

#include <chrono>

double ktv_audio_clock_ms() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point start = clock::now();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
  return static_cast<double>(ns) / 1e6;
}
