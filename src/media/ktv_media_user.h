#pragma once
// The user of a media (a clip) as the media and the effects see it: its clock for the producer
// threads (ktv_syncmaster), its play speed and frame, and the chunks it will want next. The media
// keep their users by weak pointers to this interface, so a media knows nothing of what uses it.

#include "core/ktv_ptr.h"
#include "media/ktv_syncmaster.h"

#include <cstdint>
#include <vector>

class ktv_media_user : public ktv_syncmaster {
 public:
  // The play speed (1 plays forward at the media's own rate).
  virtual double get_speed() const = 0;
  // The frame shown now (fractional).
  virtual float get_current_frame() = 0;
  // Appends the starts of the 50-frame chunks the user will need within its look-ahead (false when it
  // has none to give); count -1 means the configured look-ahead. Called with the media's user lock
  // held, from the frame-cache loader.
  virtual bool prefetch_frames(std::vector<uint32_t>& chunks, int count) = 0;
  // When true, effects read no frames before the current one.
  virtual bool is_flag_8(int) = 0;
  // A user shown at preview size renders its effects at full size only when this is true.
  virtual bool is_full_size() const { return false; }
  // The reference block of the user (the widget's), so that weak pointers to this interface work.
  virtual ktv_ptrbase* media_user_block() = 0;
};

inline ktv_ptrbase* ktv_ptrbase_of(ktv_media_user* user) { return user->media_user_block(); }
