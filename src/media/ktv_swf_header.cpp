/*
 * Decodes the start of an SWF file into a t_swf_info, or refuses it with a reason in words.
 * Reading from disk only fetches one block and hands it to the parser, so both entry points apply
 * the same checks. The parser first brings plain and zlib files to the same small buffer, and from
 * there one path reads the bit-packed rectangle, the rate and the count. The result is reset at
 * the start and filled after the last check, so a refusal leaves it at its defaults.
 */
#include "media/ktv_swf_header.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kMaxFileLength = 1u << 30;  // larger declared lengths are refused
constexpr size_t kReadBytes = 4096;            // enough for any compressed header
constexpr size_t kHeaderBody = 32;             // the rectangle (at most 17 bytes), rate and count
constexpr int kMaxSide = 16384;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Inflates the start of a zlib stream: at most room bytes; answers how many came out.
size_t inflate_start(const uint8_t* data, size_t size, uint8_t* out, size_t room) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(room);
  // Inflation stops when the output is full or the input runs out, so a truncated stream still
  // yields its first bytes.
  const int result = inflate(&z, Z_SYNC_FLUSH);
  const size_t produced = room - z.avail_out;
  inflateEnd(&z);
  // Z_BUF_ERROR only means that no further progress was possible. The bytes produced still count,
  // and the caller checks whether they are enough.
  return result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR ? produced : 0;
}

}  // namespace

bool swf_parse_header(const uint8_t* data, size_t size, t_swf_info& info, std::string& reason) {
  info = t_swf_info{};
  if (!data || size < 8) {
    reason = "the file is too short for an SWF header";
    return false;
  }
  const bool plain = std::memcmp(data, "FWS", 3) == 0, zlib = std::memcmp(data, "CWS", 3) == 0;
  if (!plain && !zlib) {
    reason = std::memcmp(data, "ZWS", 3) == 0 ? "LZMA-compressed SWF files are not read" : "not an SWF file";
    return false;
  }
  const uint32_t length = le32(data + 4);
  if (length < 8 + 5 || length > kMaxFileLength) {
    reason = "the SWF header declares a file length of " + std::to_string(length) + " bytes";
    return false;
  }
  uint8_t body[kHeaderBody] = {};
  size_t have = 0;
  if (plain) {
    have = std::min(size - 8, kHeaderBody);
    std::memcpy(body, data + 8, have);
  } else {
    have = inflate_start(data + 8, size - 8, body, kHeaderBody);
  }
  if (have < 1) {
    reason = "the SWF header cannot be read";
    return false;
  }
  const int bits = body[0] >> 3;
  // The top five bits give the width of each of the four fields, rounded up here to whole bytes:
  // 15 bits make 5 + 60 = 65 bits, so 9 bytes. The largest width, 31, needs 17, which with the 4
  // bytes after it fits the buffer.
  const size_t rect_bytes = (5 + 4 * static_cast<size_t>(bits) + 7) / 8;
  if (bits == 0 || have < rect_bytes + 4) {
    reason = "the SWF header is cut short";
    return false;
  }
  int32_t fields[4] = {};
  size_t bit = 5;
  for (int32_t& f : fields) {
    // Bits are taken from the highest down. In a 15-bit field, 0x7FFF has its top bit set and
    // becomes -1.
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i, ++bit) v = v << 1 | ((body[bit / 8] >> (7 - bit % 8)) & 1u);
    // Sign extension of the bits-wide field.
    f = bits < 32 && (v >> (bits - 1)) ? static_cast<int32_t>(v | ~((1u << bits) - 1)) : static_cast<int32_t>(v);
  }
  // Fields come as minimum and maximum pairs, x before y. 11000 twips give 550 pixels; fewer than
  // 20 give 0 and are refused below.
  const int64_t width = (static_cast<int64_t>(fields[1]) - fields[0]) / 20;
  const int64_t height = (static_cast<int64_t>(fields[3]) - fields[2]) / 20;
  const uint8_t* tail = body + rect_bytes;
  // The low byte is the fraction: 128 and then 24 give 24.5.
  const double rate = tail[1] + tail[0] / 256.0;
  const uint32_t frames = static_cast<uint32_t>(tail[2]) | static_cast<uint32_t>(tail[3]) << 8;
  // A rate of 0 is refused, so callers may divide by it; a frame count of 0 passes here.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !(rate > 0)) {
    reason = "the SWF header gives a frame of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels at " + std::to_string(rate) + " frames per second";
    return false;
  }
  if (data[3] == 0) {
    reason = "the SWF header gives version 0";
    return false;
  }
  info.version = data[3];
  info.compressed = zlib;
  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  info.frames_per_second = rate;
  info.frame_count = frames;
  return true;
}

bool swf_read_header(const std::string& path, t_swf_info& info, std::string& reason) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    info = t_swf_info{};
    reason = "the file cannot be read";
    return false;
  }
  std::vector<uint8_t> bytes(kReadBytes);
  // Shrinks to what was read, so an empty or tiny file reaches the parser's length check.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
  return swf_parse_header(bytes.data(), bytes.size(), info, reason);
}
