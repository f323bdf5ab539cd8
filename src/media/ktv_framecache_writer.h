#pragma once
// Writing frame-cache chunks: the per-frame work shared by the compression thread and KTV_ENCODER
// (DXT5 compression and second-stage packing of one frame) and a writer of one chunk file.
//
// A chunk is written to a temporary file beside its final name and renamed over it when finished,
// so a reader never maps half a chunk; the chunk's path is the write-locked file meanwhile.

#include "core/ktv_file_io.h"
#include "media/ktv_mt_utils.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ktv_cached_media;
struct t_cachefile_header;

// Packs one frame into a record for a "ktv5" (lossless: the frame as delivered) or "ktv6" (DXT5)
// chunk. pixels holds the frame unpacked: DXT1 or DXT5 blocks (formats 0x83F0, 0x83F3, 0xFF20) are
// packed as they are; other frames are 32-bit BGRA, flipped into RGBA and DXT5-compressed by the
// "/compression/" "quality" value first. work is scratch space; packed receives the record.
// False when the pixels are too few for the frame or the record cannot be packed.
bool framecache_pack_frame(const uint8_t* pixels, size_t pixel_bytes, uint32_t format, int32_t width, int32_t height,
                           bool lossless, int quality, std::vector<uint8_t>& work, std::vector<uint8_t>& packed);
// The same with the DXT5 compressor given (one of ktv_mt_utils' mt_compress_dxt5_*).
bool framecache_pack_frame(const uint8_t* pixels, size_t pixel_bytes, uint32_t format, int32_t width, int32_t height,
                           bool lossless, t_dxt5_compressor compress, std::vector<uint8_t>& work,
                           std::vector<uint8_t>& packed);
// The record of a width x height BGRA frame that may be changed (its bytes are swapped into RGBA in
// place for DXT5): dxt is scratch space for the blocks, packed grows to the largest record and keeps
// its size, so buffers used frame after frame are never allocated or cleared again. Returns the
// record's length in packed, 0 when it cannot be packed. compress codes the DXT5 blocks (one of
// ktv_mt_utils' mt_compress_dxt5_*, or a coder that shares the work). With rgba the pixels of a
// DXT5 record are in RGBA order already (a copy that swapped them on its way) and are not swapped.
size_t framecache_pack_bgra_in_place(uint8_t* pixels, int32_t width, int32_t height, bool lossless,
                                     const std::function<void(const uint8_t*, uint8_t*, int, int)>& compress,
                                     std::vector<uint8_t>& dxt, std::vector<uint8_t>& packed, bool rgba = false);

class ktv_framecache_writer {
 public:
  // Starts the chunk that holds frame in the cache folder (ending with a separator; empty: nothing is
  // written) with the header. finish writes the count of the records added into the header.
  ktv_framecache_writer(const std::string& folder, uint32_t frame, const t_cachefile_header& header);
  // The chunk of the media that holds frame, in the media's cache folder, with the media's header
  // (defined with the media's chunk functions).
  ktv_framecache_writer(const ktv_cached_media& media, uint32_t frame);
  // Without finish the temporary file is removed and the chunk is not written.
  ~ktv_framecache_writer();
  ktv_framecache_writer(const ktv_framecache_writer&) = delete;
  ktv_framecache_writer& operator=(const ktv_framecache_writer&) = delete;

  bool ok() const { return ok_; }
  int32_t records() const { return records_; }
  const std::string& path() const { return path_; }
  bool add_record(const uint8_t* packed, size_t size);
  // Puts the chunk in place; false (with error_text) when it cannot be.
  bool finish(std::string* error_text = nullptr);

 private:
  std::string path_;
  ktv::atomic_file_writer out_;
  bool ok_ = false;
  bool locked_ = false;
  int32_t header_frames_ = 0;
  int32_t records_ = 0;
};
