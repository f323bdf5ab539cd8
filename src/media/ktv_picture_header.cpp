#include "media/ktv_picture_header.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

// Every header below lies in the file's first bytes.
constexpr size_t kHeadBytes = 64 * 1024;

std::vector<uint8_t> read_head(const std::string& path) {
  std::vector<uint8_t> head(kHeadBytes);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return head;
}

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

// The first place of `tag` in the head at or after `from`, or npos.
size_t find_tag(const std::vector<uint8_t>& head, std::string_view tag, size_t from = 0) {
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  return text.find(tag, from);
}

// WBMP's multi-byte integers: 7 bits a byte, high bit set on all but the last (at most 4 bytes).
bool wbmp_number(const std::vector<uint8_t>& head, size_t& at, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4 && at < head.size(); ++i) {
    const uint8_t b = head[at++];
    value = value << 7 | (b & 0x7f);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// XBM: "#define <name>_width N" and "..._height N".
bool xbm_number(const std::vector<uint8_t>& head, std::string_view key, uint32_t& value) {
  const size_t at = find_tag(head, key);
  if (at == std::string::npos) return false;
  size_t i = at + key.size();
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
  uint64_t n = 0;
  size_t digits = 0;
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9' && digits < 10; ++i, ++digits)
    n = n * 10 + (head[i] - '0');
  if (digits == 0 || n > UINT32_MAX) return false;
  value = static_cast<uint32_t>(n);
  return true;
}

// GIF: the logical screen's size, and the first picture's (decoded at its own size, which may be
// larger): after the global colour table and the extension blocks before it.
bool gif_size(const std::vector<uint8_t>& head, uint32_t& width, uint32_t& height) {
  const size_t n = head.size();
  const uint8_t* p = head.data();
  if (n < 13 || std::memcmp(p, "GIF", 3) != 0) return false;
  width = le16(p + 6);
  height = le16(p + 8);
  size_t at = 13;
  if (p[10] & 0x80) at += 3u << ((p[10] & 7) + 1);
  while (at < n) {
    if (p[at] == 0x2c) {  // image descriptor: left, top, width, height
      if (at + 9 > n) return false;
      width = std::max(width, le16(p + at + 5));
      height = std::max(height, le16(p + at + 7));
      return true;
    }
    if (p[at] != 0x21 || at + 2 >= n) return false;  // only extension blocks come before it
    at += 2;
    while (at < n && p[at] != 0) at += p[at] + 1u;  // its sub-blocks, up to the empty one
    ++at;
  }
  return false;
}

}  // namespace

bool read_header_only_size(int fif, const std::string& path, uint32_t& width, uint32_t& height) {
  width = height = 0;
  const std::vector<uint8_t> head = read_head(path);
  const size_t n = head.size();
  const uint8_t* p = head.data();
  switch (static_cast<FREE_IMAGE_FORMAT>(fif)) {
    case FIF_GIF:
      return gif_size(head, width, height);
    case FIF_DDS:  // "DDS ", the header's size (124), flags, height, width
      if (n < 20 || std::memcmp(p, "DDS ", 4) != 0) return false;
      height = le32(p + 12);
      width = le32(p + 16);
      return true;
    case FIF_SGI:  // magic 474, storage, bytes per channel, dimensions, x size, y size
      if (n < 10 || be16(p) != 474) return false;
      width = be16(p + 6);
      height = be16(p + 8);
      return true;
    case FIF_J2K: {  // the codestream's SIZ segment: Xsiz, Ysiz, XOsiz, YOsiz
      if (n < 24 || be16(p) != 0xff4f || be16(p + 2) != 0xff51) return false;
      const uint32_t x = be32(p + 8), y = be32(p + 12), x0 = be32(p + 16), y0 = be32(p + 20);
      if (x0 > x || y0 > y) return false;
      width = x - x0;
      height = y - y0;
      return true;
    }
    case FIF_JP2: {  // the image header box: height, width
      const size_t at = find_tag(head, "ihdr");
      if (at == std::string::npos || at + 12 > n) return false;
      height = be32(p + at + 4);
      width = be32(p + at + 8);
      return true;
    }
    case FIF_IFF: {  // the bitmap header chunk: width, height
      const size_t at = find_tag(head, "BMHD");
      if (at == std::string::npos || at + 12 > n) return false;
      width = be16(p + at + 8);
      height = be16(p + at + 10);
      return true;
    }
    case FIF_MNG: {  // the frame size, and every embedded picture's header (the larger wins)
      const size_t at = find_tag(head, "MHDR");
      if (at == std::string::npos || at + 12 > n) return false;
      width = be32(p + at + 4);
      height = be32(p + at + 8);
      for (size_t i = find_tag(head, "IHDR"); i != std::string::npos && i + 12 <= n;
           i = find_tag(head, "IHDR", i + 4)) {
        width = std::max(width, be32(p + i + 4));
        height = std::max(height, be32(p + i + 8));
      }
      return true;
    }
    case FIF_WBMP: {  // type, fixed header, then width and height as multi-byte integers
      size_t at = 0;
      uint32_t type = 0, fixed = 0;
      return wbmp_number(head, at, type) && wbmp_number(head, at, fixed) && wbmp_number(head, at, width) &&
             wbmp_number(head, at, height);
    }
    case FIF_XBM:
      return xbm_number(head, "_width", width) && xbm_number(head, "_height", height);
    case FIF_PICT:  // 512 bytes of application header, the picture's size, then its frame
      if (n < 522) return false;
      {
        const auto top = static_cast<int16_t>(be16(p + 514)), left = static_cast<int16_t>(be16(p + 516));
        const auto bottom = static_cast<int16_t>(be16(p + 518)), right = static_cast<int16_t>(be16(p + 520));
        if (bottom < top || right < left) return false;
        width = static_cast<uint32_t>(right - left);
        height = static_cast<uint32_t>(bottom - top);
      }
      return true;
    case FIF_KOALA:  // always 320 x 200
      width = 320;
      height = 200;
      return true;
    default:
      return false;
  }
}

namespace {

// A TGA file's fixed header (18 bytes), its identification text and its colour map must be there
// and name a kind of picture TGA has; FreeImage's reader trusts them (a 17-byte file crashed it).
std::string targa_header_refusal(const std::string& path) {
  const std::vector<uint8_t> head = read_head(path);
  if (head.size() < 18) return "the file ends inside its TGA header";
  const uint8_t* p = head.data();
  const uint32_t map_type = p[1], image_type = p[2], map_length = le16(p + 5), map_bits = p[7], depth = p[16];
  const bool known_type =
      image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9 || image_type == 10 || image_type == 11;
  const bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  if (map_type > 1 || !known_type || !known_depth) return "its TGA header names no kind of TGA picture";
  const uint64_t map_bytes = map_type ? uint64_t(map_length) * ((map_bits + 7) / 8) : 0;
  std::error_code error;
  const uint64_t bytes = std::filesystem::file_size(path, error);
  if (error || bytes < 18 + uint64_t(p[0]) + map_bytes) return "the file ends inside its TGA header";
  return {};
}

// The next number of a PBM, PGM or PPM header from `at`: blanks and "#" comments first, then its
// digits. False when there are none or it is beyond what an int holds.
bool pnm_header_number(const std::vector<uint8_t>& head, size_t& at, uint64_t& value) {
  while (at < head.size()) {
    if (head[at] == '#') {
      while (at < head.size() && head[at] != '\n' && head[at] != '\r') ++at;
    } else if (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' || head[at] == '\r' || head[at] == '\v' ||
               head[at] == '\f') {
      ++at;
    } else {
      break;
    }
  }
  value = 0;
  const size_t first = at;
  while (at < head.size() && head[at] >= '0' && head[at] <= '9') {
    value = value * 10 + (head[at] - '0');
    if (value > 0x7FFFFFFF) return false;
    ++at;
  }
  return at > first;
}

// The binary and plain-text PBM, PGM and PPM: the header's width and height are numbers FreeImage's
// readers take the same way (a number past an int wraps, and its header reader and its pixel reader
// wrap it differently: a 30-digit width read as 14 by the one overran the picture of the other), and
// there is at least one byte for every sample they claim.
std::string pnm_data_refusal(const std::string& path, uint32_t width, uint32_t height) {
  const std::vector<uint8_t> head = read_head(path);
  if (head.size() < 2 || head[0] != 'P') return {};
  size_t at = 2;
  uint64_t header_width = 0, header_height = 0;
  if (head[1] >= '1' && head[1] <= '6' &&
      (!pnm_header_number(head, at, header_width) || !pnm_header_number(head, at, header_height) ||
       header_width != width || header_height != height)) {
    return "its header's width and height are no size FreeImage reads as " + std::to_string(width) + " x " +
           std::to_string(height);
  }
  const uint64_t pixels = uint64_t(width) * height;
  uint64_t samples = 0;
  switch (head[1]) {
    case '4':  // eight pixels a byte, each row starting on a byte
      samples = (uint64_t(width) + 7) / 8 * height;
      break;
    case '1':
    case '2':
    case '5':
      samples = pixels;
      break;
    case '3':
    case '6':
      samples = pixels * 3;
      break;
    default:
      return {};
  }
  std::error_code error;
  const uint64_t bytes = std::filesystem::file_size(path, error);
  if (error || bytes >= samples) return {};
  return "the file ends before its " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace

std::string picture_header_refusal(int fif, const std::string& path) {
  return fif == FIF_TARGA ? targa_header_refusal(path) : std::string();
}

std::string picture_data_refusal(int fif, const std::string& path, uint32_t width, uint32_t height) {
  switch (static_cast<FREE_IMAGE_FORMAT>(fif)) {
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:  // FreeImage names any of them by the first it knows: the file's magic tells which
      return pnm_data_refusal(path, width, height);
    default:
      return {};
  }
}
