#pragma once
// Media whose frames are held in memory as ktv_cachedmediaframe (picture folders, live capture) and
// the placeholder media.
//
// All pooled media share one pixel-unpack buffer, used as a ring: a draw maps the next free region
// without synchronisation, lets the frame unpack itself straight into it, and uploads from there
// into a texture lent by the pool for this frame (t_pool_owner::frame_temporary). Each region gets
// a fence; a later draw waits (at most one second) only for a region it is about to overwrite. The
// buffer holds four 4-byte pictures of the largest opened pooled media and is replaced, never
// resized, when a larger one opens. Every user gets its own texture per draw; a frame that cannot
// be drawn leaves the user with the texture it had. The buffer and fences are the GUI thread's;
// open_media only records the size it needs, the next draw makes the buffer.

#include "media/ktv_cached_media.h"
#include "media/ktv_picture_sequence.h"
#include "media/ktv_texturepool.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ktv_pooledmedia : public ktv_cached_media {
 public:
  ktv_pooledmedia();
  // The last pooled media deletes the shared buffer and its fences (GUI thread).
  ~ktv_pooledmedia() override;

  ktv_cachedmediaframe* get_frame(uint32_t index) override;
  bool open_media(int32_t width, int32_t height, uint32_t frame_count, float frame_ms, bool dxt5) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;

  // Bytes the shared buffer must hold: width x height x 16 of the largest opened pooled media.
  static uint64_t shared_buffer_bytes();
  // Capacity of the buffer made so far (0 before the first draw) and the regions still in flight.
  static uint64_t shared_buffer_capacity();
  static size_t regions_in_flight();

 private:
  std::map<const void*, unsigned int> user_textures_;  // the texture last answered to each user
};

// The shared unpack ring for other media that upload cached frames into textures of their own:
// hold(true) while such a media lives, hold(false) when it goes (the last holder, pooled media
// included, deletes the ring).
void pooled_ring_hold(bool hold);
// The texture pool kind and pixel format that a frame of the format is uploaded into; no kind for a
// format that cannot be drawn.
std::pair<std::optional<t_pool_kind>, uint32_t> pooled_texture_kind(uint32_t frame_format);
// Unpacks the frame through the shared ring into the texture (width x height, of the frame's kind);
// false when nothing was uploaded. GUI thread.
bool pooled_upload_frame(ktv_cachedmediaframe& frame, unsigned int texture, int32_t width, int32_t height);

// A numbered picture sequence (img0001.png, img0002.png ...) played as a video: frame i shows the
// i-th file in path order. Frames come from frame-cache chunks that the compression thread builds
// from the pictures, or from the picture file itself when a frame holds no data yet. Each chunk of
// 50 frames keeps the newest modification time of its pictures; an older chunk file is stale.
class ktv_cachedpicturefolder : public ktv_pooledmedia {
 public:
  t_media_type get_type() const override { return MEDIA_TYPE_PICTUREFOLDER; }
  bool openVerifyInit(const std::string& path) override;
  // Fills frame i from picture i when it holds no data yet (GUI and compression threads).
  void prepare_frame(uint32_t index) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;
  bool is_multi_frame() override { return true; }
  int64_t get_frame_timestamp(uint32_t index) override;

  const std::vector<std::string>& files() const { return files_; }

 private:
  std::vector<std::string> files_;
  std::map<int32_t, int64_t> chunk_times_;  // chunk start -> newest picture time (ms since 1970)
};

// Whether a picture file opens as a picture folder (asks the operator once per folder on the GUI
// thread and remembers the answer in the folder's media file settings).
bool is_image_sequence(const std::string& file);
// Frame duration of a "/compression/" "framespersecond" index; 0 for an unknown index.
float picturefolder_frame_ms(int index);

// Missing media: a file that is not there or a device that is not connected gets this placeholder,
// registered under the path as the show stored it, so the preload keeps its place and a save writes
// the same path back; the notice (ME009 file, ME030 device) comes once, and a clip asks the media
// cache every frame whether the real media is there again (replacement_for).
//
// The placeholder served for a source that is not available: one frame of 1 x 1 showing
// g_tex_transparent_white, or, for a name that mentions NDI (any letter case), the skin's NDI
// placeholder picture. The first such media drawn in a run takes the picture's size and answers 0
// for that draw; from then on every such media answers the picture's texture.
class ktv_dummymedia : public ktv_cached_media {
 public:
  t_media_type get_type() const override { return MEDIA_TYPE_DUMMY; }
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;
};
