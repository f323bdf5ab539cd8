#include "media/ktv_pooledmedia.h"

#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_texturepool.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

std::atomic<uint64_t> g_shared_buffer_bytes {0};

// The unpack buffer of all pooled media; uploads run on the GUI thread only.
std::vector<uint8_t>& shared_buffer() {
  static std::vector<uint8_t> buffer;
  return buffer;
}

}  // namespace

ktv_cachedmediaframe* ktv_pooledmedia::get_frame(uint32_t index) {
  std::lock_guard lock(media_lock());
  return ktv_cached_media::get_frame(index);
}

bool ktv_pooledmedia::open_media(int32_t width, int32_t height, uint32_t frame_count, float frame_ms, bool dxt5) {
  std::lock_guard lock(media_lock());
  if (!ktv_cached_media::open_media(width, height, frame_count, frame_ms, dxt5)) return false;
  const uint64_t bytes = static_cast<uint64_t>(bgra_frame_bytes());
  uint64_t current = g_shared_buffer_bytes.load();
  while (bytes > current && !g_shared_buffer_bytes.compare_exchange_weak(current, bytes)) {
  }
  return true;
}

uint64_t ktv_pooledmedia::shared_buffer_bytes() { return g_shared_buffer_bytes.load(); }

void ktv_pooledmedia::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t index) {
  texture = g_tex_black;
  ktv_globalmediacache* cache = g_globalmediacache;
  ktv_cachedmediaframe* frame = cache ? get_frame(index) : nullptr;
  if (!frame) return;
  namespace fmt = ktv_frame_format;
  const uint32_t format = frame->format();
  const int32_t w = width(), h = height();
  if (format == fmt::none || w <= 0 || h <= 0) return;

  // Who owns what: the shared buffer is the GUI thread's; the pool lends the texture for this frame.
  std::vector<uint8_t>& buffer = shared_buffer();
  const bool dxt1 = format == fmt::dxt1;
  const bool dxt5 = format == fmt::dxt5 || format == fmt::dxt5_mt;
  const size_t need = dxt1 || dxt5 ? static_cast<size_t>(gl_compressed_image_size(w, h, 1, dxt1 ? fmt::dxt1 : fmt::dxt5))
                                   : static_cast<size_t>(w) * h * (format == fmt::bgr ? 3 : 4);
  if (buffer.size() < need) buffer.resize(need);
  if (frame->copy_pixels(buffer.data(), need) != need) return;

  const int kind = dxt1 ? 0 : (dxt5 ? 1 : 2);
  const GLenum pool_format = format == fmt::bgr ? GL_RGB : GL_RGBA8;
  const GLuint name = cache->get_pooled_texture(w, h, 1, kind, pool_format);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (kind == 2) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format == fmt::bgr ? GL_BGR : GL_BGRA, GL_UNSIGNED_BYTE, buffer.data());
  } else {
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, dxt1 ? fmt::dxt1 : fmt::dxt5, static_cast<GLsizei>(need),
                              buffer.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  texture = name;
}

bool ktv_cachedpicturefolder::openVerifyInit(const std::string& path) {
  set_file_name(path);
  set_error_text("picture sequences cannot be read in this version");
  return false;
}

bool ktv_dummymedia::openVerifyInit(const std::string& path) {
  set_file_name(path);
  return open_media(1, 1, 1, 40.0f, false);
}

void ktv_dummymedia::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) { texture = g_tex_transparent_white; }
