/*
 * Loads one chunk file of packed frames for a media and supplies what writing a chunk needs from
 * the media, its path and its header. A load claims the read lock for the path, checks the file's
 * age and size, opens it, decodes the header, walks the frame records and hands the chunk to
 * bind_chunk_file. A step that fails ends the load with a t_chunk_read value, which ktv_readcache
 * turns into a rebuild request, a failure mark on the media, or neither.
 */
#include "media/ktv_framecache_file.h"

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_compressthread.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_media_types.h"
#include "media/ktv_memcachefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace {

// Marks the path as the one the reader works on, unless either lock names it; clears it on leaving.
class read_lock_scope {
 public:
  explicit read_lock_scope(const std::string& path) : held_(claim_cache_read_lock(path)) {}
  ~read_lock_scope() {
    // After a failed claim the read-lock name may be another reader's, and clearing it would let a
    // second reader into that chunk.
    if (held_) release_cache_read_lock();
  }
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace

std::string cachefile_base_name(const ktv_cached_media& media) { return media.cache_folder(); }

void cachefile_set_chunk_name(std::string& name, const ktv_cached_media& media, uint32_t frame) {
  name = framecache_chunk_name(cachefile_base_name(media), frame);
}

std::string cachefile_chunk_path(const ktv_cached_media& media, uint32_t frame) {
  std::string name;
  cachefile_set_chunk_name(name, media, frame);
  return name;
}

t_cachefile_header cachefile_header_for(const ktv_cached_media& media, uint32_t frame, int32_t version) {
  t_cachefile_header h;
  h.version = version;
  h.created = cachefile_local_seconds_now();
  // The last chunk can be shorter than the others: in a media of 120 frames, frame 110 lies in the
  // chunk starting at 100, which holds 20.
  h.frames = static_cast<int32_t>(framecache_chunk_frames(media.frame_count(), framecache_chunk_start(frame)));
  h.fourcc = media.get_cache_lossless() ? std::array<char, 4>{{'k', 't', 'v', '5'}}
                                        : std::array<char, 4>{{'k', 't', 'v', '6'}};
  h.width = media.width();
  h.height = media.height();
  // Whole microseconds, cut toward zero: 40.0 ms is stored as 40000, and framecache_read_chunk
  // divides by 1000 to get it back.
  h.frame_us = static_cast<int32_t>(static_cast<double>(media.frame_ms()) * 1000.0);
  const std::string path = media.get_filename();
  const auto slash = path.rfind('/');
  h.source_name = slash == std::string::npos ? path : path.substr(slash + 1);
  return h;
}

ktv_framecache_writer::ktv_framecache_writer(const ktv_cached_media& media, uint32_t frame)
    : ktv_framecache_writer(media.cache_folder(), frame, cachefile_header_for(media, frame)) {}

int32_t cachefile_write_header(ktv::atomic_file_writer& out, const ktv_cached_media& media, uint32_t frame) {
  return cachefile_write_header(out, cachefile_header_for(media, frame));
}

void cachefile_apply_fourcc(ktv_cached_media& media, const std::array<char, 4>& fourcc) {
  const std::string code(fourcc.data(), 4);
  // The three flags together tell the codes apart: "ktv5" sets all of them, "ktv4" leaves out
  // flag_b, "ktv6" leaves out lossless, "ktv1" and "ktv2" clear all three, and an unknown code
  // sets dxt alone.
  media.set_dxt(code != "ktv1" && code != "ktv2");
  media.set_flag_b(code == "ktv5" || code == "ktv6");
  media.set_cache_lossless(code == "ktv4" || code == "ktv5");
}

t_chunk_read framecache_read_chunk(ktv_cached_media* media, uint32_t frame) {
  if (!media || media->frame_count() == 0 || media->cache_folder().empty()) return t_chunk_read::unavailable;
  // A frame past the end is served by the last chunk. The count of 0 was turned away above, so the
  // subtraction does not wrap.
  frame = std::min(frame, media->frame_count() - 1);
  const std::string path = cachefile_chunk_path(*media, frame);
  const uint32_t first = framecache_chunk_start(frame);

  // Declared before chunk and so destroyed after it: on an early return the file is let go first
  // and the path becomes claimable last.
  read_lock_scope read_lock(path);
  if (!read_lock.held()) return t_chunk_read::busy;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return t_chunk_read::unavailable;
  // Brought to whole milliseconds for the comparison with the frame's timestamp: 12 s and
  // 345678901 ns become 12345.
  const int64_t modified_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  if (modified_ms < media->get_frame_timestamp(frame)) return t_chunk_read::unavailable;  // stale: the source is newer
  if (st.st_size == 0) {
    ::unlink(path.c_str());
    KTV_DEBUG("!removed file cache of 0 bytes");
    return t_chunk_read::refused;
  }
  // Sizes and record offsets are signed 32-bit numbers in the format, and the casts below rely on
  // this limit.
  if (st.st_size > INT32_MAX) return t_chunk_read::refused;

  ktv_singleton_ref<ktv_configuration> config;
  const int mode = config->get_bool("/performance/", "checkbox_optimize_ssd", true)
                       ? ktv_memcachefile::mapped
                       : ktv_memcachefile::read_into_memory;
  auto chunk = std::make_unique<ktv_memcachefile>(path, static_cast<int32_t>(st.st_size), media, mode);
  if (!chunk->has_data()) return t_chunk_read::unavailable;

  std::optional<t_cachefile_header> header;
  chunk->with_bytes(0, static_cast<int32_t>(kCacheHeaderBytes),
                    [&](const uint8_t* bytes) { header = cachefile_decode_header(bytes, kCacheHeaderBytes); });
  if (!header) return t_chunk_read::refused;
  cachefile_apply_fourcc(*media, header->fourcc);
  // A duration of zero or less is taken as not given, and the media keeps the one it has.
  if (header->frame_us > 0) media->set_frame_ms(static_cast<float>(header->frame_us) / 1000.0f);
  // The chunk's frames are unpacked by its own FourCC, whatever other chunks set the media's flags to.
  chunk->frame_format = cachefile_frame_format(header->fourcc);

  auto damaged = [&] {
    KTV_INFO("P006: Cannot load cache file - damaged frame records in " + path);
    return t_chunk_read::refused;
  };
  // Checked before the cast to unsigned below, where a negative count would turn into a huge one.
  if (header->frames < 1 || header->frames > static_cast<int32_t>(kFramesPerChunk)) return damaged();
  // The media's own count limits the header's: a header of 50 in the chunk at 100 of a 120-frame
  // media expects 20 records, and further ones are not looked at.
  const uint32_t expected = std::min(static_cast<uint32_t>(header->frames), media->frame_count() - first);

  t_record_walk walk;
  chunk->with_bytes(0, chunk->size(), [&](const uint8_t* bytes) {
    walk = cachefile_walk_records(bytes, static_cast<size_t>(chunk->size()), header->first_record, expected);
  });
  if (walk.end == t_record_walk_end::damaged) return damaged();
  if (walk.end == t_record_walk_end::truncated) {
    // Cut short (a copy or a write that did not finish): the frames it lacks would never come from
    // the cache, so the file goes and the chunk is built again.
    chunk.reset();
    ::unlink(path.c_str());
    KTV_DEBUG("!removed file cache (missin frames: " + std::to_string(expected - walk.records.size()) + ") " + path);
    return t_chunk_read::refused;
  }
  // The list can be empty without the empty_record result: when a single frame is expected and its
  // record has length 0, the walk answers ended_early.
  if (walk.end == t_record_walk_end::empty_record || walk.records.empty()) return t_chunk_read::refused;

  // The three lists run in parallel, one entry per frame: in the chunk at 50, entry 1 belongs to
  // frame 51.
  for (size_t i = 0; i < walk.records.size(); ++i) {
    chunk->offsets.push_back(walk.records[i].data_offset);
    chunk->sizes.push_back(walk.records[i].data_length);
    chunk->frame_indices.push_back(first + static_cast<uint32_t>(i));
  }
  // A chunk that cannot be bound counts as unavailable rather than refused, so its file stays and
  // no rebuild is queued.
  return bind_chunk_file(std::move(chunk)) ? t_chunk_read::loaded : t_chunk_read::unavailable;
}

bool ktv_readcache(ktv_cached_media* media, uint32_t frame) {
  const t_chunk_read result = framecache_read_chunk(media, frame);
  // A chunk refused for its content is built again by the compression thread (picture folders).
  if (result == t_chunk_read::refused && g_globalmediacache)
    g_globalmediacache->compress_thread().queue_chunk(media, frame);
  // A busy chunk is left out because its file may be fine once the other user is done. A null
  // media comes back as unavailable, hence the check.
  if (media && (result == t_chunk_read::refused || result == t_chunk_read::unavailable)) {
    media->frame_cache_chunk_failed(frame);
  }
  return result == t_chunk_read::loaded;
}
