#include "media/ktv_framecache_file.h"

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_compressthread.h"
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

constexpr char kMagic[] = "lumeranta";
constexpr char kNoWriteLock[] = "nowritelockedfile";
constexpr char kNoReadLock[] = "noreadlockedfile";

std::mutex& lock_names_mutex() {  // guards the two names below
  static std::mutex m;
  return m;
}
std::string g_write_locked = kNoWriteLock;
std::string g_read_locked = kNoReadLock;

void put32(std::string& bytes, size_t at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string cut_utf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

int32_t local_seconds_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  return static_cast<int32_t>(now + local.tm_gmtoff);
}

// Marks the path as the one the reader works on, unless either lock names it; clears it on leaving.
class read_lock_scope {
 public:
  explicit read_lock_scope(const std::string& path) {
    std::lock_guard lock(lock_names_mutex());
    if (path == g_write_locked || path == g_read_locked) return;
    g_read_locked = path;
    held_ = true;
  }
  ~read_lock_scope() {
    if (!held_) return;
    std::lock_guard lock(lock_names_mutex());
    g_read_locked = kNoReadLock;
  }
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace

uint32_t framecache_chunk_start(uint32_t frame) { return frame / kFramesPerChunk * kFramesPerChunk; }

uint32_t framecache_chunk_frames(uint32_t frame_count, uint32_t chunk_start) {
  if (chunk_start >= frame_count) return 0;
  return std::min(frame_count - chunk_start, kFramesPerChunk);
}

std::string cachefile_base_name(const ktv_cached_media& media) { return media.cache_folder(); }

void cachefile_set_chunk_name(std::string& name, const ktv_cached_media& media, uint32_t frame) {
  name = cachefile_base_name(media) + "__" + std::to_string(framecache_chunk_start(frame)) + ".kqc";
}

std::string cachefile_chunk_path(const ktv_cached_media& media, uint32_t frame) {
  std::string name;
  cachefile_set_chunk_name(name, media, frame);
  return name;
}

t_cachefile_header cachefile_header_for(const ktv_cached_media& media, uint32_t frame, int32_t version) {
  t_cachefile_header h;
  h.version = version;
  h.created = local_seconds_now();
  h.frames = static_cast<int32_t>(framecache_chunk_frames(media.frame_count(), framecache_chunk_start(frame)));
  h.fourcc = media.get_cache_lossless() ? std::array<char, 4> {{'k', 't', 'v', '5'}} : std::array<char, 4> {{'k', 't', 'v', '6'}};
  h.width = media.width();
  h.height = media.height();
  h.frame_us = static_cast<int32_t>(static_cast<double>(media.frame_ms()) * 1000.0);
  const std::string path = media.get_filename();
  const auto slash = path.rfind('/');
  h.source_name = slash == std::string::npos ? path : path.substr(slash + 1);
  return h;
}

std::string cachefile_encode_header(const t_cachefile_header& h) {
  std::string bytes(kCacheHeaderBytes, '\0');
  std::memcpy(bytes.data(), kMagic, sizeof kMagic - 1);
  put32(bytes, 32, h.kind);
  put32(bytes, 36, h.version);
  put32(bytes, 40, h.created);
  put32(bytes, 44, h.frames);
  put32(bytes, 48, h.first_record);
  std::memcpy(bytes.data() + 52, h.fourcc.data(), 4);
  put32(bytes, 56, h.width);
  put32(bytes, 60, h.height);
  put32(bytes, 64, h.frame_us);
  const std::string name = cut_utf8(h.source_name, 255);
  std::memcpy(bytes.data() + 68, name.data(), name.size());
  std::memcpy(bytes.data() + 324, "win32", 5);
  return bytes;
}

std::optional<t_cachefile_header> cachefile_decode_header(const uint8_t* bytes, size_t size) {
  if (!bytes || size < kCacheHeaderBytes) return std::nullopt;
  // The magic is a NUL-terminated text inside its 32 bytes that must equal "lumeranta" exactly.
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return std::nullopt;
  t_cachefile_header h;
  h.kind = get32(bytes + 32);
  h.version = get32(bytes + 36);
  h.created = get32(bytes + 40);
  h.frames = get32(bytes + 44);
  h.first_record = get32(bytes + 48);
  std::memcpy(h.fourcc.data(), bytes + 52, 4);
  h.width = get32(bytes + 56);
  h.height = get32(bytes + 60);
  h.frame_us = get32(bytes + 64);
  const char* name = reinterpret_cast<const char*>(bytes + 68);
  h.source_name.assign(name, strnlen(name, 256));
  if (h.kind > 7 || h.version <= 1543 || h.first_record <= 331) return std::nullopt;
  return h;
}

int32_t cachefile_write_header(ktv::atomic_file_writer& out, const ktv_cached_media& media, uint32_t frame) {
  std::string bytes = cachefile_encode_header(cachefile_header_for(media, frame));
  bytes.push_back('\0');  // byte 332 belongs to no field; the first record starts behind it
  return out.write(bytes) ? kCacheFirstRecord : 0;
}

bool cachefile_write_record(ktv::atomic_file_writer& out, const uint8_t* data, size_t size) {
  const uint64_t end = out.position() + 4 + size;
  if (end > INT32_MAX) return false;
  std::string offset(4, '\0');
  put32(offset, 0, static_cast<int32_t>(end));
  return out.write(offset) && out.write(std::string_view(reinterpret_cast<const char*>(data), size));
}

t_record_walk cachefile_walk_records(const uint8_t* file, size_t file_size, int32_t first_record, uint32_t expected) {
  t_record_walk walk;
  int64_t at = first_record;
  for (uint32_t i = 0; i < expected; ++i) {
    if (at < 0 || at + 4 > static_cast<int64_t>(file_size)) {
      walk.end = t_record_walk_end::truncated;
      return walk;
    }
    const int64_t end = get32(file + at);
    const int64_t data = at + 4;
    const int64_t length = end - data;
    if (length == 0) {
      walk.end = expected - i > 1 ? t_record_walk_end::empty_record : t_record_walk_end::ended_early;
      return walk;
    }
    if (length < 0 || end > static_cast<int64_t>(file_size)) {
      walk.end = t_record_walk_end::damaged;
      return walk;
    }
    walk.records.push_back({static_cast<int32_t>(data), static_cast<int32_t>(length)});
    at = end;
  }
  walk.end = t_record_walk_end::complete;
  return walk;
}

uint32_t cachefile_frame_format(const std::array<char, 4>& fourcc) {
  namespace fmt = ktv_frame_format;
  const std::string code(fourcc.data(), 4);
  if (code == "ktv1" || code == "ktv2") return fmt::dxt1;
  if (code == "ktv4") return fmt::lossless_lzf;
  if (code == "ktv5") return fmt::lossless_mt;
  if (code == "ktv6") return fmt::dxt5_mt;
  return fmt::dxt5;
}

void cachefile_apply_fourcc(ktv_cached_media& media, const std::array<char, 4>& fourcc) {
  const std::string code(fourcc.data(), 4);
  media.set_dxt(code != "ktv1" && code != "ktv2");
  media.set_flag_b(code == "ktv5" || code == "ktv6");
  media.set_cache_lossless(code == "ktv4" || code == "ktv5");
}

std::string cache_write_locked_file() {
  std::lock_guard lock(lock_names_mutex());
  return g_write_locked == kNoWriteLock ? std::string() : g_write_locked;
}

void set_cache_write_locked_file(const std::string& path) {
  std::lock_guard lock(lock_names_mutex());
  g_write_locked = path.empty() ? std::string(kNoWriteLock) : path;
}

std::string cache_read_locked_file() {
  std::lock_guard lock(lock_names_mutex());
  return g_read_locked == kNoReadLock ? std::string() : g_read_locked;
}

t_chunk_read framecache_read_chunk(ktv_cached_media* media, uint32_t frame) {
  if (!media || media->frame_count() == 0 || media->cache_folder().empty()) return t_chunk_read::unavailable;
  frame = std::min(frame, media->frame_count() - 1);
  const std::string path = cachefile_chunk_path(*media, frame);
  const uint32_t first = framecache_chunk_start(frame);

  read_lock_scope read_lock(path);
  if (!read_lock.held()) return t_chunk_read::unavailable;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return t_chunk_read::unavailable;
  const int64_t modified_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  if (modified_ms < media->get_frame_timestamp(frame)) return t_chunk_read::unavailable;  // stale: the source is newer
  if (st.st_size == 0) {
    ::unlink(path.c_str());
    KTV_DEBUG("!removed file cache of 0 bytes");
    return t_chunk_read::refused;
  }
  if (st.st_size > INT32_MAX) return t_chunk_read::refused;

  ktv_singleton_ref<ktv_configuration> config;
  const int mode = config->get_bool("/performance/", "checkbox_optimize_ssd", true) ? ktv_memcachefile::mapped
                                                                                    : ktv_memcachefile::read_into_memory;
  auto chunk = std::make_unique<ktv_memcachefile>(path, static_cast<int32_t>(st.st_size), media, mode);
  if (!chunk->has_data()) return t_chunk_read::unavailable;

  std::optional<t_cachefile_header> header;
  chunk->with_bytes(0, static_cast<int32_t>(kCacheHeaderBytes), [&](const uint8_t* bytes) {
    header = cachefile_decode_header(bytes, kCacheHeaderBytes);
  });
  if (!header) return t_chunk_read::refused;
  cachefile_apply_fourcc(*media, header->fourcc);
  if (header->frame_us > 0) media->set_frame_ms(static_cast<float>(header->frame_us) / 1000.0f);
  // The chunk's frames are unpacked by its own FourCC, whatever other chunks set the media's flags to.
  chunk->frame_format = cachefile_frame_format(header->fourcc);

  auto damaged = [&] {
    KTV_INFO("P006: Cannot load cache file - damaged frame records in " + path);
    return t_chunk_read::refused;
  };
  if (header->frames < 1 || header->frames > static_cast<int32_t>(kFramesPerChunk)) return damaged();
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
  if (walk.end == t_record_walk_end::empty_record || walk.records.empty()) return t_chunk_read::refused;

  for (size_t i = 0; i < walk.records.size(); ++i) {
    chunk->offsets.push_back(walk.records[i].data_offset);
    chunk->sizes.push_back(walk.records[i].data_length);
    chunk->frame_indices.push_back(first + static_cast<uint32_t>(i));
  }
  return bind_chunk_file(std::move(chunk)) ? t_chunk_read::loaded : t_chunk_read::unavailable;
}

bool ktv_readcache(ktv_cached_media* media, uint32_t frame) {
  const t_chunk_read result = framecache_read_chunk(media, frame);
  // A chunk refused for its content is built again by the compression thread.
  if (result == t_chunk_read::refused && g_globalmediacache) g_globalmediacache->compress_thread().queue_chunk(media, frame);
  return result == t_chunk_read::loaded;
}
