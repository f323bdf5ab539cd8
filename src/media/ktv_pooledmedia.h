#pragma once
// Media whose frames are held in memory as ktv_cachedmediaframe (picture folders, live capture) and
// the placeholder media.
//
// ktv_pooledmedia takes the media lock around get_frame and open_media and keeps the size of the
// buffer that all pooled media share for unpacking a frame before upload. loadFrameIntoTexture
// unpacks the frame and uploads it into a texture lent by the pool for this frame (owner tag 1), as
// BGRA, DXT5 or DXT1 data by the frame's format; a frame without data shows g_tex_black.

#include "media/ktv_cached_media.h"

#include <cstdint>

class ktv_pooledmedia : public ktv_cached_media {
 public:
  ktv_cachedmediaframe* get_frame(uint32_t index) override;
  bool open_media(int32_t width, int32_t height, uint32_t frame_count, float frame_ms, bool dxt5) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t index) override;

  // Bytes of the shared unpack buffer: the largest BGRA frame of any opened pooled media.
  static uint64_t shared_buffer_bytes();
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

// The placeholder served for a source that is not available: one frame showing
// g_tex_transparent_white.
class ktv_dummymedia : public ktv_cached_media {
 public:
  t_media_type get_type() const override { return MEDIA_TYPE_DUMMY; }
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t index) override;
};
