/*
 * Converts chunk headers and frame records to bytes and back, computes which chunk a frame belongs
 * to, and keeps the names of the chunk being written and the chunk being read. Records form a
 * chain: each stores the offset where it ends, and the walk takes that as the start of the next,
 * so nothing behind a bad offset can be found. The header has to be written first and the records
 * in frame order, because a record carries no frame number. Both names are guarded by one mutex.
 */
#include "media/ktv_framecache_file.h"

#include "media/ktv_media_types.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr char kMagic[] = "lumeranta";
// Stands for "no lock". Chunk paths end in ".kqc", so none equals this text and a claim is not
// refused by accident.
constexpr char kNoWriteLock[] = "nowritelockedfile";
constexpr char kNoReadLock[] = "noreadlockedfile";

std::mutex& lock_names_mutex() {  // guards the two names below
  static std::mutex m;
  return m;
}
std::string g_write_locked = kNoWriteLock;
std::string g_read_locked = kNoReadLock;

void put32(std::string& bytes, size_t at, int32_t value) {
  // Shifting the unsigned value puts the lowest byte first on any machine: 333 is 0x14D and is
  // stored as 4D 01 00 00.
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
  // text[end] is the first byte left out. While it continues a character, the cut moves back to
  // that character's start: with a limit of 255 and a two-byte character at 254 and 255, 254 bytes
  // remain.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

int32_t cachefile_local_seconds_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Adds the zone's offset from UTC, so the result reads as local clock time: one hour east of UTC
  // it is 3600 larger than the system time.
  return static_cast<int32_t>(now + local.tm_gmtoff);
}

bool claim_cache_read_lock(const std::string& path) {
  std::lock_guard lock(lock_names_mutex());
  // Comparing and setting happen under one lock, so two threads cannot both claim the same path.
  if (path == g_write_locked || path == g_read_locked) return false;
  g_read_locked = path;
  return true;
}

// Clears the name without asking whose it is, so only a caller whose claim succeeded may call it.
void release_cache_read_lock() {
  std::lock_guard lock(lock_names_mutex());
  g_read_locked = kNoReadLock;
}

// The integer division drops the remainder: 137 / 50 is 2, which gives chunk 100.
uint32_t framecache_chunk_start(uint32_t frame) { return frame / kFramesPerChunk * kFramesPerChunk; }

std::string framecache_chunk_name(const std::string& folder, uint32_t frame) {
  return folder + "__" + std::to_string(framecache_chunk_start(frame)) + ".kqc";
}

uint32_t framecache_chunk_frames(uint32_t frame_count, uint32_t chunk_start) {
  // Without this the unsigned subtraction below would wrap for a chunk behind the last frame.
  if (chunk_start >= frame_count) return 0;
  return std::min(frame_count - chunk_start, kFramesPerChunk);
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
  // With 255 bytes of room the byte at 323 stays NUL; with 256 the name may reach right up to
  // "win32" at 324.
  const std::string name = cut_utf8(h.source_name, std::min<size_t>(h.name_bytes, 256));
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
  // The length is capped because a name that fills its field has no NUL to stop at.
  h.source_name.assign(name, strnlen(name, 256));
  if (h.kind > 7 || h.version <= 1543 || h.first_record <= 331) return std::nullopt;
  return h;
}

int32_t cachefile_write_header(ktv::atomic_file_writer& out, const t_cachefile_header& header) {
  std::string bytes = cachefile_encode_header(header);
  bytes.push_back('\0');  // byte 332 belongs to no field; the first record starts behind it
  // The fixed answer matches the 332 + 1 bytes only when the header is the first thing written to
  // the file.
  return out.write(bytes) ? kCacheFirstRecord : 0;
}

bool cachefile_patch_frame_count(ktv::atomic_file_writer& out, int32_t frames) {
  std::string bytes(4, '\0');
  put32(bytes, 0, frames);
  return out.write_at(44, bytes);
}

bool cachefile_write_record(ktv::atomic_file_writer& out, const uint8_t* data, size_t size) {
  // The end offset counts its own 4 bytes: a record of 1000 bytes written at 333 ends at 1337,
  // where the next one begins.
  const uint64_t end = out.position() + 4 + size;
  if (end > INT32_MAX) return false;
  std::string offset(4, '\0');
  put32(offset, 0, static_cast<int32_t>(end));
  return out.write(offset) && out.write(std::string_view(reinterpret_cast<const char*>(data), size));
}

t_record_walk cachefile_walk_records(const uint8_t* file, size_t file_size, int32_t first_record, uint32_t expected) {
  t_record_walk walk;
  // Kept in 64 bits, so that adding 4 to an offset near INT32_MAX does not overflow.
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
      // With 20 records expected, an empty one at i = 19 leaves the 19 before it usable, while one
      // at i = 18 rules out the chunk.
      walk.end = expected - i > 1 ? t_record_walk_end::empty_record : t_record_walk_end::ended_early;
      return walk;
    }
    // Data that runs past the end of the file counts as damaged, not truncated. Past this check
    // the length is positive and inside the file, so the walk moves forward with each record.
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
