#include "media/ktv_dxt.h"

#include <algorithm>
#include <cstring>

namespace {

inline uint16_t pack565(int r, int g, int b) {
  return static_cast<uint16_t>(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255));
}

inline void unpack565(uint16_t c, int rgb[3]) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void encode_alpha(const uint8_t rgba[64], uint8_t out[8]) {
  int lo = 255, hi = 0;
  for (int i = 0; i < 16; ++i) {
    lo = std::min<int>(lo, rgba[i * 4 + 3]);
    hi = std::max<int>(hi, rgba[i * 4 + 3]);
  }
  out[0] = static_cast<uint8_t>(hi);
  out[1] = static_cast<uint8_t>(lo);
  uint64_t bits = 0;
  if (hi > lo) {
    // Eight-value mode: index 0 = hi, 1 = lo, 2..7 = steps from hi towards lo.
    const int range = hi - lo;
    for (int i = 0; i < 16; ++i) {
      const int t = ((hi - rgba[i * 4 + 3]) * 14 + range) / (2 * range);  // 0..7, rounded
      const uint64_t index = t == 0 ? 0 : (t == 7 ? 1 : static_cast<uint64_t>(t + 1));
      bits |= index << (3 * i);
    }
  }
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void encode_colour(const uint8_t rgba[64], uint8_t out[8]) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0}, sum[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int v = rgba[i * 4 + c];
      lo[c] = std::min(lo[c], v);
      hi[c] = std::max(hi[c], v);
      sum[c] += v;
    }
  }
  // The widest channel leads; a channel that falls while it rises runs the other way along the axis.
  int lead = 0;
  for (int c = 1; c < 3; ++c) {
    if (hi[c] - lo[c] > hi[lead] - lo[lead]) lead = c;
  }
  int cov[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    const int d = rgba[i * 4 + lead] * 16 - sum[lead];
    for (int c = 0; c < 3; ++c) cov[c] += d * (rgba[i * 4 + c] * 16 - sum[c]) / 256;
  }
  int e0[3], e1[3];
  for (int c = 0; c < 3; ++c) {
    const int inset = (hi[c] - lo[c]) >> 4;
    const int top = hi[c] - inset, bottom = lo[c] + inset;
    e0[c] = cov[c] < 0 ? bottom : top;
    e1[c] = cov[c] < 0 ? top : bottom;
  }
  uint16_t c0 = pack565(e0[0], e0[1], e0[2]);
  uint16_t c1 = pack565(e1[0], e1[1], e1[2]);
  if (c0 < c1) std::swap(c0, c1);  // indices are measured from the final c1 below
  write16(out, c0);
  write16(out + 2, c1);
  uint32_t bits = 0;
  if (c0 != c1) {
    int p0[3], p1[3];
    unpack565(c0, p0);
    unpack565(c1, p1);
    const int d[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    const int dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    static constexpr uint32_t kIndexOf[4] = {1, 3, 2, 0};  // thirds from c1 to c0
    for (int i = 0; i < 16; ++i) {
      const int dot = (rgba[i * 4] - p1[0]) * d[0] + (rgba[i * 4 + 1] - p1[1]) * d[1] + (rgba[i * 4 + 2] - p1[2]) * d[2];
      int step = dd > 0 ? (dot * 6 + dd) / (2 * dd) : 0;  // round(3 * dot / dd)
      step = std::clamp(step, 0, 3);
      bits |= kIndexOf[step] << (2 * i);
    }
  }
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void decode_colour(const uint8_t block[8], uint8_t rgba[64], bool four_colours_always) {
  const uint16_t c0 = read16(block), c1 = read16(block + 2);
  int p[4][4];
  unpack565(c0, p[0]);
  unpack565(c1, p[1]);
  p[0][3] = p[1][3] = 255;
  if (four_colours_always || c0 > c1) {
    for (int c = 0; c < 3; ++c) {
      p[2][c] = (2 * p[0][c] + p[1][c]) / 3;
      p[3][c] = (p[0][c] + 2 * p[1][c]) / 3;
    }
    p[2][3] = p[3][3] = 255;
  } else {
    for (int c = 0; c < 3; ++c) {
      p[2][c] = (p[0][c] + p[1][c]) / 2;
      p[3][c] = 0;
    }
    p[2][3] = 255;
    p[3][3] = 0;
  }
  const uint32_t bits = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
  for (int i = 0; i < 16; ++i) {
    const int* q = p[(bits >> (2 * i)) & 3];
    for (int c = 0; c < 4; ++c) rgba[i * 4 + c] = static_cast<uint8_t>(q[c]);
  }
}

template <class Decode>
void decode_image(const uint8_t* blocks, int width, int height, uint8_t* rgba, size_t block_bytes, Decode decode) {
  const int bw = (width + 3) / 4, bh = (height + 3) / 4;
  uint8_t pixels[64];
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      decode(blocks + (static_cast<size_t>(by) * bw + bx) * block_bytes, pixels);
      for (int y = 0; y < 4 && by * 4 + y < height; ++y) {
        const int columns = std::min(4, width - bx * 4);
        std::memcpy(rgba + (static_cast<size_t>(by * 4 + y) * width + bx * 4) * 4, pixels + y * 16, columns * 4);
      }
    }
  }
}

}  // namespace

void dxt5_encode_block_fast(const uint8_t rgba[64], uint8_t block[16]) {
  encode_alpha(rgba, block);
  encode_colour(rgba, block + 8);
}

void dxt5_decode_block(const uint8_t block[16], uint8_t rgba[64]) {
  decode_colour(block + 8, rgba, true);
  const int a0 = block[0], a1 = block[1];
  int a[8] = {a0, a1};
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    a[6] = 0;
    a[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) rgba[i * 4 + 3] = static_cast<uint8_t>(a[(bits >> (3 * i)) & 7]);
}

void dxt1_decode_block(const uint8_t block[8], uint8_t rgba[64]) { decode_colour(block, rgba, false); }

void dxt5_decode_image(const uint8_t* blocks, int width, int height, uint8_t* rgba) {
  decode_image(blocks, width, height, rgba, 16, dxt5_decode_block);
}

void dxt1_decode_image(const uint8_t* blocks, int width, int height, uint8_t* rgba) {
  decode_image(blocks, width, height, rgba, 8, dxt1_decode_block);
}

void dxt_gather_block(const uint8_t* rgba, int width, int height, int bx, int by, uint8_t block[64]) {
  for (int y = 0; y < 4; ++y) {
    const int sy = std::min(by * 4 + y, height - 1);
    const uint8_t* row = rgba + static_cast<size_t>(sy) * width * 4;
    const int sx0 = bx * 4;
    if (sx0 + 4 <= width) {
      std::memcpy(block + y * 16, row + sx0 * 4, 16);
    } else {
      for (int x = 0; x < 4; ++x) std::memcpy(block + y * 16 + x * 4, row + std::min(sx0 + x, width - 1) * 4, 4);
    }
  }
}

size_t dxt5_image_bytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * 16;
}

size_t dxt1_image_bytes(int width, int height) { return dxt5_image_bytes(width, height) / 2; }
