#pragma once
// Section headers and format identifiers of HAP frames, shared by the decoding and encoding halves
// of the codec. Private to src/media/ktv_hap_*.cpp.

#include "media/ktv_hap.h"

#include <cstddef>
#include <cstdint>

namespace ktv::hap {

// Section types.
inline constexpr unsigned int kSectionMultipleImages = 0x0D;
inline constexpr unsigned int kSectionDecodeInstructions = 0x01;
inline constexpr unsigned int kSectionChunkCompressors = 0x02;
inline constexpr unsigned int kSectionChunkSizes = 0x03;
inline constexpr unsigned int kSectionChunkOffsets = 0x04;

// Compressor nibbles of texture sections and compressor bytes of chunks.
inline constexpr unsigned int kCompressorNone = 0x0A;
inline constexpr unsigned int kCompressorSnappy = 0x0B;
inline constexpr unsigned int kCompressorComplex = 0x0C;

// The largest chunk count whose decode instructions (5 x n + 8 bytes) still fit a 4-byte header.
inline constexpr unsigned int kMaxChunkCount = 3355431;

// One section read from a frame: its body lies entirely inside the bytes it was read from.
struct t_section {
  const uint8_t* body = nullptr;
  size_t size = 0;
  unsigned int type = 0;
  size_t header_length = 0;
};

inline uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void write_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Reads the section at p, which has `left` readable bytes. BAD_FRAME when the header or the body
// does not fit.
inline t_hap_result read_section(const uint8_t* p, size_t left, t_section& out) {
  if (left < 4) return HAP_RESULT_BAD_FRAME;
  size_t size = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 | static_cast<size_t>(p[2]) << 16;
  size_t header = 4;
  if (size == 0) {
    if (left < 8) return HAP_RESULT_BAD_FRAME;
    size = read_le32(p + 4);
    header = 8;
  }
#ifndef KTV_FUZZ_PLANTED_FAULT  // only the fuzz pass's own test of itself builds without this bound
  if (size > left - header) return HAP_RESULT_BAD_FRAME;
#endif
  out.body = p + header;
  out.size = size;
  out.type = p[3];
  out.header_length = header;
  return HAP_RESULT_NO_ERROR;
}

// Writes a 4- or 8-byte section header.
inline void hap_write_section_header(uint8_t* p, size_t header_length, size_t size, unsigned int type) {
  if (header_length == 4) {
    p[0] = static_cast<uint8_t>(size);
    p[1] = static_cast<uint8_t>(size >> 8);
    p[2] = static_cast<uint8_t>(size >> 16);
  } else {
    p[0] = p[1] = p[2] = 0;
    write_le32(p + 4, static_cast<uint32_t>(size));
  }
  p[3] = static_cast<uint8_t>(type);
}

// Format constant of a format identifier (low nibble of a texture section type); 0 when unknown.
inline unsigned int hap_format_for_identifier(unsigned int identifier) {
  switch (identifier) {
    case 0x0B:
      return HAP_TEXTURE_FORMAT_RGB_DXT1;
    case 0x0E:
      return HAP_TEXTURE_FORMAT_RGBA_DXT5;
    case 0x0F:
      return HAP_TEXTURE_FORMAT_YCOCG_DXT5;
    case 0x01:
      return HAP_TEXTURE_FORMAT_A_RGTC1;
    case 0x0C:
      return HAP_TEXTURE_FORMAT_RGBA_BPTC_UNORM;
    default:
      return 0;
  }
}

// Format identifier of a format constant; 0 when the format is not one of the five.
inline unsigned int identifier_for_format(unsigned int format) {
  switch (format) {
    case HAP_TEXTURE_FORMAT_RGB_DXT1:
      return 0x0B;
    case HAP_TEXTURE_FORMAT_RGBA_DXT5:
      return 0x0E;
    case HAP_TEXTURE_FORMAT_YCOCG_DXT5:
      return 0x0F;
    case HAP_TEXTURE_FORMAT_A_RGTC1:
      return 0x01;
    case HAP_TEXTURE_FORMAT_RGBA_BPTC_UNORM:
      return 0x0C;
    default:
      return 0;
  }
}

// Bytes per 4 x 4 block.
inline size_t block_bytes(unsigned int format) {
  return format == HAP_TEXTURE_FORMAT_RGB_DXT1 || format == HAP_TEXTURE_FORMAT_A_RGTC1 ? 8 : 16;
}

}  // namespace ktv::hap
