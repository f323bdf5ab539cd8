#include "media/ktv_dxt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline int expand5(int v) { return (v << 3) | (v >> 2); }
inline int expand6(int v) { return (v << 2) | (v >> 4); }

inline void unpack565(uint16_t c, int rgb[3]) {
  rgb[0] = expand5((c >> 11) & 31);
  rgb[1] = expand6((c >> 5) & 63);
  rgb[2] = expand5(c & 31);
}

inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// ---- alpha ----

// Eight-value mode between the block's extremes (index 0 = hi, 1 = lo, 2..7 the steps from hi to lo),
// each pixel on the nearest of the values as the decoder computes them.
void encode_alpha(const uint8_t rgba[64], uint8_t out[8]) {
  uint8_t alpha[16];
  for (int i = 0; i < 16; ++i) alpha[i] = rgba[i * 4 + 3];
  uint8_t lo = alpha[0], hi = alpha[0];
  for (int i = 1; i < 16; ++i) {
    lo = std::min(lo, alpha[i]);
    hi = std::max(hi, alpha[i]);
  }
  out[0] = hi;
  out[1] = lo;
  uint64_t bits = 0;
  if (hi > lo) {
    // The step of a pixel counts the midpoints between neighbouring values that it does not pass.
    uint8_t midpoint[7];
    int value = hi;
    for (int t = 0; t < 7; ++t) {
      const int below = ((6 - t) * hi + (t + 1) * lo) / 7;
      midpoint[t] = static_cast<uint8_t>((value + below) / 2);
      value = below;
    }
    static constexpr uint64_t kIndexOfStep[8] = {0, 2, 3, 4, 5, 6, 7, 1};
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha));
    __m128i steps = _mm_setzero_si128();
    for (int t = 0; t < 7; ++t) {
      const __m128i at_most = _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(static_cast<char>(midpoint[t]))), a);
      steps = _mm_sub_epi8(steps, at_most);  // +1 where the pixel is not above the midpoint
    }
    alignas(16) uint8_t step[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(step), steps);
#else
    uint8_t step[16];
    for (int i = 0; i < 16; ++i) {
      step[i] = 0;
      for (int t = 0; t < 7; ++t) step[i] = static_cast<uint8_t>(step[i] + (alpha[i] <= midpoint[t]));
    }
#endif
    for (int i = 0; i < 16; ++i) bits |= kIndexOfStep[step[i]] << (3 * i);
  }
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// ---- colour ----

// For blocks of one colour: per 8-bit value, the pair of 5-bit (or 6-bit) end points whose
// two-thirds step comes nearest to it, the closer pair preferred among equals.
struct solid_pair {
  uint8_t first, second;
};
struct solid_tables {
  solid_pair five[256], six[256];
};

const solid_tables& solid() {
  static const solid_tables tables = [] {
    solid_tables t{};
    auto fill = [](solid_pair* table, int levels, int (*expand)(int)) {
      for (int v = 0; v < 256; ++v) {
        int best = 1 << 30;
        for (int a = 0; a < levels; ++a) {
          for (int b = 0; b < levels; ++b) {
            const int ea = expand(a), eb = expand(b);
            const int cost = std::abs((2 * ea + eb) / 3 - v) * 100 + std::abs(ea - eb);
            if (cost < best) {
              best = cost;
              table[v] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
            }
          }
        }
      }
    };
    fill(t.five, 32, expand5);
    fill(t.six, 64, expand6);
    return t;
  }();
  return tables;
}

// The 16 pixels of a block, channel by channel.
struct colour_block {
  float c[3][16];
};

inline uint16_t quantise565(const float e[3]) {
  const int r = std::clamp(static_cast<int>(e[0] * (31.0f / 255.0f) + 0.5f), 0, 31);
  const int g = std::clamp(static_cast<int>(e[1] * (63.0f / 255.0f) + 0.5f), 0, 63);
  const int b = std::clamp(static_cast<int>(e[2] * (31.0f / 255.0f) + 0.5f), 0, 31);
  return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

struct colour_fit {
  uint16_t c0 = 0, c1 = 0;
  uint8_t index[16] = {};
  float error = 0;
};

#if defined(__SSE2__)
inline float sum_of(__m128 v) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return (f[0] + f[1]) + (f[2] + f[3]);
}
#endif

// Spreads the block's colours over px and their means over mean; true when all 16 are the same.
bool load_colours(const uint8_t rgba[64], colour_block& px, float mean[3]) {
#if defined(__SSE2__)
  const __m128i low_byte = _mm_set1_epi32(0xFF);
  const __m128i colour_bits = _mm_set1_epi32(0xFFFFFF);
  uint32_t first_pixel;
  std::memcpy(&first_pixel, rgba, 4);
  const __m128i first = _mm_set1_epi32(static_cast<int>(first_pixel & 0xFFFFFF));
  __m128i same = _mm_set1_epi32(-1);
  __m128 sum[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (int q = 0; q < 4; ++q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + q * 16));
    same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_and_si128(v, colour_bits), first));
    for (int c = 0; c < 3; ++c) {
      const __m128 f = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8 * c), low_byte));
      _mm_storeu_ps(px.c[c] + q * 4, f);
      sum[c] = _mm_add_ps(sum[c], f);
    }
  }
  for (int c = 0; c < 3; ++c) mean[c] = sum_of(sum[c]) * (1.0f / 16.0f);
  return _mm_movemask_epi8(same) == 0xFFFF;
#else
  bool solid_block = true;
  for (int c = 0; c < 3; ++c) mean[c] = 0;
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      px.c[c][i] = rgba[i * 4 + c];
      mean[c] += px.c[c][i];
    }
    solid_block = solid_block && std::memcmp(rgba + i * 4, rgba, 3) == 0;
  }
  for (int c = 0; c < 3; ++c) mean[c] *= 1.0f / 16.0f;
  return solid_block;
#endif
}

// Sums of the products of the channels' distances from their means: rr rg rb gg gb bb.
void covariance(const colour_block& px, const float mean[3], float cov[6]) {
#if defined(__SSE2__)
  __m128 acc[6] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(),
                   _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (int q = 0; q < 16; q += 4) {
    const __m128 r = _mm_sub_ps(_mm_loadu_ps(px.c[0] + q), _mm_set1_ps(mean[0]));
    const __m128 g = _mm_sub_ps(_mm_loadu_ps(px.c[1] + q), _mm_set1_ps(mean[1]));
    const __m128 b = _mm_sub_ps(_mm_loadu_ps(px.c[2] + q), _mm_set1_ps(mean[2]));
    acc[0] = _mm_add_ps(acc[0], _mm_mul_ps(r, r));
    acc[1] = _mm_add_ps(acc[1], _mm_mul_ps(r, g));
    acc[2] = _mm_add_ps(acc[2], _mm_mul_ps(r, b));
    acc[3] = _mm_add_ps(acc[3], _mm_mul_ps(g, g));
    acc[4] = _mm_add_ps(acc[4], _mm_mul_ps(g, b));
    acc[5] = _mm_add_ps(acc[5], _mm_mul_ps(b, b));
  }
  for (int k = 0; k < 6; ++k) cov[k] = sum_of(acc[k]);
#else
  for (int k = 0; k < 6; ++k) cov[k] = 0;
  for (int i = 0; i < 16; ++i) {
    const float r = px.c[0][i] - mean[0], g = px.c[1][i] - mean[1], b = px.c[2][i] - mean[2];
    cov[0] += r * r;
    cov[1] += r * g;
    cov[2] += r * b;
    cov[3] += g * g;
    cov[4] += g * b;
    cov[5] += b * b;
  }
#endif
}

// Puts every pixel on the nearest of the four colours of c0 and c1; the fit's squared error.
void match_colours(const colour_block& px, colour_fit& fit) {
  int p0[3], p1[3];
  unpack565(fit.c0, p0);
  unpack565(fit.c1, p1);
  float pal[4][3];
  for (int c = 0; c < 3; ++c) {
    pal[0][c] = static_cast<float>(p0[c]);
    pal[1][c] = static_cast<float>(p1[c]);
    pal[2][c] = static_cast<float>((2 * p0[c] + p1[c]) / 3);
    pal[3][c] = static_cast<float>((p0[c] + 2 * p1[c]) / 3);
  }
#if defined(__SSE2__)
  // Four pixels at a time.
  __m128 total = _mm_setzero_ps();
  for (int q = 0; q < 16; q += 4) {
    const __m128 r = _mm_loadu_ps(px.c[0] + q), g = _mm_loadu_ps(px.c[1] + q), b = _mm_loadu_ps(px.c[2] + q);
    __m128 best = _mm_set1_ps(1e30f);
    __m128i index = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128 dr = _mm_sub_ps(r, _mm_set1_ps(pal[k][0]));
      const __m128 dg = _mm_sub_ps(g, _mm_set1_ps(pal[k][1]));
      const __m128 db = _mm_sub_ps(b, _mm_set1_ps(pal[k][2]));
      const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
      const __m128i nearer = _mm_castps_si128(_mm_cmplt_ps(d, best));
      best = _mm_min_ps(d, best);
      index = _mm_or_si128(_mm_andnot_si128(nearer, index), _mm_and_si128(nearer, _mm_set1_epi32(k)));
    }
    total = _mm_add_ps(total, best);
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), index);
    for (int i = 0; i < 4; ++i) fit.index[q + i] = static_cast<uint8_t>(lanes[i]);
  }
  fit.error = sum_of(total);
#else
  float total = 0;
  for (int i = 0; i < 16; ++i) {
    float best = 1e30f;
    uint8_t index = 0;
    for (int k = 0; k < 4; ++k) {
      const float dr = px.c[0][i] - pal[k][0], dg = px.c[1][i] - pal[k][1], db = px.c[2][i] - pal[k][2];
      const float d = dr * dr + dg * dg + db * db;
      if (d < best) best = d, index = static_cast<uint8_t>(k);
    }
    fit.index[i] = index;
    total += best;
  }
  fit.error = total;
#endif
}

// True when the two fits' end points make the same four colours (the same pair in either order),
// so that matching the pixels to them gives the same error.
inline bool same_colours(const colour_fit& a, const colour_fit& b) {
  return (a.c0 == b.c0 && a.c1 == b.c1) || (a.c0 == b.c1 && a.c1 == b.c0);
}

// The end points that fit the pixels best in the least-squares sense for the fit's indices; false
// when every pixel has the same weight (nothing to solve) or when they are the fit's own.
bool refit(const colour_block& px, const colour_fit& fit, colour_fit& out) {
  static constexpr float kWeight[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};  // share of c0
  float weight[16];
  for (int i = 0; i < 16; ++i) weight[i] = kWeight[fit.index[i]];
  float aa = 0, ab = 0, bb = 0, ax[3], bx[3];
#if defined(__SSE2__)
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 saa = _mm_setzero_ps(), sab = _mm_setzero_ps(), sbb = _mm_setzero_ps();
  __m128 sax[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  __m128 sbx[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (int q = 0; q < 16; q += 4) {
    const __m128 a = _mm_loadu_ps(weight + q), b = _mm_sub_ps(one, a);
    saa = _mm_add_ps(saa, _mm_mul_ps(a, a));
    sab = _mm_add_ps(sab, _mm_mul_ps(a, b));
    sbb = _mm_add_ps(sbb, _mm_mul_ps(b, b));
    for (int c = 0; c < 3; ++c) {
      const __m128 x = _mm_loadu_ps(px.c[c] + q);
      sax[c] = _mm_add_ps(sax[c], _mm_mul_ps(a, x));
      sbx[c] = _mm_add_ps(sbx[c], _mm_mul_ps(b, x));
    }
  }
  aa = sum_of(saa), ab = sum_of(sab), bb = sum_of(sbb);
  for (int c = 0; c < 3; ++c) ax[c] = sum_of(sax[c]), bx[c] = sum_of(sbx[c]);
#else
  for (int c = 0; c < 3; ++c) ax[c] = bx[c] = 0;
  for (int i = 0; i < 16; ++i) {
    const float a = weight[i], b = 1.0f - a;
    aa += a * a;
    ab += a * b;
    bb += b * b;
    for (int c = 0; c < 3; ++c) {
      ax[c] += a * px.c[c][i];
      bx[c] += b * px.c[c][i];
    }
  }
#endif
  const float det = aa * bb - ab * ab;
  if (std::fabs(det) < 1e-3f) return false;
  float e0[3], e1[3];
  for (int c = 0; c < 3; ++c) {
    e0[c] = (bb * ax[c] - ab * bx[c]) / det;
    e1[c] = (aa * bx[c] - ab * ax[c]) / det;
  }
  out.c0 = quantise565(e0);
  out.c1 = quantise565(e1);
  // The same pair (in either order: the same four colours) fits no better; nothing to match.
  if (same_colours(out, fit)) return false;
  match_colours(px, out);
  return true;
}

// The direction of largest spread: the covariance's fifth power applied to its widest channel's row
// (M, M squared, then twice M squared; no step needs a division). Not scaled to any length.
void principal_axis(const float cov[6], float axis[3]) {
  const float m[3][3] = {{cov[0], cov[1], cov[2]}, {cov[1], cov[3], cov[4]}, {cov[2], cov[4], cov[5]}};
  float m2[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m2[i][j] = m[i][0] * m[0][j] + m[i][1] * m[1][j] + m[i][2] * m[2][j];
  }
  const int widest = cov[0] >= cov[3] ? (cov[0] >= cov[5] ? 0 : 2) : (cov[3] >= cov[5] ? 1 : 2);
  float v[3] = {m[widest][0], m[widest][1], m[widest][2]};
  for (int n = 0; n < 2; ++n) {
    float w[3];
    for (int i = 0; i < 3; ++i) w[i] = m2[i][0] * v[0] + m2[i][1] * v[1] + m2[i][2] * v[2];
    for (int i = 0; i < 3; ++i) v[i] = w[i];
  }
  if (!(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) > 1e-20f)) {
    v[0] = 0.299f, v[1] = 0.587f, v[2] = 0.114f;
  }
  for (int i = 0; i < 3; ++i) axis[i] = v[i];
}

// The first pixels with the smallest and the largest projection on the axis.
void extremes_along(const colour_block& px, const float axis[3], int& lo, int& hi) {
#if defined(__SSE2__)
  __m128 dot[4];
  for (int q = 0; q < 4; ++q) {
    dot[q] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(px.c[0] + 4 * q), _mm_set1_ps(axis[0])),
                                   _mm_mul_ps(_mm_loadu_ps(px.c[1] + 4 * q), _mm_set1_ps(axis[1]))),
                        _mm_mul_ps(_mm_loadu_ps(px.c[2] + 4 * q), _mm_set1_ps(axis[2])));
  }
  __m128 least = _mm_min_ps(_mm_min_ps(dot[0], dot[1]), _mm_min_ps(dot[2], dot[3]));
  __m128 most = _mm_max_ps(_mm_max_ps(dot[0], dot[1]), _mm_max_ps(dot[2], dot[3]));
  least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
  least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
  most = _mm_max_ps(most, _mm_shuffle_ps(most, most, _MM_SHUFFLE(1, 0, 3, 2)));
  most = _mm_max_ps(most, _mm_shuffle_ps(most, most, _MM_SHUFFLE(2, 3, 0, 1)));
  unsigned at_least = 0, at_most = 0;
  for (int q = 0; q < 4; ++q) {
    at_least |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(dot[q], least))) << (4 * q);
    at_most |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(dot[q], most))) << (4 * q);
  }
  lo = __builtin_ctz(at_least | 0x10000);
  hi = __builtin_ctz(at_most | 0x10000);
  lo = lo > 15 ? 0 : lo;  // only when a projection is no number
  hi = hi > 15 ? 0 : hi;
#else
  float dot[16];
  for (int i = 0; i < 16; ++i) dot[i] = px.c[0][i] * axis[0] + px.c[1][i] * axis[1] + px.c[2][i] * axis[2];
  float least = dot[0], most = dot[0];
  lo = hi = 0;
  for (int i = 1; i < 16; ++i) {
    if (dot[i] < least) least = dot[i], lo = i;
    if (dot[i] > most) most = dot[i], hi = i;
  }
#endif
}

// Blocks whose colours spread less than this (the sum of squares from the mean in the widest channel,
// a range of about 12 levels) also try the best pair for their mean colour.
constexpr float kNearlyFlat = 16 * 6.0f * 6.0f;

void encode_colour(const uint8_t rgba[64], uint8_t out[8]) {
  colour_block px;
  float mean[3];
  const bool solid_block = load_colours(rgba, px, mean);
  if (solid_block) {
    const solid_tables& t = solid();
    const solid_pair r = t.five[rgba[0]], g = t.six[rgba[1]], b = t.five[rgba[2]];
    uint16_t c0 = static_cast<uint16_t>(r.first << 11 | g.first << 5 | b.first);
    uint16_t c1 = static_cast<uint16_t>(r.second << 11 | g.second << 5 | b.second);
    uint32_t index = 2;  // two thirds from c1 to c0
    if (c0 < c1) {
      std::swap(c0, c1);
      index = 3;
    } else if (c0 == c1) {
      index = 0;
    }
    write16(out, c0);
    write16(out + 2, c1);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= index << (2 * i);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
    return;
  }

  // The principal axis of the colours: power iteration on their covariance.
  float cov[6];  // rr rg rb gg gb bb
  covariance(px, mean, cov);
  float axis[3];
  principal_axis(cov, axis);

  // First end points: the pixels furthest out along the axis.
  int lo = 0, hi = 0;
  extremes_along(px, axis, lo, hi);
  colour_fit best;
  {
    const float e0[3] = {px.c[0][hi], px.c[1][hi], px.c[2][hi]};
    const float e1[3] = {px.c[0][lo], px.c[1][lo], px.c[2][lo]};
    best.c0 = quantise565(e0);
    best.c1 = quantise565(e1);
    match_colours(px, best);
  }
  // Nearly flat blocks may do better on the pair that best makes their mean colour.
  if (std::max({cov[0], cov[3], cov[5]}) < kNearlyFlat) {
    const solid_tables& t = solid();
    const int m[3] = {static_cast<int>(mean[0] + 0.5f), static_cast<int>(mean[1] + 0.5f),
                      static_cast<int>(mean[2] + 0.5f)};
    colour_fit flat;
    flat.c0 = static_cast<uint16_t>(t.five[m[0]].first << 11 | t.six[m[1]].first << 5 | t.five[m[2]].first);
    flat.c1 = static_cast<uint16_t>(t.five[m[0]].second << 11 | t.six[m[1]].second << 5 | t.five[m[2]].second);
    if (!same_colours(flat, best)) {
      match_colours(px, flat);
      if (flat.error < best.error) best = flat;
    }
  }
  // Then the least-squares end points of those indices, twice, kept while they fit better.
  colour_fit next;
  for (int n = 0; n < 2 && best.error > 0; ++n) {
    if (!refit(px, best, next) || next.error >= best.error) break;
    best = next;
  }

  uint16_t c0 = best.c0, c1 = best.c1;
  uint32_t flip = 0;
  if (c0 < c1) {
    std::swap(c0, c1);
    flip = 1;  // 0 <-> 1 and 2 <-> 3
  }
  write16(out, c0);
  write16(out + 2, c1);
  uint32_t bits = 0;
  if (c0 != c1) {
    for (int i = 0; i < 16; ++i) bits |= (best.index[i] ^ flip) << (2 * i);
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

namespace {

// The loop with everything it calls compiled into it, here and in each build for another
// instruction set.
__attribute__((flatten)) void encode_rows(const uint8_t* rgba, int width, int height, int first_row, int end_row,
                                          uint8_t* blocks) {
  const int bw = (width + 3) / 4;
  uint8_t block[64];
  for (int by = first_row; by < end_row; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      dxt_gather_block(rgba, width, height, bx, by, block);
      dxt5_encode_block_fast(block, blocks + (static_cast<size_t>(by) * bw + bx) * 16);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KTV_DXT_AVX2_BUILD 1
__attribute__((target("avx2"), flatten)) void encode_rows_avx2(const uint8_t* rgba, int width, int height,
                                                               int first_row, int end_row, uint8_t* blocks) {
  encode_rows(rgba, width, height, first_row, end_row, blocks);
}
#endif

}  // namespace

void dxt5_encode_block_rows_fast(const uint8_t* rgba, int width, int height, int first_row, int end_row,
                                 uint8_t* blocks) {
#if defined(KTV_DXT_AVX2_BUILD)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    encode_rows_avx2(rgba, width, height, first_row, end_row, blocks);
    return;
  }
#endif
  encode_rows(rgba, width, height, first_row, end_row, blocks);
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
