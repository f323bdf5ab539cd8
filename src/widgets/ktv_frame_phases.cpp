/*
 * Times the phases of a frame: begin charges the time since the last call to the phase that was
 * running, and end_frame closes the last phase and folds the frame's sums into the totals and
 * recent means. A mutex guards each public call, so readers on other threads see whole frames in
 * the means.
 */
#include "widgets/ktv_frame_phases.h"

#include <cstring>

namespace {
// Weight of the newest frame in the recent means: about the last 30 frames count.
constexpr double kRecentWeight = 1.0 / 30;
}  // namespace

ktv_frame_phases::t_slot* ktv_frame_phases::slot_of(const char* name) {
  for (size_t i = 0; i < used_; ++i) {
    // The pointer test is the quick path; equal literals from different source files may have
    // different addresses, hence the strcmp.
    if (slots_[i].name == name || std::strcmp(slots_[i].name, name) == 0) return &slots_[i];
  }
  if (used_ == slots_.size()) return nullptr;  // more names than a frame has: the rest go uncounted
  slots_[used_].name = name;
  return &slots_[used_++];
}

void ktv_frame_phases::begin(const char* name, t_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (running_) running_->frame_ms += std::chrono::duration<double, std::milli>(now - started_).count();
  running_ = name ? slot_of(name) : nullptr;
  started_ = now;
}

void ktv_frame_phases::end_frame(t_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  running_->frame_ms += std::chrono::duration<double, std::milli>(now - started_).count();
  running_ = nullptr;
  ++frames_;
  // Covers phases that did not run in this frame too: they add 0 and their recent mean sinks.
  for (size_t i = 0; i < used_; ++i) {
    t_slot& slot = slots_[i];
    slot.total_ms += slot.frame_ms;
    // A recent mean of 10 ms and a frame of 16 ms give 10 + 6 / 30 = 10.2 ms. The first frame is
    // taken whole, so the mean need not climb from 0.
    slot.recent_ms =
        recent_started_ ? slot.recent_ms + kRecentWeight * (slot.frame_ms - slot.recent_ms) : slot.frame_ms;
    slot.frame_ms = 0;
  }
  recent_started_ = true;
}

void ktv_frame_phases::abandon_frame() {
  std::lock_guard lock(mutex_);
  running_ = nullptr;
  for (size_t i = 0; i < used_; ++i) slots_[i].frame_ms = 0;
}

std::vector<ktv_frame_phases::t_phase> ktv_frame_phases::phases() const {
  std::lock_guard lock(mutex_);
  std::vector<t_phase> out;
  out.reserve(used_);
  for (size_t i = 0; i < used_; ++i) {
    const t_slot& slot = slots_[i];
    out.push_back({slot.name, frames_ > 0 ? slot.total_ms / static_cast<double>(frames_) : 0.0, slot.recent_ms});
  }
  return out;
}

int64_t ktv_frame_phases::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

void ktv_frame_phases::clear() {
  std::lock_guard lock(mutex_);
  frames_ = 0;
  // Slots keep their names and order, since running_ may point into them.
  for (size_t i = 0; i < used_; ++i) slots_[i].total_ms = 0;
}

ktv_frame_phases& frame_phases() {
  static ktv_frame_phases phases;
  return phases;
}
