/*
 * Uploads in-memory frames into pool textures through one unpack buffer that all pooled media
 * share, and draws the placeholder media. A draw maps a frame's format to a texture kind, borrows
 * a texture from the cache's pool, maps a ring region, lets the frame unpack into it, then starts
 * the buffer-to-texture copy and fences the region. The holder count decides when the ring is
 * deleted. Opening media touches no GL: it only raises an atomic byte count, which the next upload
 * reads to size the buffer.
 */
#include "media/ktv_pooledmedia.h"

#include "gl/ktv_gl_object.h"
#include "media/ktv_media_user.h"
#include "media/ktv_media_skin.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_globalmediacache.h"
#include "media/live/ktv_livecapture.h"
#include "media/ktv_texturepool.h"

#include <GL/glew.h>

#include <atomic>
#include <cctype>
#include <vector>

namespace {

// Byte range of one upload, both ends inclusive: 100 bytes at offset 200 are first 200, last 299.
struct t_region {
  ktv_gl_sync fence;
  uint64_t first, last;
};

// The ring of all pooled media (GUI thread only, except the needed size).
struct t_shared_ring {
  ktv_gl_buffer buffer;
  uint64_t capacity = 0;
  uint64_t position = 0;
  std::vector<t_region> in_flight;

  void drop_fences() { in_flight.clear(); }
  void release() {
    drop_fences();
    buffer.reset();
    capacity = 0;
    position = 0;
  }
  // Makes the buffer hold at least needed bytes; bound as the unpack buffer afterwards.
  bool ensure(uint64_t needed) {
    if (buffer && capacity >= needed) {
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer.get());
      return true;
    }
    // Fences and position belong to the old buffer's offsets, so they go with it; a new buffer
    // starts empty at 0.
    release();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer.create());
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(needed), nullptr, GL_STREAM_DRAW);
    capacity = needed;
    return static_cast<bool>(buffer);
  }
  // Maps n bytes at the ring position, waiting only for regions the GPU may still read there.
  void* map(uint64_t n, uint64_t& offset) {
    if (n > capacity) return nullptr;
    // A region never straddles the end: with capacity 100 and position 80, a request for 30 starts
    // at 0 and the last 20 bytes stay unused this round.
    if (position + n > capacity) position = 0;
    for (size_t i = 0; i < in_flight.size();) {
      const t_region& r = in_flight[i];
      // A zero timeout only polls, so this pass also retires finished regions elsewhere in the
      // ring and keeps the list short.
      const GLenum state = glClientWaitSync(r.fence.get(), GL_SYNC_FLUSH_COMMANDS_BIT, 0);
      // Three cases: the old region starts inside the new one, ends inside it, or encloses it. For
      // a new range of 100 to 199, an old 50 to 120 matches by its last byte.
      const bool overlaps = (r.first >= position && r.first < position + n) ||
                            (r.last >= position && r.last < position + n) ||
                            (r.first < position && r.last >= position + n);
      if (state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED || overlaps) {
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) {
          glClientWaitSync(r.fence.get(), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
        }
        in_flight.erase(in_flight.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    // Unsynchronised mapping makes the driver skip its own wait, so the fence loop above must run
    // first.
    void* p = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, static_cast<GLintptr>(position), static_cast<GLsizeiptr>(n),
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    offset = position;
    position += n;
    return p;
  }
};

t_shared_ring& ring() {
  static t_shared_ring& r = *new t_shared_ring;  // kept until the process ends, when GL is gone
  return r;
}
// Atomic because open_media can raise it while the GUI thread reads it for an upload.
std::atomic<uint64_t> g_needed_bytes{0};
std::atomic<int> g_pooled_instances{0};

struct t_upload {
  std::optional<t_pool_kind> kind;  // none: not drawable
  GLenum pixels = 0;                // client format of an uncompressed upload
  GLenum compressed = 0;
};

t_upload upload_of(uint32_t format) {
  namespace fmt = ktv_frame_format;
  switch (format) {
    case fmt::dxt1:
      return {t_pool_kind::dxt1, 0, fmt::dxt1};
    case fmt::dxt5:
    // Both formats upload as plain DXT5 data; likewise the lossless formats below upload as 4-byte
    // BGRA.
    case fmt::dxt5_mt:
      return {t_pool_kind::dxt5, 0, fmt::dxt5};
    case GL_RGB:
    case fmt::bgr:
      return {t_pool_kind::uncompressed, GL_BGR, 0};
    case GL_RGBA:
    case fmt::bgra:
    case fmt::lossless_lzf:
    case fmt::lossless_mt:
      return {t_pool_kind::uncompressed, GL_BGRA, 0};
    default:
      return {};
  }
}

}  // namespace

void pooled_ring_hold(bool hold) {
  if (hold) {
    ++g_pooled_instances;
    return;
  }
  // Only the step from one holder to none goes on; the size record restarts too, so later media
  // size a new buffer by their own needs.
  if (--g_pooled_instances != 0) return;
  g_needed_bytes = 0;
  if (ring().buffer) ring().release();
}

std::pair<std::optional<t_pool_kind>, uint32_t> pooled_texture_kind(uint32_t frame_format) {
  const t_upload up = upload_of(frame_format);
  return {up.kind, up.kind == t_pool_kind::uncompressed && up.pixels == GL_BGR ? GL_RGB : GL_RGBA8};
}

bool pooled_upload_frame(ktv_cachedmediaframe& frame, unsigned int texture, int32_t w, int32_t h) {
  const t_upload up = upload_of(frame.format());
  if (!up.kind || w <= 0 || h <= 0 || texture == 0) return false;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Compressed data keeps whole blocks per row, so the upload covers the whole texture: a region that
  // reaches the texture's edge may end inside a block.
  const uint64_t n = up.kind == t_pool_kind::uncompressed
                         ? static_cast<uint64_t>(w) * h * (up.pixels == GL_BGR ? 3 : 4)
                         : static_cast<uint64_t>(gl_compressed_image_size(w, h, 1, up.compressed));
  t_shared_ring& r = ring();
  // Taking the larger of the two guarantees that this frame fits, even when it needs more than the
  // recorded size.
  if (!r.ensure(std::max(ktv_pooledmedia::shared_buffer_bytes(), n))) return false;
  bool uploaded = false;
  uint64_t offset = 0;
  if (void* mapped = r.map(n, offset)) {
    const size_t copied = frame.copy_pixels(mapped, static_cast<size_t>(n));
    // Unmapping reports false when the buffer's contents were lost while mapped; such data must
    // not reach the texture.
    const bool unmapped = glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
    if (copied == n && unmapped) {
      // With an unpack buffer bound, GL reads the pointer argument as a byte offset into that
      // buffer.
      const auto* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
      // Rows are packed without padding: a BGR row 5 pixels wide is 15 bytes, which the default
      // alignment of 4 would read as 16.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      if (up.kind == t_pool_kind::uncompressed) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, up.pixels, GL_UNSIGNED_BYTE, at);
      } else {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, up.compressed, static_cast<GLsizei>(n), at);
      }
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      uploaded = true;
    }
    // Created after the copy command, so it signals once the GPU has finished reading the region.
    // A skipped upload is fenced as well, since the position has already moved past it.
    ktv_gl_sync fence;
    fence.create();
    r.in_flight.push_back({std::move(fence), offset, offset + n - 1});
    glFlush();
  }
  // Left bound, the buffer would turn client pointers of later texture uploads into offsets.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  return uploaded;
}

ktv_pooledmedia::ktv_pooledmedia() { pooled_ring_hold(true); }

ktv_pooledmedia::~ktv_pooledmedia() { pooled_ring_hold(false); }

ktv_cachedmediaframe* ktv_pooledmedia::get_frame(uint32_t index) {
  std::lock_guard lock(media_lock());
  return ktv_cached_media::get_frame(index);
}

bool ktv_pooledmedia::open_media(int32_t width, int32_t height, uint32_t frame_count, float frame_ms, bool dxt5) {
  std::lock_guard lock(media_lock());
  if (width > 0 && height > 0) {
    // For 1920 x 1080 this is 33,177,600 bytes, room for four BGRA frames of 8,294,400.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 16;
    uint64_t current = g_needed_bytes.load();
    // Raises the maximum without a lock: a failed exchange reloads current, and the loop ends once
    // the stored value is at least bytes, so a smaller media never lowers it.
    while (bytes > current && !g_needed_bytes.compare_exchange_weak(current, bytes)) {
    }
  }
  return ktv_cached_media::open_media(width, height, frame_count, frame_ms, dxt5);
}

uint64_t ktv_pooledmedia::shared_buffer_bytes() { return g_needed_bytes.load(); }
uint64_t ktv_pooledmedia::shared_buffer_capacity() { return ring().capacity; }
size_t ktv_pooledmedia::regions_in_flight() { return ring().in_flight.size(); }

void ktv_pooledmedia::loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t) {
  // The parameter arrives as the frame index and leaves as a GL name, so the index is read before
  // the fallback overwrites it.
  const uint32_t index = texture;
  // A new user gets an entry of 0 here, which selects the black texture below.
  unsigned int& previous = user_textures_[user.raw()];
  texture = previous ? previous : g_tex_black;
  ktv_globalmediacache* cache = g_globalmediacache;
  ktv_cachedmediaframe* frame = cache ? get_frame(index) : nullptr;
  if (!frame) return;
  const auto [kind, pool_format] = pooled_texture_kind(frame->format());
  const int32_t w = width(), h = height();
  if (!kind || w <= 0 || h <= 0) return;
  const GLuint name = cache->get_pooled_texture(w, h, t_pool_owner::frame_temporary, *kind, pool_format);
  if (!name) return;
  // A failed mapping skips the upload, but the texture is still answered.
  pooled_upload_frame(*frame, name, w, h);
  previous = name;
  texture = name;
}

bool ktv_dummymedia::openVerifyInit(const std::string& path) {
  set_file_name(path);
  return open_media_with_rate(1ull | (1ull << 32), 1, 1.0f / 60.0f, true);
}

void ktv_dummymedia::loadFrameIntoTexture(unsigned int& texture, user_ptr, uint32_t) {
  std::string name = get_filename();
  // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ktv_globalmediacache* cache = g_globalmediacache;
  if (name.find("ndi") == std::string::npos || !cache) {
    texture = g_tex_transparent_white;
    return;
  }
  const t_skin_image placeholder = livecapture_ndi_placeholder_image(1);
  if (cache->ndi_placeholder_loaded()) {
    texture = placeholder.texture;
    return;
  }
  // The first draw takes the picture's size; the skin loads it on a thread of its own, so a picture
  // whose size is not known yet (or that is missing) leaves that for a later draw.
  texture = 0;
  if (placeholder.width <= 1 || placeholder.height <= 1) return;
  // The flag lives in the cache, so one media's first draw switches all NDI placeholders to the
  // picture's texture; only this media is reopened at the picture's size.
  cache->set_ndi_placeholder_loaded();
  open_media(placeholder.width, placeholder.height, frame_count(), frame_ms(), get_dxt());
}
