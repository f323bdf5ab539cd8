// Stream textures: the two-buffer hand-over from a producer thread to one GL texture, and the ring
// of recent frames' textures.

#include "media/ktv_streamtexture.h"

#include "core/ktv_log.h"

#include <wx/thread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Class-wide: the live-instance count and the GL features, queried when the count goes 0 -> 1.
std::atomic<int> g_live_count{0};
bool g_arb_sync = false;
bool g_map_buffer_range = false;
bool g_direct_state_access = false;
bool g_invalidate_subdata = false;

constexpr GLbitfield kMapAccess = GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT;

std::string format_text(const char* format, int a, int b = 0) {
  char text[160];
  std::snprintf(text, sizeof(text), format, a, b);
  return text;
}

}  // namespace

int ktv_streamtexture::live_count() { return g_live_count.load(); }
bool ktv_streamtexture::has_arb_sync() { return g_arb_sync; }
bool ktv_streamtexture::has_map_buffer_range() { return g_map_buffer_range; }
bool ktv_streamtexture::has_direct_state_access() { return g_direct_state_access; }
bool ktv_streamtexture::has_invalidate_subdata() { return g_invalidate_subdata; }

ktv_streamtexture::ktv_streamtexture() {
  if (g_live_count.fetch_add(1) == 0) {
    g_arb_sync = GLEW_ARB_sync;
    g_map_buffer_range = GLEW_ARB_map_buffer_range;
    g_direct_state_access = GLEW_ARB_direct_state_access;
    g_invalidate_subdata = GLEW_ARB_invalidate_subdata;
  }
}

ktv_streamtexture::~ktv_streamtexture() {
  release_gl_objects();
  if (uploaded_count_ > 0) {
    KTV_DEBUG(format_text("streamtexture stats (discarded/uploaded) : %d/%d", discarded_count_.load(),
                          uploaded_count_.load()));
  }
  g_live_count.fetch_sub(1);
}

namespace {

// A packed planar picture is read byte by byte at texel centres, where a filtered read gives the
// texel itself from four: its textures are read unfiltered while the stream holds them (set as they
// are taken), and go back to the pool filtered, as the pool hands them out.
void set_filtering(GLuint texture, GLint filter) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

}  // namespace

GLuint ktv_streamtexture::take_from_pool() {
  const GLenum format = bytes_per_pixel_ == 4 ? GL_BGRA : GL_BGR;
  const GLuint texture = ktv_streamtexture_get_services().get_pooled_texture(width_, rows_, t_pool_owner::kept,
                                                                             t_pool_kind::uncompressed, format);
  if (planar_420_ && texture) set_filtering(texture, GL_NEAREST);
  return texture;
}

void ktv_streamtexture::give_back(GLuint& texture) {
  ktv_streamtexture_services& services = ktv_streamtexture_get_services();
  services.clear_pooled_texture(texture);
  if (planar_420_ && texture) set_filtering(texture, GL_LINEAR);
  services.release_pooled_texture(texture);
}

void ktv_streamtexture::release_gl_objects() {
  if (texture_) give_back(texture_);
  write_pointer_.exchange(nullptr);
  for (ktv_gl_buffer& pbo : pbos_) {
    if (!pbo) continue;
    GLint mapped = GL_FALSE;
    if (g_direct_state_access) {
      glGetNamedBufferParameteriv(pbo.get(), GL_BUFFER_MAPPED, &mapped);
      if (mapped) glUnmapNamedBuffer(pbo.get());
    } else {
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo.get());
      glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
      if (mapped) glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    pbo.reset();
  }
  upload_source_ = next_write_ = 0;
  upload_fence_.reset();
}

void ktv_streamtexture::init(int width, int height, int flags) {
  release_gl_objects();
  width_ = std::max(0, width);
  planar_420_ = (flags & kFlagPlanar420) ? 1 : 0;
  bytes_per_pixel_ = (flags & kFlagFourBytes) ? 4 : 3;
  // A planar 4:2:0 picture (luma padded to 16 x ((height + 16) >> 4) lines, then both chroma
  // planes) fills exactly width x rows pixels of 4 bytes.
  rows_ = planar_420_ ? ((std::max(0, height) + 16) >> 4) * 6 : std::max(0, height);
  buffer_size_ = bytes_per_pixel_ * width_ * rows_;
  texture_ = take_from_pool();
  ktv_streamtexture_get_services().clear_pooled_texture(texture_);

  for (ktv_gl_buffer& pbo : pbos_) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo.create());
    glBufferData(GL_PIXEL_UNPACK_BUFFER, buffer_size_, nullptr, GL_STREAM_DRAW);
  }
  buffer_index_ = 1;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbos_[buffer_index_].get());
  void* p = g_map_buffer_range ? glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, buffer_size_, kMapAccess)
                               : glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
  write_pointer_.exchange(p);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  do_buffer_flip();  // the first buffer is mapped for the producer now
  discarded_count_ = 0;
}

void ktv_streamtexture::do_buffer_flip() {
  before_flip();
  // The buffer that was mapped for writing becomes the upload source.
  upload_source_ = pbos_[buffer_index_].get();
  buffer_index_ ^= 1;
  next_write_ = pbos_[buffer_index_].get();
  void* p = nullptr;
  GLint mapped = GL_FALSE;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, upload_source_);
  glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
  if (g_map_buffer_range) {
    if (mapped) {
      glFlushMappedBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, buffer_size_);
      glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, next_write_);
    if (g_invalidate_subdata) glInvalidateBufferData(next_write_);
    p = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, buffer_size_, kMapAccess);
  } else {
    if (mapped) glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, next_write_);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, buffer_size_, nullptr, GL_STREAM_DRAW);  // orphan the old storage
    p = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
  }
  write_pointer_.exchange(p);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (p) {
    buffer_free_.post();
  } else {
    KTV_DEBUG("Quality warning: ktv_streamtexture::do_buffer_flip() pbo_mem == 0");
  }
}

bool ktv_streamtexture::upload_picture(const void* data, size_t size, int32_t frame, bool compressed) {
  (void)frame;
  if (!data) return false;
  if (size == 0) size = static_cast<size_t>(buffer_size_);
  void* destination = get_write_buffer();
  if (!destination) {
    ++discarded_count_;
    return false;
  }
  if (compressed) {
    if (!ktv_streamtexture_get_services().decompress(data, size, destination, buffer_size_)) {
      ++discarded_count_;  // the buffer stays mapped for the next picture
      return false;
    }
  } else {
    // Never more than the buffer holds, whatever the producer was handed.
    std::memcpy(destination, data, std::min(size, static_cast<size_t>(buffer_size_)));
  }
  commit_picture();
  return true;
}

void ktv_streamtexture::commit_picture() {
  ++uploaded_count_;
  // Only the buffer this producer was given is handed back. After a dropped picture it was given
  // none, and a buffer the GUI thread mapped meanwhile stays free for the next picture instead of
  // being uploaded unwritten.
  void* given = producer_buffer_;
  producer_buffer_ = nullptr;
  if (given) write_pointer_.compare_exchange_strong(given, nullptr);
  buffer_free_.try_take();
  if (on_written_) on_written_();
}

bool ktv_streamtexture::upload(const void* data, size_t size, int32_t frame, bool compressed) {
  return upload_picture(data, size, frame, compressed);
}

void ktv_streamtexture::commit(int32_t) { commit_picture(); }

void* ktv_streamtexture::get_write_buffer() {
  producer_buffer_ = write_pointer_.load();
  return producer_buffer_;
}

void ktv_streamtexture::before_flip() {}

GLuint ktv_streamtexture::get_pool_texture() { return texture_; }

bool ktv_streamtexture::wait_gpu_fence() {
  if (!g_arb_sync || !upload_fence_ || !wxThread::IsMain()) return true;
  if (glIsSync(upload_fence_.get())) glWaitSync(upload_fence_.get(), 0, GL_TIMEOUT_IGNORED);
  upload_fence_.reset();
  return true;
}

ktv_streamtexture::operator unsigned int() {
  if (width_ == 0 || rows_ == 0) return 0;
  wait_gpu_fence();
  GLuint uploaded = 0;
  if (write_pointer_.load() == nullptr) {  // a picture was committed, or nothing is mapped
    do_buffer_flip();
    // One texture for the upload and the answer: the producer may record a newer frame meanwhile.
    uploaded = get_upload_texture();
    glBindTexture(GL_TEXTURE_2D, uploaded);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, upload_source_);
    if (bytes_per_pixel_ == 4) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, rows_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, rows_, GL_BGR, GL_UNSIGNED_BYTE, nullptr);
    }
    if (g_arb_sync) upload_fence_.create();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  if (uploaded_count_ != 0) return uploaded ? uploaded : get_pool_texture();
  KTV_DEBUG(format_text("Quality warning: ktv_streamtexture GLuint() delivered blacktex (%i)", uploaded_count_.load()));
  return ktv_streamtexture_get_services().black_texture();
}

// ---- ring ----

ktv_ringstreamtexture::ktv_ringstreamtexture()
    : current_texture_(ktv_streamtexture_get_services().transparent_texture()) {}

ktv_ringstreamtexture::~ktv_ringstreamtexture() {
  std::lock_guard gl(gl_lock_);
  ring_depth_ = 0;
  trim();  // releases every ring texture
}

void ktv_ringstreamtexture::init(int width, int height, int flags) {
  {
    std::lock_guard gl(gl_lock_);
    std::lock_guard lock(producer_lock_);
    for (auto& entry : ring_) give_back(entry.second);
    ring_.clear();
    current_texture_ = ktv_streamtexture_get_services().transparent_texture();
  }
  ktv_streamtexture::init(width, height, flags);
}

bool ktv_ringstreamtexture::upload(const void* data, size_t size, int32_t frame, bool compressed) {
  std::lock_guard lock(producer_lock_);
  last_frame_ = frame;
  const bool written = upload_picture(data, size, frame, compressed);
  if (written) written_frame_ = frame;
  return written;
}

void ktv_ringstreamtexture::commit(int32_t frame) {
  std::lock_guard lock(producer_lock_);
  last_frame_ = frame;
  // Only a commit of a written buffer changes which frame that buffer holds.
  if (producer_buffer_) written_frame_ = frame;
  commit_picture();
}

GLuint ktv_ringstreamtexture::get_pool_texture() { return ring_texture(true); }

GLuint ktv_ringstreamtexture::get_upload_texture() { return ring_texture(false); }

GLuint ktv_ringstreamtexture::ring_texture(bool filled) {
  std::lock_guard gl(gl_lock_);
  std::lock_guard lock(producer_lock_);
  // The frame of the picture being uploaded: the producer may have committed a newer one into the
  // buffer mapped by this flip already.
  const int32_t frame = upload_frame_;
  auto it = ring_.find(frame);
  if (it == ring_.end()) {
    // Each committed frame lands in a texture of its own; asked for outside an upload, it starts as
    // the picture shown last.
    const GLuint texture = take_from_pool();
    it = ring_.emplace(frame, texture).first;
    if (filled) {
      ktv_streamtexture_services& services = ktv_streamtexture_get_services();
      services.clear_pooled_texture(texture);
      services.copy_texture(current_texture_, texture, 0, 0, width_, rows_);
    }
  }
  return it->second;
}

void ktv_ringstreamtexture::before_flip() {
  {
    // The buffer that becomes the upload source holds the last written picture; the producer
    // cannot write again until this flip maps the other buffer.
    std::lock_guard lock(producer_lock_);
    upload_frame_ = written_frame_;
  }
  trim();
}

void ktv_ringstreamtexture::trim() {
  ktv_streamtexture_services& services = ktv_streamtexture_get_services();
  for (;;) {
    std::lock_guard lock(producer_lock_);
    if (ring_.size() <= ring_depth_) return;
    // Evict the end of the ring farther from the frame being committed (a tie evicts the largest).
    const int64_t frame = last_frame_;
    const int64_t smallest = ring_.begin()->first;
    const int64_t largest = ring_.rbegin()->first;
    auto victim = std::abs(largest - frame) < std::abs(frame - smallest) ? ring_.begin() : std::prev(ring_.end());
    // The texture handed out last may still be drawn, and the next frame's texture starts as a
    // copy of it: the other end goes instead.
    if (victim->second == current_texture_ && ring_depth_ > 0) {
      victim = victim == ring_.begin() ? std::prev(ring_.end()) : ring_.begin();
    }
    GLuint texture = victim->second;
    ring_.erase(victim);
    if (texture == current_texture_) current_texture_ = services.transparent_texture();
    give_back(texture);
  }
}

GLuint ktv_ringstreamtexture::get_texture_for_frame(int32_t frame, int depth) {
  std::lock_guard gl(gl_lock_);
  ring_depth_ = std::max<uint32_t>(ring_depth_, static_cast<uint32_t>(std::abs(depth)) + 1);
  if (ring_depth_ == 1) {
    current_texture_ = static_cast<unsigned int>(*this);  // the newest frame, or black before the first
    return current_texture_;
  }
  (void)static_cast<unsigned int>(*this);
  std::lock_guard lock(producer_lock_);
  auto it = ring_.find(frame);
  if (it != ring_.end()) current_texture_ = it->second;
  return current_texture_;
}

std::vector<int32_t> ktv_ringstreamtexture::get_ring_frames() {
  std::lock_guard lock(producer_lock_);
  std::vector<int32_t> frames;
  for (const auto& entry : ring_) frames.push_back(entry.first);
  return frames;
}
