#pragma once
// Media whose frames are held in memory as ktv_cachedmediaframe (picture folders, live capture) and
// the placeholder media.
//
// All pooled media share one pixel-unpack buffer, used as a ring: a draw maps the next free region
// without synchronisation, lets the frame unpack itself straight into it, and uploads from there into
// a texture lent by the pool for this frame (owner tag 1). Each region gets a fence; a later draw
// waits (at most one second) only for a region it is about to overwrite. The buffer holds four
// 4-byte pictures of the largest opened pooled media and is replaced, never resized, when a larger
// one opens. Every user gets its own texture per draw; a frame that cannot be drawn leaves the user
// with the texture it had. The buffer and fences are the GUI thread's; open_media only records the
// size it needs, the next draw makes the buffer.

#include "media/ktv_cached_media.h"

#include <cstdint>
#include <map>

class ktv_pooledmedia : public ktv_cached_media {
 public:
  ktv_pooledmedia();
  // The last pooled media deletes the shared buffer and its fences (GUI thread).
  ~ktv_pooledmedia() override;

  ktv_cachedmediaframe* get_frame(uint32_t index) override;
  bool open_media(int32_t width, int32_t height, uint32_t frame_count, float frame_ms, bool dxt5) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t index) override;

  // Bytes the shared buffer must hold: width x height x 16 of the largest opened pooled media.
  static uint64_t shared_buffer_bytes();
  // Capacity of the buffer made so far (0 before the first draw) and the regions still in flight.
  static uint64_t shared_buffer_capacity();
  static size_t regions_in_flight();

 private:
  std::map<const void*, unsigned int> user_textures_;  // the texture last answered to each user
};

// A numbered picture sequence played as a video from frame-cache chunks.
class ktv_cachedpicturefolder : public ktv_pooledmedia {
 public:
  t_media_type get_type() const override { return MEDIA_TYPE_PICTUREFOLDER; }
  // The sequence's reader (listing the numbered pictures and their times) comes with picture
  // sequences; until then a picture folder opens only through open_media.
  bool openVerifyInit(const std::string& path) override;
  bool is_multi_frame() override { return true; }
};

// The placeholder served for a source that is not available: one frame of 1 x 1 showing
// g_tex_transparent_white.
class ktv_dummymedia : public ktv_cached_media {
 public:
  t_media_type get_type() const override { return MEDIA_TYPE_DUMMY; }
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t index) override;
};
