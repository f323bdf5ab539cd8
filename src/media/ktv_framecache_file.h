#pragma once
// Frame-cache chunk files (".kqc"): up to 50 prepared frames of a media in one file, named after the
// chunk's first frame ("__0.kqc", "__50.kqc" ...) inside the media's cache folder. KTV's compression
// thread and KTV_ENCODER write them, the cache reader maps them and binds their frames to the media.
//
// Layout, all integers little-endian: a 332-byte header (below), one zero byte, then one record per
// frame from offset 333: an int32 end offset (the file offset just behind the record), then the
// frame's packed data up to that end offset.
//
//   0   32 bytes "lumeranta" and NUL bytes     44 int32 frames in this chunk (1..50)
//   32  int32 7                                48 int32 offset of the first record (333)
//   36  int32 writer version (KTV 5006,        52 4-char FourCC
//       KTV_ENCODER 5000)                      56, 60 int32 width, height
//   40  int32 creation time (local seconds)    64 int32 frame duration in microseconds
//   68  256 bytes source name, NUL-terminated  324 "win32" NUL, 330 two zero bytes
//
// FourCC: "ktv1"/"ktv2" DXT1 and LZF; "ktv4" frames as delivered and LZF; "ktv5" frames as delivered
// and mt_compress; "ktv6" DXT5 and mt_compress; any other DXT5 and LZF. Writers use "ktv5" and "ktv6".
//
// The reader refuses a chunk whose records do not fit the file (an end offset before its own data or
// beyond the end of the file) with the notice P006; such data is never read. A chunk cut short
// inside its records is removed; refused chunks are built again.

#include "core/ktv_file_io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ktv_cached_media;

constexpr uint32_t kFramesPerChunk = 50;
constexpr size_t kCacheHeaderBytes = 332;
constexpr int32_t kCacheFirstRecord = 333;
constexpr int32_t kCacheVersionKtv = 5006;
constexpr int32_t kCacheVersionEncoder = 5000;

uint32_t framecache_chunk_start(uint32_t frame);
// folder (ending with a separator) + "__<chunk start>.kqc" for the chunk holding frame.
std::string framecache_chunk_name(const std::string& folder, uint32_t frame);
// Frames of the chunk starting at chunk_start in a media of frame_count frames.
uint32_t framecache_chunk_frames(uint32_t frame_count, uint32_t chunk_start);

// A copy of the media's cache folder (the base of its chunk names).
std::string cachefile_base_name(const ktv_cached_media& media);
// Sets name to the media's cache folder plus "__<chunk start>.kqc" for the chunk holding frame.
void cachefile_set_chunk_name(std::string& name, const ktv_cached_media& media, uint32_t frame);
std::string cachefile_chunk_path(const ktv_cached_media& media, uint32_t frame);

struct t_cachefile_header {
  int32_t kind = 7;
  int32_t version = kCacheVersionKtv;
  int32_t created = 0;
  int32_t frames = 0;
  int32_t first_record = kCacheFirstRecord;
  std::array<char, 4> fourcc{{'k', 't', 'v', '6'}};
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_us = 0;
  std::string source_name;  // UTF-8, cut to name_bytes when written
  // Room of the name: 255 bytes and a NUL (KTV), or all 256 bytes without a NUL (KTV_ENCODER).
  size_t name_bytes = 255;
};

// The local time in seconds since 1970 (the creation time of the header).
int32_t cachefile_local_seconds_now();

// The header of the chunk holding frame, from the media: its frame count, size, frame duration and
// name, FourCC "ktv5" when the media caches frames as delivered, else "ktv6", created now.
t_cachefile_header cachefile_header_for(const ktv_cached_media& media, uint32_t frame,
                                        int32_t version = kCacheVersionKtv);
// The 332 header bytes.
std::string cachefile_encode_header(const t_cachefile_header& header);
// The header at the start of a file, when it passes the reader's rules: the magic exactly, a kind of
// at most 7, a version above 1543 and a first-record offset above 331.
std::optional<t_cachefile_header> cachefile_decode_header(const uint8_t* bytes, size_t size);

// Writes the header of the chunk holding frame and the zero byte behind it; answers the offset of the
// first record (333), or 0 when the bytes could not be written.
int32_t cachefile_write_header(ktv::atomic_file_writer& out, const ktv_cached_media& media, uint32_t frame);
int32_t cachefile_write_header(ktv::atomic_file_writer& out, const t_cachefile_header& header);
// Rewrites the frame count of a header already written (the frames the chunk really holds).
bool cachefile_patch_frame_count(ktv::atomic_file_writer& out, int32_t frames);
// Appends one record (its end offset, then the data); false when it cannot be written.
bool cachefile_write_record(ktv::atomic_file_writer& out, const uint8_t* data, size_t size);

// The frame records of a chunk file held whole in memory.
struct t_cachefile_record {
  int32_t data_offset = 0;
  int32_t data_length = 0;
};
enum class t_record_walk_end {
  complete,      // every expected record was read
  truncated,     // the file ends inside a record's end offset: the records before it count
  ended_early,   // a record of length 0 with at most one more record expected
  empty_record,  // a record of length 0 with more records expected: the chunk is not used
  damaged,       // an end offset before its own data or past the end of the file
};
struct t_record_walk {
  std::vector<t_cachefile_record> records;
  t_record_walk_end end = t_record_walk_end::complete;
};
t_record_walk cachefile_walk_records(const uint8_t* file, size_t file_size, int32_t first_record, uint32_t expected);

// Sets the media's DXT5, second-stage and as-delivered flags from a FourCC.
void cachefile_apply_fourcc(ktv_cached_media& media, const std::array<char, 4>& fourcc);
// The pixel format of the frames of a chunk with the FourCC: "ktv1"/"ktv2" DXT1, "ktv4" 0xFF00,
// "ktv5" 0xFF10, "ktv6" 0xFF20, any other DXT5.
uint32_t cachefile_frame_format(const std::array<char, 4>& fourcc);

// The chunk the compression thread is writing and the chunk the reader is mapping ("" when none);
// neither is mapped by the reader.
std::string cache_write_locked_file();
void set_cache_write_locked_file(const std::string& path);
std::string cache_read_locked_file();
// Names the path as the chunk the reader works on, unless either lock names it already (false then);
// release clears it again.
bool claim_cache_read_lock(const std::string& path);
void release_cache_read_lock();

enum class t_chunk_read {
  loaded,       // mapped, its frames bound to the media
  busy,         // being written, or mapped by another reader at this moment
  unavailable,  // missing, older than the media's frame, or not mappable now
  refused,      // empty or cut short (both deleted), or a header or records that do not fit
};
// Maps the chunk that holds frame and binds its frames to the media.
t_chunk_read framecache_read_chunk(ktv_cached_media* media, uint32_t frame);
// framecache_read_chunk, and a refused chunk is queued for the compression thread to build again;
// true when the chunk was loaded.
bool ktv_readcache(ktv_cached_media* media, uint32_t frame);
