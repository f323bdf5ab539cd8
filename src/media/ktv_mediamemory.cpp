// The media cache's texture pool operations, memory budget and per-frame work (GUI thread).

#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "media/ktv_media_user.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_heapmanager.h"
#include "core/ktv_log.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_file_watch.h"
#include "media/ktv_memcachefile.h"
#include "media/live/ktv_livecapture.h"

#include <GL/glew.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

namespace {

// Free physical memory in bytes: "MemAvailable" of the kernel, else the free RAM of sysinfo.
double free_physical_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long kib = 0;
  std::string unit;
  // Each entry is read as name, number and unit, so "MemAvailable: 2048 kB" gives 2048 * 1024 =
  // 2097152 bytes. An entry without a unit shifts the reading until a number fails to parse, which
  // ends the loop and leaves the answer to sysinfo.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return static_cast<double>(kib) * 1024.0;
  }
  struct sysinfo info {};
  // freeram is counted in units of mem_unit bytes, so the product is needed to get bytes.
  if (sysinfo(&info) == 0) return static_cast<double>(info.freeram) * info.mem_unit;
  // With 0 the relative scheme gets a limit of 0, which memory_scheme turns into the highest
  // pressure.
  return 0;
}

// Fills level 0 of a texture that already has storage of at least w by h, since glTexSubImage2D
// allocates none. The texture stays bound to GL_TEXTURE_2D on return.
void upload_texels(unsigned int texture, int w, int h, GLenum format, const uint8_t* texels, bool nearest,
                   bool repeat) {
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows are tightly packed: one RGB texel is a row of 3 bytes, which the default alignment of 4
  // would not describe. The default is put back for later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, texels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (nearest) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  if (repeat) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
}

}  // namespace

// Needs a current GL context. The textures carry the tag kept, so the release of frame_temporary
// textures in update() does not reach them.
void ktv_globalmediacache::create_default_textures() {
  const uint8_t black[3] = {0, 0, 0};
  const uint8_t transparent[4] = {0, 0, 0, 0};
  const uint8_t white[4] = {255, 255, 255, 255};
  const uint8_t transparent_white[4] = {255, 255, 255, 0};
  const uint8_t checker[16] = {0x99, 0x99, 0x99, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,
                               0x2E, 0x2E, 0x2E, 0x2E, 0x99, 0x99, 0x99, 0x2E};
  constexpr t_pool_owner kept = t_pool_owner::kept;
  constexpr t_pool_kind plain = t_pool_kind::uncompressed;
  g_tex_black = pool_.get(1, 1, kept, plain, GL_RGB);
  upload_texels(g_tex_black, 1, 1, GL_RGB, black, false, false);
  g_tex_transparent = pool_.get(1, 1, kept, plain, GL_RGBA);
  upload_texels(g_tex_transparent, 1, 1, GL_RGBA, transparent, false, false);
  g_tex_white = pool_.get(1, 1, kept, plain, GL_RGBA);
  upload_texels(g_tex_white, 1, 1, GL_RGBA, white, false, false);
  g_tex_transparent_white = pool_.get(1, 1, kept, plain, GL_RGBA);
  upload_texels(g_tex_transparent_white, 1, 1, GL_RGBA, transparent_white, true, false);
  g_tex_checker = pool_.get(2, 2, kept, plain, GL_RGBA);
  // Nearest filtering keeps the edges between the 2 x 2 texels hard, and repeat wrapping tiles
  // them for texture coordinates beyond 1.
  upload_texels(g_tex_checker, 2, 2, GL_RGBA, checker, true, true);
  for (unsigned int name : {g_tex_black, g_tex_transparent, g_tex_white, g_tex_transparent_white, g_tex_checker}) {
    pool_.protect(name);
  }
  // upload_texels leaves its last texture bound, so the binding is cleared here.
  glBindTexture(GL_TEXTURE_2D, 0);
}

unsigned int ktv_globalmediacache::get_pooled_texture(int32_t width, int32_t height, t_pool_owner owner_tag,
                                                      t_pool_kind kind, uint32_t format) {
  return pool_.get(width, height, owner_tag, kind, format);
}
// The borrower does not release the texture: its frame_temporary tag makes the next update() take
// it back, so the name must not be kept past that. Without a media cache the answer is 0, which is
// no texture.
unsigned int lend_frame_texture(int width, int height) {
  return g_globalmediacache ? g_globalmediacache->get_pooled_texture(width, height, t_pool_owner::frame_temporary,
                                                                     t_pool_kind::uncompressed, GL_RGBA8)
                            : 0;
}
void ktv_globalmediacache::release_pooled_texture(unsigned int& name) { pool_.release(name); }
void ktv_globalmediacache::release_pooled_textures_of(t_pool_owner owner_tag) { pool_.release_tagged(owner_tag); }
void ktv_globalmediacache::trim_pool() { pool_.trim(); }
void ktv_globalmediacache::delete_all_pooled_textures() { pool_.delete_all(); }

// A texture the pool knows is answered from its record, without a GL query. For others the size is
// read by binding the name to target, so target must be the kind the texture was made with.
std::pair<int32_t, int32_t> ktv_globalmediacache::getTexSizeCached(uint32_t target, unsigned int name) {
  t_pooled_texture record;
  if (pool_.record_of(name, record)) return {record.width, record.height};
  KTV_DEBUG("performance warning: get texture size via OpenGL");
  // The query has to bind the texture, so the bindings of both the 2D and the rectangle target are
  // saved first and restored after it, whichever of them target is.
  GLint bound_2d = 0, bound_rect = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_2d);
  glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound_rect);
  glBindTexture(target, name);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_2d));
  glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bound_rect));
  return {w, h};
}

// Fills the texture with the clear colour that is current in GL at the call; the caller sets it.
// The viewport is restored, but framebuffer 0 is bound on return, whatever was bound before.
void ktv_globalmediacache::clear_texture(unsigned int name) {
  if (g_shutting_down) return;
  const auto [w, h] = getTexSizeCached(GL_TEXTURE_2D, name);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, w, h);
  glClear(GL_COLOR_BUFFER_BIT);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  // GL detaches a deleted texture only from the framebuffer bound at that moment, so it is
  // detached here rather than left attached to framebuffer_.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The source must be bound to GL_TEXTURE_2D on entry: the query for compression and the compressed
// read work on the bound texture, not on a name. On return the destination is bound there, and the
// uncompressed path also leaves framebuffer 0 bound.
void ktv_globalmediacache::copy_texture(unsigned int source, unsigned int destination, int32_t x, int32_t y,
                                        int32_t width, int32_t height) {
  GLint compressed = GL_FALSE;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
  if (!compressed) {
    GLint read_buffer = GL_BACK;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    // The read buffer is state of the bound framebuffer object, so it is read after framebuffer_
    // is bound and must be put back before that is unbound.
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindTexture(GL_TEXTURE_2D, destination);
    // This respecifies level 0 of the destination as width by height RGBA, so its earlier size
    // does not matter here; x and y are the corner of the area read from the source.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, x, y, width, height, 0);
    glReadBuffer(static_cast<GLenum>(read_buffer));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  GLint bytes = 0, format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &bytes);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  ktv_gl_buffer buffer;
  // The compressed blocks travel through a buffer object: with one bound, the null pointers below
  // are offsets into it, not client memory. It is first the pack target that receives the blocks,
  // then the unpack source.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.create());
  glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_COPY);
  glGetCompressedTexImage(GL_TEXTURE_2D, 0, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer.get());
  glBindTexture(GL_TEXTURE_2D, destination);
  glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, static_cast<GLenum>(format), bytes, nullptr);
  // If the buffer stayed bound, later uploads such as the one in upload_texels would have their
  // pointers taken as offsets into it.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// Every texture is requested before any is released, so equal requests cannot be served by one
// texture. The closing update() then releases them to the pool, after its trim, ready for reuse.
void ktv_globalmediacache::prewarm_pool(std::vector<t_pool_request> requests) {
  const int tracks = prewarm_track_count();
  if (tracks > 0) {
    int w = 0, h = 0;
    if (ktv_host* host = ktv_get_host()) host->host_render_size(w, h);
    // Adds one texture of the render size per track; without a host, or with an empty render size,
    // none is added.
    for (int i = 0; i < tracks && w > 0 && h > 0; ++i) requests.push_back({w, h, GL_RGBA8, t_pool_kind::uncompressed});
  }
  for (const t_pool_request& r : requests)
    get_pooled_texture(r.width, r.height, t_pool_owner::frame_temporary, r.kind, r.format);
  update();
}

// Pressure runs from 0 to 4, with 2 meaning the limit is reached. For a limit of 512 MiB, 200 MiB
// used gives 0.78 and so 0, 300 MiB gives 1, 512 MiB gives 2, and 1024 MiB or more gives 4.
void ktv_globalmediacache::memory_scheme(int& pressure, double& limit, int64_t& used) {
  if (!free_memory_read_) {
    free_memory_ = free_physical_memory();
    free_memory_read_ = true;
  }
  // The limit is worked out once and kept while it is not 0, so later changes of the configuration
  // have no effect on it. The fixed amount is in MiB; the relative one is a percentage of the free
  // memory read above, so 75 with 8 GiB free gives 6 GiB.
  if (memory_limit_ == 0) {
    ktv_singleton_ref<ktv_configuration> config;
    if (config->get_string("/memory/", "scheme", "fixed") == "fixed") {
      memory_limit_ = config->get_int("/memory/fixed/", "amount", 512) * 1048576.0;
    } else {
      memory_limit_ = config->get_int("/memory/relative/", "amount", 75) * 0.01 * free_memory_;
    }
  }
  used = g_media_memory_total.load() + pool_.bytes();
  limit = memory_limit_;
  const double ratio = limit > 0 ? 2.0 * static_cast<double>(used) / limit : 4.0;
  pressure = static_cast<int>(std::clamp(ratio, 0.0, 4.0));
}

// Does its work at most once a second, however often it is called. The heap is purged at any
// pressure; frames and chunks are only trimmed from pressure 1, which is half the limit.
void ktv_globalmediacache::trim_memory() {
  const int64_t now = frame_clock_millis();
  if (now - trim_stamp_ms_ < 1000) return;
  trim_stamp_ms_ = now;
  {
    ktv_singleton_ref<ktv_heapmanager> heap;
    heap->purge(3000, g_shutting_down ? ktv_heapmanager::t_purge_scope::every_block
                                      : ktv_heapmanager::t_purge_scope::one_block);
  }
  int pressure = 0;
  double limit = 0;
  int64_t used = 0;
  memory_scheme(pressure, limit, used);
  if (pressure == 0) return;
  trim_frame_memory(limit);

  std::lock_guard lock(registry_mutex_);
  std::vector<ktv_cached_media*> in_use;
  for (const auto& [path, media] : registry_) {
    if (!media->plays_from_frame_cache()) continue;
    // A media without users loses all its chunks, even while the total is still below the limit.
    // Media in use are only collected here and pay for a real overshoot below.
    if (media->user_count() == 0) {
      if (has_chunk_records(media.get())) release_chunk_files_of(media.get());
    } else {
      in_use.push_back(media.get());
    }
  }
  // used was read before trim_frame_memory ran. At or below the limit the overshoot is not
  // positive, and the loop ends without touching a media in use.
  double overshoot = static_cast<double>(used) - limit;
  for (ktv_cached_media* media : in_use) {
    if (overshoot <= 0) break;
    if (!has_chunk_records(media)) continue;
    std::vector<uint32_t> wanted;
    media->for_each_user([&](ktv_media_user& clip) { clip.prefetch_frames(wanted, -1); });
    if (wanted.empty()) continue;  // a media whose users need nothing keeps its chunks
    std::set<uint32_t> needed_chunks;
    // Wanted frames are wrapped into the media's range first, then mapped to the first frame of
    // their chunk, which is the key the chunk records use.
    for (uint32_t frame : wanted) needed_chunks.insert(framecache_chunk_start(media->wrap_frame_index(frame)));
    // The records are a copy, so releasing chunks inside the loop is fine. The overshoot is not
    // tested here: once a media is begun, all its unneeded chunks go. With 10 MiB over and three
    // such chunks of 8 MiB, all three are released.
    for (const t_cache_chunk_record& record : chunk_records_of(media)) {
      if (needed_chunks.count(record.first_frame)) continue;
      release_chunk_file(media, record.first_frame);
      overshoot -= static_cast<double>(record.bytes);
    }
  }
}

// The set drops duplicates when several media share a file, and leaves the result sorted.
std::vector<std::string> ktv_globalmediacache::open_media_files() {
  std::set<std::string> files;
  std::lock_guard lock(registry_mutex_);
  for (const auto& [key, media] : registry_) {
    switch (media->get_type()) {
      case MEDIA_TYPE_LIVE:
      case MEDIA_TYPE_TEXT:
      case MEDIA_TYPE_DUMMY:
      case MEDIA_TYPE_UNKNOWN:
        continue;
      default:
        break;
    }
    // A placeholder for a file that was missing at its load has said so then.
    if (media->is_unavailable()) continue;
    const std::string file = media->get_filename();
    // Only absolute paths are listed; empty and relative names are left out.
    if (!file.empty() && file[0] == '/') files.insert(file);
  }
  return {files.begin(), files.end()};
}

// open_media_files takes registry_mutex_ itself, which is why update() calls this after leaving
// its own locked block.
void ktv_globalmediacache::watch_media_files() {
  if (!file_watch_) return;
  for (const std::string& file : file_watch_->poll([this] { return open_media_files(); })) {
    const std::string text = "The file of an open media is gone (renamed, moved or deleted): " + file +
                             "; the media plays on from what is open, but a new load of it will not find it";
    KTV_INFO(text);
    if (ktv_host* host = ktv_get_host()) host->host_show_notice(text);
  }
}

void ktv_globalmediacache::update() {
  int pressure = 0;
  double limit = 0;
  int64_t used = 0;
  memory_scheme(pressure, limit, used);
  // Pressure 2 means that frame memory and pool together have reached the limit.
  if (pressure >= 2) trim_pool();
  release_pooled_textures_of(
      t_pool_owner::frame_temporary);  // after the trim, so this frame's temporaries live to the next
  {
    std::lock_guard lock(registry_mutex_);
    for (const auto& [path, media] : registry_) media->update_decoder();
    destroy_unheld_retired_media();
  }
  watch_media_files();
  // Live sources are not looked for during the first 200 frames.
  if (g_frame_counter.load() <= 200) return;
  for (const std::string& name : livecapture_get_ndi_source_names()) {
    {
      // The lock covers only the list of names and is given up before open_live is called.
      std::lock_guard lock(registry_mutex_);
      if (std::find(live_device_names_.begin(), live_device_names_.end(), name) == live_device_names_.end()) {
        live_device_names_.push_back(name);
      }
    }
    // A source that failed to open is remembered by name, so it is not tried again in every frame.
    if (failed_live_sources_.count(name) || !should_open_live_device(name)) continue;
    if (!open_live(name)) failed_live_sources_.insert(name);
  }
}
