/*
 * Packs frames into records and writes the records of one chunk to its file. Pixels are compressed
 * as they are, or turned into DXT5 blocks first, and pack_record does the final compression for
 * both ways. The writer takes the write-lock name and writes the header on construction,
 * add_record appends frames in order, and finish commits the file and gives the name back. A
 * failure in one step stays in ok_, which blocks further records and the commit.
 */
#include "media/ktv_framecache_writer.h"

#include "media/ktv_dxt.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_media_types.h"
#include "media/ktv_mt_utils.h"

#include <cstring>

bool framecache_pack_frame(const uint8_t* pixels, size_t pixel_bytes, uint32_t format, int32_t width, int32_t height,
                           bool lossless, int quality, std::vector<uint8_t>& work, std::vector<uint8_t>& packed) {
  return framecache_pack_frame(pixels, pixel_bytes, format, width, height, lossless,
                               mt_dxt5_compressor_for_quality(quality), work, packed);
}

namespace {

size_t pack_record(const uint8_t* record, size_t record_bytes, std::vector<uint8_t>& packed) {
  const size_t bound = mt_compress_bound(record_bytes);
  // The buffer only grows and may be larger than the record, so callers must go by the returned
  // length.
  if (packed.size() < bound) packed.resize(bound);
  return mt_compress(record, record_bytes, packed.data(), bound, 1);
}

}  // namespace

size_t framecache_pack_bgra_in_place(uint8_t* pixels, int32_t width, int32_t height, bool lossless,
                                     const std::function<void(const uint8_t*, uint8_t*, int, int)>& compress,
                                     std::vector<uint8_t>& dxt, std::vector<uint8_t>& packed, bool rgba) {
  if (width <= 0 || height <= 0) return 0;
  const size_t raw_bytes = static_cast<size_t>(width) * height * 4;
  if (lossless) return pack_record(pixels, raw_bytes, packed);
  const size_t record_bytes = dxt5_image_bytes(width, height);
  if (dxt.size() < record_bytes) dxt.resize(record_bytes);
  // Only the DXT5 way gets here; lossless records keep the byte order they came in. The caller's
  // pixels stay swapped afterwards.
  if (!rgba) mt_flip_it_bgra(pixels, raw_bytes);
  compress(pixels, dxt.data(), width, height);
  return pack_record(dxt.data(), record_bytes, packed);
}

bool framecache_pack_frame(const uint8_t* pixels, size_t pixel_bytes, uint32_t format, int32_t width, int32_t height,
                           bool lossless, t_dxt5_compressor compress, std::vector<uint8_t>& work,
                           std::vector<uint8_t>& packed) {
  namespace fmt = ktv_frame_format;
  if (width <= 0 || height <= 0) return false;
  const size_t raw_bytes = static_cast<size_t>(width) * height * 4;
  size_t n = 0;
  if (lossless) {
    if (pixel_bytes < raw_bytes) return false;
    n = pack_record(pixels, raw_bytes, packed);
  } else if (format == fmt::dxt1 || format == fmt::dxt5 || format == fmt::dxt5_mt) {
    const size_t record_bytes = format == fmt::dxt1 ? dxt1_image_bytes(width, height) : dxt5_image_bytes(width, height);
    if (pixel_bytes < record_bytes) return false;
    n = pack_record(pixels, record_bytes, packed);
  } else {
    if (pixel_bytes < raw_bytes) return false;
    const size_t record_bytes = dxt5_image_bytes(width, height);
    // One buffer serves both steps: the swapped copy lies in front and the DXT5 blocks start at
    // raw_bytes. The copy is needed because pixels must not change.
    work.resize(raw_bytes + record_bytes);
    std::memcpy(work.data(), pixels, raw_bytes);
    mt_flip_it_bgra(work.data(), raw_bytes);
    compress(work.data(), work.data() + raw_bytes, width, height);
    n = pack_record(work.data() + raw_bytes, record_bytes, packed);
  }
  // The caller learns the record's length from the vector's size alone, so the spare room is cut
  // off; a failed packing leaves it empty.
  packed.resize(n);
  return n > 0;
}

ktv_framecache_writer::ktv_framecache_writer(const std::string& folder, uint32_t frame,
                                             const t_cachefile_header& header)
    : path_(framecache_chunk_name(folder, frame)),
      out_(folder.empty() ? std::string() : path_),
      header_frames_(header.frames) {
  if (folder.empty() || !out_.is_open()) return;
  // The name is taken only once the file is open, and locked_ records that this writer has to give
  // it back.
  set_cache_write_locked_file(path_);
  locked_ = true;
  ok_ = cachefile_write_header(out_, header) == kCacheFirstRecord;
}

ktv_framecache_writer::~ktv_framecache_writer() {
  out_.discard();
  // After finish locked_ is false, so a name set by a later writer is left alone.
  if (locked_) set_cache_write_locked_file("");
}

bool ktv_framecache_writer::add_record(const uint8_t* packed, size_t size) {
  ok_ = ok_ && cachefile_write_record(out_, packed, size);
  if (ok_) ++records_;
  return ok_;
}

bool ktv_framecache_writer::finish(std::string* error_text) {
  // The header counts the frames the chunk really holds (a source may end before its counted frames).
  if (ok_ && records_ != header_frames_) ok_ = cachefile_patch_frame_count(out_, records_);
  // The commit runs while the path is still write-locked, so a reader cannot claim it until the
  // file is in place.
  const bool done = ok_ && out_.commit(error_text);
  if (!ok_ && error_text && error_text->empty()) *error_text = out_.error();
  if (locked_) set_cache_write_locked_file("");
  locked_ = false;
  // From here add_record writes nothing and a second finish answers false.
  ok_ = false;
  return done;
}
