#pragma once
// File information of a media file: picture size, frame rate and count, codec names, a readable
// file size and a 256 x 256 thumbnail (3 bytes per pixel, blue, green, red, bottom row first). The
// browser's thread probes files (FreeImage for pictures, the FFmpeg decoder for everything else)
// and keeps each record in a zlib-compressed cache file of its own, named by the file's path and
// modification time, so the next run answers from the cache.
//
// Cache files are outside input: the reader bounds every length, accepts exactly the thumbnail size
// and only records whose stored path and modification time are those of the file asked for.
//
// Records are plain values; the pixels are shared read-only between copies and replaced, never
// written, by the record that makes new ones.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint64_t kFileInfoVersion = 5006;
constexpr uint64_t kThumbnailSize = 256;
constexpr uint64_t kThumbnailBytes = kThumbnailSize * kThumbnailSize * 3;

struct ktv_fileinfo {
  uint64_t valid = 0;
  uint64_t from_cache = 0;
  uint64_t placeholder = 0;
  uint64_t pending = 1;
  uint64_t version = 0;
  std::string path;
  std::string thumbnail_path;
  int64_t modified = 0;
  uint64_t width = 0, height = 0;
  uint64_t fps = 0;
  uint64_t frame_count = 0;
  std::string video_codec, audio_codec, reserved_text;
  uint64_t thumb_width = 0, thumb_height = 0;
  uint64_t reserved = 0;
  std::string size_text;
  uint64_t pixel_bytes = 0;
  std::shared_ptr<const std::vector<uint8_t>> pixels;
  uint64_t pixel_offset = 0;

  bool has_pixels() const { return pixels && pixels->size() == kThumbnailBytes; }

  // Probes the file (cache first). False for forbidden, missing and undecodable files; a file that
  // failed once is not probed again in this run. Browser thread.
  static bool generate_fileinfo(ktv_fileinfo& info, const std::string& path);
  // The cache file's content for the record, compressed; false when it cannot be written.
  static bool save_to_cache(const ktv_fileinfo& info);
  // Reads the record of a cache file up to its pixel count; a cache file that is empty, damaged or
  // of another version is removed.
  static bool load_header(ktv_fileinfo& info, const std::string& cache_path);
  static bool load_from_cache(ktv_fileinfo& info) { return load_header(info, info.thumbnail_path); }
  // The pixels of the record's cache file; false unless exactly the thumbnail's bytes are there.
  static bool load_thumbnail_pixels(ktv_fileinfo& info);
  static bool alloc_pixels(ktv_fileinfo& info, uint64_t bytes);
  static void free_pixels(ktv_fileinfo& info);
  // A white card with the text (an empty text draws "X"). GUI thread (it draws with the toolkit).
  static bool make_placeholder_thumbnail(ktv_fileinfo& info, const std::string& text);
  // Files the browser never probes and the media library never offers: "/filebrowser/"
  // "config_forbidden_extensions" and "config_forbidden_filenames". Any thread.
  static bool is_forbidden_file(const std::string& path);
};

// The decompressed content of a cache file for the record (the pixels when it has them).
std::string fileinfo_cache_content(const ktv_fileinfo& info);
// Reads cache content into the record; false when any length or value is out of bounds or the
// content ends early. with_pixels: the pixels must follow and are taken.
bool fileinfo_parse_cache_content(const std::string& content, ktv_fileinfo& info, bool with_pixels);
// Reads a zlib or gzip stream of at most max_bytes unpacked; false when damaged or larger.
bool fileinfo_inflate(const std::string& packed, uint64_t max_bytes, std::string& out);
// Exchanges the first and third byte of every 3-byte pixel.
void mt_flip_it(uint8_t* pixels, uint64_t bytes);
// The cleanup of a browser start: removes cache files whose record is unreadable or whose file is
// gone or changed. The number removed.
int fileinfo_clean_cache_folder(const std::string& folder);
// Forgets the files that failed in this run (tests).
void fileinfo_forget_failures();
