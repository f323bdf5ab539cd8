/*
 * Builds the record the file browser shows for a file, with picture size, rate, codecs, size text
 * and a square thumbnail, and stores such records in compressed cache files. generate_fileinfo is
 * the way in: it turns away forbidden and already failed paths, tries the cache through
 * load_header and load_thumbnail_pixels, then probes with FreeImage and after that with the media
 * decoder. It does not write the cache itself; that takes a call of save_to_cache. Thumbnails are
 * blue, green, red with the bottom row first, from whichever source they come. The failed paths
 * and the forbidden lists are shared by the whole process, each behind its own mutex.
 */
#include "editor/ktv_fileinfo.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_picture_file.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <zlib.h>
// After the toolkit: FreeImage defines names that the toolkit tests for Windows.
#include <FreeImage.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <mutex>
#include <set>

static constexpr ktv_logger logger{"file information"};

namespace {

constexpr uint32_t kMaxTextBytes = 64 * 1024;
constexpr uint64_t kMaxCacheFileBytes = 4 * 1024 * 1024;
// An upper bound for everything before the pixels. The record has ten numbers (80 bytes) and six
// texts with 4-byte lengths (24 bytes plus the text), at most 393320 bytes; this gives 393368.
// Adding fields to the record means raising it.
constexpr uint64_t kMaxHeaderBytes = 8 * 8 + 6 * 4 + 6 * uint64_t(kMaxTextBytes) + 64;

// ---- content encoding ----

void put64(std::string& out, uint64_t v) {
  // Lowest byte first on any machine: 258 is written as 2, 1 and six zeros. The reader below puts
  // the bytes together in the same order.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put_text(std::string& out, const std::string& text) {
  // A longer text is cut to the limit the reader enforces, so that a record written here is not
  // refused for its length.
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), kMaxTextBytes));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
  out.append(text, 0, n);
}

// Reads the fields in turn and remembers the first failure: once ok is false, further reads return
// 0 or an empty text without moving. The parser can therefore read all fields in a row and test ok
// once at the end.
struct reader {
  const std::string& b;
  size_t at = 0;
  bool ok = true;
  uint64_t u64() {
    // at never passes the end of the content, so the subtraction cannot wrap around.
    if (!ok || b.size() - at < 8) return ok = false, 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(uint8_t(b[at + i])) << (8 * i);
    at += 8;
    return v;
  }
  std::string text() {
    if (!ok || b.size() - at < 4) return ok = false, std::string();
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    at += 4;
    // The length comes from the file and is checked against the limit and the bytes left before
    // anything is copied.
    if (n > kMaxTextBytes || b.size() - at < n) return ok = false, std::string();
    std::string t = b.substr(at, n);
    at += n;
    return t;
  }
};

// stat follows symbolic links, so a link to a file counts as that file; folders and devices give
// false. The time is in whole seconds, the unit the cache compares.
bool file_mtime(const std::string& path, int64_t& seconds, uint64_t* size = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  seconds = static_cast<int64_t>(st.st_mtime);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// ---- process-wide lists ----

std::mutex g_failed_mutex;  // guards g_failed
// The set is built at the first call. Callers must hold g_failed_mutex for as long as they use the
// reference.
std::set<std::string>& failed() {
  static std::set<std::string> paths;
  return paths;
}

std::mutex g_forbidden_mutex;  // guards the two lists while they are filled and read
std::vector<std::string> g_forbidden_extensions, g_forbidden_names;

std::vector<std::string> split_slash(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop also runs with start at the very end, after a closing slash; the part is then empty
  // and dropped. "swf//db/" gives "swf" and "db".
  while (start <= text.size()) {
    const size_t slash = text.find('/', start);
    const std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// ---- pictures ----

struct bitmap_deleter {
  void operator()(FIBITMAP* b) const {
    if (b) FreeImage_Unload(b);
  }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

// The picture scaled to the thumbnail, its bottom row first, blue, green, red.
bool thumbnail_from_bitmap(FIBITMAP* source, ktv_fileinfo& info) {
  // Three bytes per pixel are needed for the row copy below, whatever depth the source has.
  bitmap_ptr rgb(FreeImage_ConvertTo24Bits(source));
  if (!rgb) return false;
  // The picture is squeezed into a square without keeping its proportions; whoever draws it
  // restores them from width and height.
  bitmap_ptr scaled(FreeImage_Rescale(rgb.get(), kThumbnailSize, kThumbnailSize, FILTER_CATMULLROM));
  if (!scaled || !FreeImage_GetBits(scaled.get())) return false;
  auto pixels = std::make_shared<std::vector<uint8_t>>(kThumbnailBytes);
  for (unsigned y = 0; y < kThumbnailSize; ++y) {
    std::memcpy(pixels->data() + y * kThumbnailSize * 3, FreeImage_GetScanLine(scaled.get(), y), kThumbnailSize * 3);
  }
  info.pixels = std::move(pixels);
  info.pixel_bytes = kThumbnailBytes;
  return true;
}

bool thumbnail_from_bgr_rows(const uint8_t* rows, int line_size, int width, int height, ktv_fileinfo& info) {
  if (!rows || width <= 0 || height <= 0) return false;
  // The final TRUE says that the rows arrive top first, as opposed to FreeImage's own order. The
  // call copies them, so the bitmap does not depend on the decoder's buffer.
  bitmap_ptr frame(FreeImage_ConvertFromRawBits(const_cast<BYTE*>(rows), width, height, line_size, 24, FI_RGBA_RED_MASK,
                                                FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE));
  return frame && thumbnail_from_bitmap(frame.get(), info);
}

// The result tells whether the file is a picture, not whether it could be loaded. False sends the
// caller on to the media probe; true with failed_probe set means a picture that could not be used.
bool probe_picture(FREE_IMAGE_FORMAT format, const std::string& path, ktv_fileinfo& info, bool& failed_probe) {
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return false;
  std::string why;
  const t_picture_bitmap picture = load_bounded_picture(format, path, why);
  if (!picture) return failed_probe = true, true;
  info.width = FreeImage_GetWidth(picture.get());
  info.height = FreeImage_GetHeight(picture.get());
  // One frame at 1 fps marks a still picture; the detail text leaves out rate and duration for it.
  info.fps = info.frame_count = 1;
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  // The extension stands in for the codec. For "/a/b.png" the dot at 4 is beyond slash + 1 = 3,
  // which gives "png"; for "/a/.png" the dot is at 3, a hidden name without extension, which gives
  // an empty text.
  info.video_codec =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? path.substr(dot + 1) : "";
  info.audio_codec.clear();
  if (!thumbnail_from_bitmap(picture.get(), info)) failed_probe = true;
  return true;
}

// False when the probe failed; a file the decoder cannot open still succeeds, without details.
bool probe_media(const std::string& path, ktv_fileinfo& info) {
  ktv_ffmpeg_decoder decoder(path);
  if (decoder.open() != FFMPEG_DECODER_OK) return true;
  bool ok = true;
  decoder.get_video_codec_name(info.video_codec);
  decoder.get_audio_codec_name(info.audio_codec);
  if (decoder.has_video()) {
    // A file that claims to have video must deliver at least one frame; otherwise the probe fails
    // and the path is not tried again until the failures are forgotten.
    if (decoder.decode_next_video_frame() != FFMPEG_DECODER_OK) {
      ok = false;
    } else {
      info.width = static_cast<uint64_t>(std::max(0, decoder.get_width()));
      info.height = static_cast<uint64_t>(std::max(0, decoder.get_height()));
      const double rate = decoder.get_frame_rate();
      // The rate is stored as a whole number, but the frame count uses the exact one: 10 s at
      // 29.97 fps are stored as 29 fps and 299 frames.
      info.fps = rate > 0 ? static_cast<uint64_t>(rate) : 0;
      info.frame_count = rate > 0 ? static_cast<uint64_t>(decoder.get_duration_seconds() * rate) : 0;
      // The first picture stands in for clips too short for a picture from further in.
      ktv_fileinfo first;
      int line = 0;
      const uint8_t* rows = decoder.get_frame_bgr24(&line);
      thumbnail_from_bgr_rows(rows, line, decoder.get_width(), decoder.get_height(), first);
      // The preferred picture lies a tenth of the way in, for a clip of 60 s at 6 s, plus eight
      // decoded frames. If the seek or one of these frames fails, as near the end of a very short
      // clip, the first picture is used.
      bool later =
          decoder.get_duration_ms() > 0 && decoder.seek_ms(decoder.get_duration_ms() / 10) == FFMPEG_DECODER_OK;
      for (int i = 0; later && i < 8; ++i) later = decoder.decode_next_video_frame() == FFMPEG_DECODER_OK;
      if (later) {
        rows = decoder.get_frame_bgr24(&line);
        later = thumbnail_from_bgr_rows(rows, line, decoder.get_width(), decoder.get_height(), info);
      }
      if (!later) {
        info.pixels = first.pixels;
        info.pixel_bytes = first.has_pixels() ? kThumbnailBytes : 0;
      }
      // With video but neither picture, the probe fails. A sound file does not come here and
      // succeeds without a thumbnail.
      if (!info.has_pixels()) ok = false;
    }
  }
  decoder.close();
  return ok;
}

}  // namespace

// ---- content ----

std::string fileinfo_cache_content(const ktv_fileinfo& info) {
  // The order of these calls is the file format, and fileinfo_parse_cache_content has to read in
  // the same order. A changed layout needs a new kFileInfoVersion, or existing cache files would
  // be read with shifted fields.
  std::string out;
  put64(out, info.version);
  put_text(out, info.path);
  put_text(out, info.thumbnail_path);
  put64(out, static_cast<uint64_t>(info.modified));
  put64(out, info.width);
  put64(out, info.height);
  put64(out, info.fps);
  put64(out, info.frame_count);
  put_text(out, info.video_codec);
  put_text(out, info.audio_codec);
  put_text(out, info.reserved_text);
  put64(out, info.thumb_width);
  put64(out, info.thumb_height);
  put64(out, info.reserved);
  put_text(out, info.size_text);
  // The count is taken from the pixels really present and not from info.pixel_bytes, so it agrees
  // with the bytes that follow.
  const bool pixels = info.has_pixels();
  put64(out, pixels ? kThumbnailBytes : 0);
  if (pixels) out.append(reinterpret_cast<const char*>(info.pixels->data()), kThumbnailBytes);
  return out;
}

bool fileinfo_parse_cache_content(const std::string& content, ktv_fileinfo& out, bool with_pixels) {
  reader r{content};
  // Parsing fills a local record, so out is untouched when the content is refused.
  ktv_fileinfo info;
  info.version = r.u64();
  info.path = r.text();
  info.thumbnail_path = r.text();
  info.modified = static_cast<int64_t>(r.u64());
  info.width = r.u64();
  info.height = r.u64();
  info.fps = r.u64();
  info.frame_count = r.u64();
  info.video_codec = r.text();
  info.audio_codec = r.text();
  info.reserved_text = r.text();
  info.thumb_width = r.u64();
  info.thumb_height = r.u64();
  info.reserved = r.u64();
  info.size_text = r.text();
  info.pixel_bytes = r.u64();
  // One test covers all reads above. A record of another version is refused here, which lets
  // load_header discard its file.
  if (!r.ok || info.version != kFileInfoVersion) return false;
  if (info.thumb_width != kThumbnailSize || info.thumb_height != kThumbnailSize) return false;
  if (info.pixel_bytes != 0 && info.pixel_bytes != kThumbnailBytes) return false;
  info.pixel_offset = r.at;
  // What is left must be exactly the announced pixels: content that was cut short or has extra
  // bytes is refused.
  if (content.size() - r.at != info.pixel_bytes) return false;
  // Without with_pixels the size and offset of the pixels are still set, so that
  // load_thumbnail_pixels can fetch them later.
  if (with_pixels && info.pixel_bytes) {
    info.pixels = std::make_shared<std::vector<uint8_t>>(content.begin() + r.at, content.end());
  }
  info.valid = 1;
  out = std::move(info);
  return true;
}

bool fileinfo_inflate(const std::string& packed, uint64_t max_bytes, std::string& out) {
  out.clear();
  z_stream z{};
  // 15 asks for the largest window, and adding 32 makes zlib recognise a zlib or a gzip header by
  // itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  char buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - z.avail_out);
    // Checked after every 64 KB block, so a small file that unpacks to a huge size is stopped
    // early. The error code makes the function return false.
    if (out.size() > max_bytes) {
      rc = Z_DATA_ERROR;
      break;
    }
    // The input is used up although the output still had room, so the stream has no proper end. rc
    // stays Z_OK, which counts as failure below.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // ends early
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// Swaps the first and third byte of each pixel in place, red for blue: 10, 20, 30 becomes 30, 20,
// 10. The order of the rows does not change.
void mt_flip_it(uint8_t* pixels, uint64_t bytes) {
  for (uint64_t i = 0; i + 2 < bytes; i += 3) std::swap(pixels[i], pixels[i + 2]);
}

// ---- cache files ----

bool ktv_fileinfo::save_to_cache(const ktv_fileinfo& info) {
  if (info.thumbnail_path.empty()) return false;
  const std::string content = fileinfo_cache_content(info);
  // compressBound gives the worst case for the buffer; compress2 then stores the true length in
  // size, and the string is cut to it before writing.
  uLongf size = compressBound(content.size());
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
                content.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(size);
  return ktv::write_file_atomically(info.thumbnail_path, packed);
}

static bool read_cache_file(const std::string& cache_path, std::string& content) {
  struct stat st {};
  if (::stat(cache_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The size is tested before reading, so an oversized file is never loaded into memory.
  if (st.st_size == 0 || static_cast<uint64_t>(st.st_size) > kMaxCacheFileBytes) return false;
  const std::optional<std::string> packed = ktv::read_whole_file(cache_path);
  return packed && fileinfo_inflate(*packed, kMaxHeaderBytes + kThumbnailBytes, content);
}

bool ktv_fileinfo::load_header(ktv_fileinfo& info, const std::string& cache_path) {
  struct stat st {};
  if (cache_path.empty() || ::stat(cache_path.c_str(), &st) != 0) return false;
  std::string content;
  ktv_fileinfo read;
  // A cache file that cannot be read or parsed is deleted, so it does not have to be unpacked and
  // refused again the next time.
  if (!read_cache_file(cache_path, content) || !fileinfo_parse_cache_content(content, read, false)) {
    ::unlink(cache_path.c_str());
    return false;
  }
  // The place where the file was found replaces the path stored in it, which may differ if the
  // cache folder was moved.
  read.thumbnail_path = cache_path;
  info = std::move(read);
  return true;
}

// Needs a record from load_header, whose pixel_bytes and pixel_offset it relies on. On failure
// info is unchanged.
bool ktv_fileinfo::load_thumbnail_pixels(ktv_fileinfo& info) {
  if (!info.valid || info.thumbnail_path.empty() || info.pixel_bytes == 0) return false;
  std::string content;
  ktv_fileinfo read;
  // The file is read a second time and may have been replaced since the header was loaded. A
  // different offset means a header of another length, and its pixels are not mixed with this
  // record.
  if (!read_cache_file(info.thumbnail_path, content) || !fileinfo_parse_cache_content(content, read, true) ||
      !read.has_pixels() || read.pixel_offset != info.pixel_offset) {
    return false;
  }
  info.pixels = read.pixels;
  return true;
}

bool ktv_fileinfo::alloc_pixels(ktv_fileinfo& info, uint64_t bytes) {
  try {
    info.pixels = std::make_shared<std::vector<uint8_t>>(bytes);
    info.pixel_bytes = bytes;
    return true;
  } catch (const std::bad_alloc&) {
    logger.caught("the pixels of " + info.path);
    info.pixels.reset();
    info.pixel_bytes = 0;
    return false;
  }
}

// Gives up this record's share of the pixels; copies of the record keep theirs. pixel_bytes stays,
// so load_thumbnail_pixels can bring them back from the cache.
void ktv_fileinfo::free_pixels(ktv_fileinfo& info) { info.pixels.reset(); }

int fileinfo_clean_cache_folder(const std::string& folder) {
  int removed = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  // The names are collected first, so that no file is deleted while the folder is still being
  // read.
  std::vector<std::string> names;
  while (dirent* d = readdir(dir)) {
    if (d->d_name[0] != '.') names.emplace_back(d->d_name);
  }
  closedir(dir);
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    const std::string file = base + name;
    struct stat st {};
    // lstat does not follow symbolic links, so links in the folder are skipped, as are subfolders.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ktv_fileinfo info;
    int64_t mtime = 0;
    // A cache file is kept as long as its source file exists with the recorded modification time.
    if (ktv_fileinfo::load_header(info, file) && file_mtime(info.path, mtime) && mtime == info.modified) continue;
    // load_header may already have deleted the file, so "no such entry" counts as removed too.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) ++removed;
  }
  return removed;
}

// Afterwards generate_fileinfo probes these paths again, for example when a file has been
// completed or repaired.
void fileinfo_forget_failures() {
  std::lock_guard lock(g_failed_mutex);
  failed().clear();
}

// ---- probing ----

bool ktv_fileinfo::generate_fileinfo(ktv_fileinfo& info, const std::string& path) {
  {
    // The lock ends with this block: probing can take long, and fail below locks the same mutex,
    // which must not be locked twice by one thread.
    std::lock_guard lock(g_failed_mutex);
    if (failed().count(path)) return info.pending = 0, info.valid = 0, false;
  }
  int64_t mtime = 0;
  uint64_t size = 0;
  // Forbidden and missing files are not added to the failed paths, so a file that appears later is
  // probed normally. pending = 0 tells the row to stop asking.
  if (is_forbidden_file(path) || !file_mtime(path, mtime, &size)) return info.pending = 0, info.valid = 0, false;
  const auto fail = [&] {
    info.pending = 0;
    info.valid = 0;
    std::lock_guard lock(g_failed_mutex);
    failed().insert(path);
    return false;
  };
  try {
    info.version = kFileInfoVersion;
    info.path = path;
    info.thumbnail_path = thumbnail_path_for_file(path);
    info.modified = mtime;
    info.thumb_width = info.thumb_height = kThumbnailSize;
    info.pixel_bytes = kThumbnailBytes;

    // A record without pixels, such as one of a sound file, is complete as it stands. If the
    // record has a thumbnail that cannot be loaded, the file is probed anew.
    ktv_fileinfo cached;
    // A cache file of another file (a key collision) or of an older version of this one is not used.
    if (load_header(cached, info.thumbnail_path) && cached.path == path && cached.modified == mtime &&
        (cached.pixel_bytes == 0 || load_thumbnail_pixels(cached))) {
      cached.from_cache = 1;
      cached.pending = 1;
      info = std::move(cached);
      return info.valid != 0;
    }

    bool failed_probe = false;
    // FreeImage recognises the format by the first bytes of the file, so a picture with a wrong
    // extension is still found.
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (!probe_picture(format, path, info, failed_probe)) {
      info.pixel_bytes = 0;
      if (!probe_media(path, info)) return fail();
    } else if (failed_probe) {
      return fail();
    }
    if (!info.has_pixels()) info.pixel_bytes = 0;
    // Counts in steps of 1024 with one decimal: 1536 bytes become "1.5 KB". An empty file gets the
    // "Not available" text.
    info.size_text = wxFileName::GetHumanReadableSize(wxULongLong(size), wxGetTranslation("Not available"), 1,
                                                      wxSIZE_CONV_TRADITIONAL)
                         .utf8_string();
    info.valid = 1;
    return true;
  } catch (...) {
    // An exception from a library or from memory running out is logged and ends like any failed
    // probe, so one bad file does not stop the caller.
    logger.caught("probing " + path);
    return fail();
  }
}

bool ktv_fileinfo::is_forbidden_file(const std::string& path) {
  std::lock_guard lock(g_forbidden_mutex);
  // The configuration is read at the first call and kept, so later changes to a filled list are
  // not noticed while the process runs.
  if (g_forbidden_extensions.empty()) {
    ktv_singleton_ref<ktv_configuration> config;
    g_forbidden_extensions =
        split_slash(config->get_string("/filebrowser/", "config_forbidden_extensions", "swf/db/c/txt/ktvkeystone2"));
    g_forbidden_names =
        split_slash(config->get_string("/filebrowser/", "config_forbidden_filenames", ".DS_Store/Thumbs.db"));
  }
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A dot in first place starts a hidden name and no extension, so ".DS_Store" is compared as a
  // whole name. Both comparisons respect case.
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string ext = has_ext ? name.substr(dot + 1) : std::string();
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  for (const std::string& e : g_forbidden_extensions) {
    if (has_ext && ext == e) return true;
  }
  for (const std::string& n : g_forbidden_names) {
    // Names are compared without their extension: an entry "notes" would refuse both notes.mp4 and
    // notes.mov.
    if (stem == n) return true;
  }
  return false;
}

// Draws a labelled picture in place of a real thumbnail. valid and pending are left as the caller
// set them.
bool ktv_fileinfo::make_placeholder_thumbnail(ktv_fileinfo& info, const std::string& text) {
  info.placeholder = 1;
  info.width = info.height = info.thumb_width = info.thumb_height = kThumbnailSize;
  wxBitmap bitmap(kThumbnailSize, kThumbnailSize, 24);
  {
    // The block ends the device context before the bitmap is converted, because a bitmap must not
    // be selected into one while it is being read.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(1, 1, 254, 254);
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawRectangle(2, 2, 253, 253);
    dc.SetFont(wxFont(wxFontInfo(18).Light()));
    dc.SetTextForeground(*wxBLACK);
    const wxString label = wxString::FromUTF8(text.empty() ? "X" : text);
    dc.DrawLabel(label, wxRect(0, 0, kThumbnailSize, kThumbnailSize), wxALIGN_CENTRE);
  }
  const wxImage image = bitmap.ConvertToImage();
  auto pixels = std::make_shared<std::vector<uint8_t>>(kThumbnailBytes);
  const unsigned char* rgb = image.GetData();
  // wxImage keeps its top row first in red, green, blue. The rows are copied in reverse, row 0 to
  // the last place, and mt_flip_it then swaps the colours, which gives the same layout as a real
  // thumbnail.
  for (uint64_t y = 0; y < kThumbnailSize; ++y) {
    std::memcpy(pixels->data() + (kThumbnailSize - 1 - y) * kThumbnailSize * 3, rgb + y * kThumbnailSize * 3,
                kThumbnailSize * 3);
  }
  mt_flip_it(pixels->data(), kThumbnailBytes);
  info.pixels = std::move(pixels);
  info.pixel_bytes = kThumbnailBytes;
  return true;
}
