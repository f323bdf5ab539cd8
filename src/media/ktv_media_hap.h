#pragma once
// HAP movies: frames of GPU texture blocks, decoded ahead of playback on the media's own prefetch
// thread and uploaded on the GUI thread from pixel-unpack buffers, without colour work on the
// processor.
//
// The prefetch thread has a GL context of its own that shares objects with the program's context,
// current on a 1 x 1 pbuffer of its own (the X display is set up for threads at program start).
// Frame slots move: free list -> request queue (GUI thread) -> decoded (prefetch thread) -> free
// list (update_decoder, dropped from the queue, or a frame that could not be read or decoded). Each
// slot owns one buffer object, made once and reused, filled by the prefetch thread and fenced; the
// GUI thread waits on the fence on the GPU before it uploads. "HapM" frames pass through the alpha
// decode (shaders/media/hapqalpha_decode.*) into RGBA on the prefetch thread. The chunks of one
// frame decode in parallel on the decode pool.
//
// The frames decoded ahead follow the sign of the user's (the clip's) speed. Every user has its
// own textures, one per texture slot (the frame offsets of its effects), so each slot shows its
// own frame; a new slot starts as a copy of the slot below it.
//
// Sizes: the stream's width and height are taken only when the first frame's own textures, by
// their section headers, are exactly that large and both sides are within the GPU's texture limit;
// a later frame of another size is not shown.

#include "gl/ktv_gl_object.h"
#include "media/ktv_cached_media.h"

#include <GL/glew.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVPacket;
class ktv_glslproxy;

class ktv_media_hap : public ktv_cached_media {
 public:
  ktv_media_hap();
  ~ktv_media_hap() override;

  t_media_type get_type() const override { return MEDIA_TYPE_HAP; }
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;
  void request_frames(bool add, user_ptr user) override;
  void update_decoder() override;
  void get_speed_range(float& minimum, float& maximum) override;
  void limit_speed(user_ptr user, double& speed) override;
  bool is_user_ready(user_ptr user) override;
  bool is_flag_27() override { return true; }
  bool is_multi_frame() override { return true; }
  std::string get_shader_name() override;
  std::string get_slowmotion_shader_name() override;

  // True when the file holds a HAP video stream the program plays.
  static bool probe(const std::string& file_name);

  const std::string& codec_tag() const { return tag_; }
  // Frames decoded now (GUI thread).
  size_t decoded_count();
  bool is_frame_decoded(uint32_t frame);
  // Frame slots (each with its buffer) made so far, and the textures of a user.
  size_t slot_count() const { return all_slots_.size(); }
  size_t user_texture_count(user_ptr user) const;
  // Whether the prefetch thread runs with a context of its own.
  bool has_worker_context() const { return worker_context_ok_; }

 private:
  struct t_slot {
    uint32_t frame = 0;
    ktv_gl_buffer pbo;  // made and deleted on the GUI thread
    ktv_gl_sync fence;  // placed by the prefetch thread
    bool ready = false;
  };
  using slot_ptr = std::shared_ptr<t_slot>;
  void schedule_prefetch(uint32_t frame, double speed);
  std::vector<uint32_t> window(uint32_t frame, double speed);
  void prefetch_loop();
  bool decode_into(t_slot& slot);
  // Decodes texture index of the packet into the scratch buffer; false unless it decodes to the size
  // of the stream's frames.
  bool decode_texture(const AVPacket* packet, unsigned int index);
  // The user's texture of the slot, made on first use.
  GLuint user_texture(user_ptr user, int32_t slot);
  bool setup_alpha_pass();
  size_t slot_bytes() const;

  AVFormatContext* format_ = nullptr;
  int video_stream_ = -1, audio_stream_ = -1;
  int decode_kind_ = 1;  // 1 single texture, 2 alpha decode
  uint32_t frame_bytes_ = 0;
  std::string tag_;
  std::vector<uint8_t> scratch_;
  std::map<const void*, std::map<int32_t, ktv_gl_texture>> user_textures_;  // GUI thread
  std::set<int32_t> wanted_;                                                // GUI thread
  std::vector<slot_ptr> all_slots_;                                         // GUI thread: every slot made

  std::mutex lock_;  // guards the three below and stop_
  std::condition_variable work_;
  std::deque<slot_ptr> free_, requests_;
  std::map<uint32_t, slot_ptr> decoded_;
  bool stop_ = false;

  std::thread worker_;
  bool worker_context_ok_ = false;
  void* display_ = nullptr;         // Display*
  void* worker_context_ = nullptr;  // GLXContext
  unsigned long pbuffer_ = 0;       // GLXPbuffer
  // The alpha pass's objects: made, used and deleted by the prefetch thread in its own context.
  ktv_gl_texture ycocg_texture_, alpha_texture_, rgba_texture_;
  ktv_gl_framebuffer framebuffer_;
};

// The alpha decode program shared by all "HapM" media (GUI thread; kept until the end).
ktv_glslproxy* hap_alpha_program();
