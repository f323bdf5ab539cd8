#pragma once
// Stream textures: pictures from one producer thread (a decoder, a capture callback, a page
// renderer) into one GL texture that the GUI thread draws.
//
// The producer never calls OpenGL. The GUI thread keeps one of two pixel-unpack buffers mapped for
// it; the producer writes one picture there and commits. When the GUI thread next asks for the
// texture, it flips the buffers (the written one becomes the upload source, the other is mapped for
// the next picture) and issues one buffer-to-texture upload. A producer that finds no mapped buffer
// drops its picture and counts it as discarded; it never waits for the GUI thread.
//
// Hand-over: the producer owns the mapped memory from the moment get_write_buffer returns a
// non-null pointer until its commit exchanges that pointer with null; the GUI thread flips only
// while the pointer is null, and owns both buffers otherwise. A commit after a dropped picture
// (no buffer was given) only counts.
//
// ktv_ringstreamtexture keeps the textures of recent frames keyed by frame number, so a user can ask
// again for a frame uploaded a few GUI frames earlier. Every user creates the ring variant.
//
// GUI thread (with the GL context current): construction, init, the texture queries, destruction.
// Producer thread: upload, get_write_buffer, commit. Exactly one producer per stream texture.

#include "core/ktv_wake_signal.h"
#include "gl/ktv_gl_object.h"
#include "media/ktv_texturepool.h"

#include <GL/glew.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// What stream textures need of the media cache (pooled textures, the shared placeholder textures)
// and of the frame unpacker. A built-in stand-in serves until the program installs its own: it
// creates and deletes plain GL textures and has no unpacker.
class ktv_streamtexture_services {
 public:
  virtual ~ktv_streamtexture_services() = default;
  // A texture of width x height of the kind; owner tag as the pool keeps it.
  virtual GLuint get_pooled_texture(int width, int height, t_pool_owner owner_tag, t_pool_kind kind,
                                    GLenum pixel_format) = 0;
  // Gives a texture back and sets the name to 0; placeholder textures are left alone.
  virtual void release_pooled_texture(GLuint& texture) = 0;
  virtual void clear_pooled_texture(GLuint texture) = 0;
  virtual void copy_texture(GLuint source, GLuint destination, int x, int y, int width, int height) = 0;
  virtual GLuint black_texture() = 0;        // 1 x 1 black
  virtual GLuint transparent_texture() = 0;  // 1 x 1, all four bytes 0
  // Unpacks one packed picture into destination, which has room bytes; false when it cannot.
  virtual bool decompress(const void* data, size_t size, void* destination, size_t room) = 0;
};

// GUI thread. Null restores the built-in stand-in. The services outlive every stream texture.
void ktv_streamtexture_set_services(ktv_streamtexture_services* services);
ktv_streamtexture_services& ktv_streamtexture_get_services();
class ktv_globalmediacache;
// The media cache's services (its pool, placeholders and frame unpacker); the cache installs them.
std::unique_ptr<ktv_streamtexture_services> ktv_make_mediacache_stream_services(ktv_globalmediacache& cache);

class ktv_streamtexture {
 public:
  // Flags of init.
  static constexpr int kFlagFourBytes = 1;  // GL_BGRA pixels, else GL_BGR
  static constexpr int kFlagPlanar420 = 2;  // planar 4:2:0 pictures packed into 4-byte pixels

  ktv_streamtexture();
  virtual ~ktv_streamtexture();
  ktv_streamtexture(const ktv_streamtexture&) = delete;
  ktv_streamtexture& operator=(const ktv_streamtexture&) = delete;

  // GUI thread. A user without a picture size calls init(1, 1, flags). May be called again.
  virtual void init(int width, int height, int flags);
  // Producer: copies one picture (size 0: a whole buffer; compressed: unpacks a packed picture)
  // and commits it. False when the picture was dropped.
  virtual bool upload(const void* data, size_t size, int32_t frame, bool compressed);
  // Producer: after writing one picture into the write buffer, or to count a dropped one.
  virtual void commit(int32_t frame);
  // Producer: where to write one picture of get_buffer_size bytes; null when no buffer is mapped.
  virtual void* get_write_buffer();
  // GUI thread: the texture to draw, after uploading a committed picture.
  virtual operator unsigned int();
  // The texture without any flip.
  virtual GLuint get_pool_texture();
  // The texture a flip uploads the committed picture into, which replaces all of it.
  virtual GLuint get_upload_texture() { return get_pool_texture(); }
  // Run at the start of each flip.
  virtual void before_flip();
  // Makes the GPU wait for the last upload (GUI thread only). Always true.
  virtual bool wait_gpu_fence();

  // Run on the producer thread right after each commit. Set before the producer starts.
  void set_on_written(std::function<void()> callback) { on_written_ = std::move(callback); }

  int get_width() const { return width_; }
  int get_rows() const { return rows_; }
  int get_bytes_per_pixel() const { return bytes_per_pixel_; }
  int get_buffer_size() const { return buffer_size_; }
  bool is_planar_420() const { return planar_420_ != 0; }
  int get_uploaded_count() const { return uploaded_count_.load(); }
  int get_discarded_count() const { return discarded_count_.load(); }

  // Stream textures alive in the program, and the GL features found when the first one was made.
  static int live_count();
  static bool has_arb_sync();
  static bool has_map_buffer_range();
  static bool has_direct_state_access();
  static bool has_invalidate_subdata();

 protected:
  // Copies or unpacks one picture into the write buffer and commits it; the ring variant runs it
  // under its producer lock.
  bool upload_picture(const void* data, size_t size, int32_t frame, bool compressed);
  void commit_picture();
  void do_buffer_flip();
  void release_gl_objects();
  // A texture of this stream's size and format from the pool, and back to it (cleared, filtered
  // again; the name is zeroed).
  GLuint take_from_pool();
  void give_back(GLuint& texture);

  GLuint upload_source_ = 0;
  GLuint next_write_ = 0;
  std::atomic<void*> write_pointer_{nullptr};
  void* producer_buffer_ = nullptr;  // producer thread: the buffer get_write_buffer gave it
  ktv_wake_signal buffer_free_;
  uint8_t buffer_index_ = 1;
  ktv_gl_sync upload_fence_;
  std::function<void()> on_written_;
  uint8_t planar_420_ = 0;
  int32_t bytes_per_pixel_ = 4;
  int32_t width_ = 0;
  int32_t rows_ = 0;
  int32_t buffer_size_ = 0;
  std::atomic<int32_t> uploaded_count_{0};
  std::atomic<int32_t> discarded_count_{0};
  GLuint texture_ = 0;
  ktv_gl_buffer pbos_[2];
};

class ktv_ringstreamtexture : public ktv_streamtexture {
 public:
  ktv_ringstreamtexture();
  ~ktv_ringstreamtexture() override;

  // A new init also gives the ring's textures (of the old size) back to the pool.
  void init(int width, int height, int flags) override;
  bool upload(const void* data, size_t size, int32_t frame, bool compressed) override;
  void commit(int32_t frame) override;
  GLuint get_pool_texture() override;
  // The texture of the frame being uploaded; a new one is not filled first (the upload covers it).
  GLuint get_upload_texture() override;
  void before_flip() override;

  // GUI thread: the texture of frame, keeping at least |depth| + 1 frames in the ring; when the
  // ring no longer holds frame, the texture handed out last.
  GLuint get_texture_for_frame(int32_t frame, int depth);

  uint32_t get_ring_depth() const { return ring_depth_; }
  // The frame numbers the ring holds, in order (diagnostics and tests).
  std::vector<int32_t> get_ring_frames();

 private:
  void trim();
  // The ring's texture of the frame being uploaded; a new one starts as the picture shown last when
  // filled, else as the pool hands it out.
  GLuint ring_texture(bool filled);

  std::map<int32_t, GLuint> ring_;  // frame number -> pool texture; guarded by producer_lock_
  GLuint current_texture_ = 0;
  // Lock order: gl_lock_ before producer_lock_. Both recursive.
  std::recursive_mutex gl_lock_;        // guards current_texture_ and ring_depth_ (texture queries)
  std::atomic<int32_t> last_frame_{0};  // written under producer_lock_
  // The frame of the picture in the buffer last committed with a picture in it, and the frame of
  // the buffer being uploaded (taken at the flip, so that a commit after the flip files its picture
  // under its own number, not the one being uploaded). Both under producer_lock_.
  int32_t written_frame_ = 0;
  int32_t upload_frame_ = 0;
  std::recursive_mutex producer_lock_;  // guards ring_ and makes upload and commit atomic
  uint32_t ring_depth_ = 1;
};
