#pragma once
// The clip as the media core sees it: an object that weak pointers can track, which holds and uses
// media (ktv_cached_media::set_holder, request_frames) and says which frames it will show next.
//
// The full clip (a widget with key in and out, speed, play modes, effects and audio routing) takes
// this place with the clips and preloads; until then media holders are objects of this class.

#include "core/ktv_ptr.h"

#include <cstdint>
#include <vector>

class ktv_clip : public ktv_ptrbase {
 public:
  ktv_clip() = default;
  virtual ~ktv_clip() = default;
  ktv_clip(const ktv_clip&) = delete;
  ktv_clip& operator=(const ktv_clip&) = delete;

  // Appends the frames this clip will need within its look-ahead; count -1 means the configured
  // look-ahead ("/performance/" "video_disk_seconds_loadahead"). Called with the media's user lock
  // held, so it must not reach back into the media cache.
  virtual void prefetch_frames(std::vector<uint32_t>& frames, int count);
};
