#pragma once
// ktv_syncmaster: the clock of a media user (a clip) as the media's producer threads read it.
//
// An FFmpeg decoder thread asks its user, before every step, for the play time, a pending jump and
// the frame it wants (sync_times), and for the gain of every block of sound it hands to the audio
// manager (get_audio_gain). Both run on that producer thread while the GUI thread updates the clip:
// an implementation reads only values that it writes whole (atomics or its own lock) and never
// reaches back into the media.
//
// Producer threads never hold a plain pointer to the user: they hold its sync link. The link calls the
// user under the link's own lock, and end_sync empties it under the same lock, waiting for a call in
// progress, so a user can go while a producer still holds the link. The most derived class ends the
// link first in its destructor (ktv_clip does, for itself): once a destructor has run, the object
// is no longer the one whose answers the link calls. The base destructor ends it as a last resort.

#include <cstdint>
#include <memory>
#include <mutex>

class ktv_syncmaster;

// A producer's way to its user. Any thread.
class ktv_sync_link {
 public:
  explicit ktv_sync_link(ktv_syncmaster* master) : master_(master) {}
  // The user's times; false (nothing written) once the user has gone.
  bool sync_times(double& time_ms, double& seek_ms, double& frame);
  // The user's gain for the sound at the sample position; 0 once the user has gone.
  double get_audio_gain(int64_t sample_position);
  bool alive() const;

 private:
  friend class ktv_syncmaster;
  mutable std::mutex mutex_;  // guards master_ and every call through it
  ktv_syncmaster* master_;
};

class ktv_syncmaster {
 public:
  ktv_syncmaster() : link_(std::make_shared<ktv_sync_link>(this)) {}
  virtual ~ktv_syncmaster() { end_sync(); }
  ktv_syncmaster(const ktv_syncmaster&) = delete;
  ktv_syncmaster& operator=(const ktv_syncmaster&) = delete;

  // The gain of the next block of the user's sound (1 plays it as recorded).
  virtual double get_audio_gain(int64_t sample_position) = 0;
  // The user's play time in ms, a pending jump target in ms or -1 (given once, then cleared), and the
  // frame it shows now (fractional).
  virtual void sync_times(double& time_ms, double& seek_ms, double& frame) = 0;

  // What producers hold (shared with them).
  std::shared_ptr<ktv_sync_link> sync_link() const { return link_; }

 protected:
  // Empties the link: after it returns, no producer call is in progress or will come.
  void end_sync();

 private:
  std::shared_ptr<ktv_sync_link> link_;
};

inline bool ktv_sync_link::sync_times(double& time_ms, double& seek_ms, double& frame) {
  std::lock_guard lock(mutex_);
  if (!master_) return false;
  master_->sync_times(time_ms, seek_ms, frame);
  return true;
}

inline double ktv_sync_link::get_audio_gain(int64_t sample_position) {
  std::lock_guard lock(mutex_);
  return master_ ? master_->get_audio_gain(sample_position) : 0.0;
}

inline bool ktv_sync_link::alive() const {
  std::lock_guard lock(mutex_);
  return master_ != nullptr;
}

inline void ktv_syncmaster::end_sync() {
  std::lock_guard lock(link_->mutex_);
  link_->master_ = nullptr;
}
