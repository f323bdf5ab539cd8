/*
 * Gives cue items their clock from one installable source held in a function-local static; each
 * part left empty falls back by itself, to the system clock or to speed 1.
 */
#include "playlist/ktv_timewarp.h"

#include <chrono>
#include <cmath>

namespace {

t_timewarp_source& source() {
  static t_timewarp_source s;
  return s;
}

}  // namespace

void timewarp_set_source(t_timewarp_source s) { source() = std::move(s); }

int64_t timewarp_get_now() {
  int64_t ms = 0;
  if (source().now_ms) {
    ms = source().now_ms();
  } else {
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
             .count();
  }
  // Whole seconds, rounded towards the past also before 1970.
  return ms - ((ms % 1000) + 1000) % 1000;
}

double timewarp_get_speed() {
  if (!source().speed) return 1.0;
  const double s = source().speed();
  // NaN and infinity also answer 1.
  return std::isfinite(s) && s > 0 ? s : 1.0;
}
