#pragma once
// Media kind ids and the pixel-format codes of cached frames.

#include <cstdint>

// The kind of a media object (ktv_cached_media::get_type) and the answer of the media cache's
// classification. 1 is not used; 11 is only ever a classification result.
enum t_media_type : int32_t {
  MEDIA_TYPE_PICTUREFOLDER = 0,
  MEDIA_TYPE_PICTURE = 2,
  MEDIA_TYPE_SWF = 3,
  MEDIA_TYPE_LIVE = 4,
  MEDIA_TYPE_FFMPEG = 5,
  MEDIA_TYPE_TEXT = 6,
  MEDIA_TYPE_RICHTEXT = 7,
  MEDIA_TYPE_HAP = 8,
  MEDIA_TYPE_PDF = 9,
  MEDIA_TYPE_DUMMY = 10,
  MEDIA_TYPE_UNKNOWN = 11,
};

// The codec choice of a video file: "External Codec" (FFmpeg, with sound) or "Internal Codec" (the
// frame cache alone).
enum class t_codec_route { external, internal };

// Pixel formats of a cached frame (GL enums and the program's own codes for packed frames).
namespace ktv_frame_format {
constexpr uint32_t none = 0;
constexpr uint32_t bgr = 0x80E0;           // GL_BGR, 24-bit pixels in an owned copy
constexpr uint32_t bgra = 0x80E1;          // GL_BGRA, 32-bit pixels in an owned copy
constexpr uint32_t dxt1 = 0x83F0;          // DXT1 blocks in a chunk file
constexpr uint32_t dxt5 = 0x83F3;          // DXT5 blocks in a chunk file, LZF packed
constexpr uint32_t lossless_lzf = 0xFF00;  // 32-bit BGRA in a chunk file, LZF packed
constexpr uint32_t lossless_mt = 0xFF10;   // 32-bit BGRA in a chunk file, packed by mt_compress
constexpr uint32_t dxt5_mt = 0xFF20;       // DXT5 blocks in a chunk file, packed by mt_compress

// Formats whose data lives in a chunk file and goes through the media's unpacker.
constexpr bool is_packed(uint32_t format) {
  return format == dxt1 || format == dxt5 || format == lossless_lzf || format == lossless_mt || format == dxt5_mt;
}
constexpr bool is_uncompressed(uint32_t format) { return format == bgr || format == bgra; }
}  // namespace ktv_frame_format

// Bytes of a compressed image: width and height rounded up to multiples of 4; DXT1 and RGTC1 half a
// byte per pixel (at least 8), DXT3, DXT5 and BPTC one byte per pixel (at least 16); other formats 0.
// 64-bit, so sizes of very large images stay exact.
int64_t gl_compressed_image_size(int32_t width, int32_t height, int32_t depth, uint32_t gl_format);
