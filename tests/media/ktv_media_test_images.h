#pragma once
// Pictures for the media tests: a photo-like frame (smooth gradients, edges and a little noise) in
// RGBA or BGRA, and error measures between two RGBA images.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ktv::test {

// The picture is laid out on a canvas of pattern_width x pattern_height (0: the frame's own size), so a
// small frame can be a cut-out with the smoothness of a large one.
inline std::vector<uint8_t> test_frame_rgba(int width, int height, uint32_t seed = 1, int pattern_width = 0,
                                            int pattern_height = 0) {
  const double pw = pattern_width > 0 ? pattern_width : width;
  const double ph = pattern_height > 0 ? pattern_height : height;
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  uint32_t state = seed;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 24) % 9) - 4;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
      const double fx = x / pw, fy = y / ph;
      const bool disc = std::hypot(fx - 0.6, fy - 0.4) < 0.2;
      int r = static_cast<int>(255 * fx), g = static_cast<int>(255 * fy),
          b = disc ? 220 : static_cast<int>(128 + 100 * std::sin(fx * 9));
      r += noise();
      g += noise();
      b += noise();
      p[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      p[3] = static_cast<uint8_t>(disc ? 255 : std::clamp(static_cast<int>(255 * (1 - fy)), 0, 255));
    }
  }
  return px;
}

inline std::vector<uint8_t> rgba_to_bgra(std::vector<uint8_t> px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  return px;
}

// Frames that tell DXT coders apart: smooth gradients; detail (cells of flat colour with hard edges,
// thin lines and fine stripes); gradients under strong noise; and colour with alpha that varies
// smoothly, in hard-edged shapes and with some noise. Alpha is 255 except in the last.
enum class dxt_scene { smooth, detailed, noisy, alpha };
inline const char* dxt_scene_name(dxt_scene scene) {
  switch (scene) {
    case dxt_scene::smooth:
      return "smooth";
    case dxt_scene::detailed:
      return "detailed";
    case dxt_scene::noisy:
      return "noisy";
    default:
      return "alpha";
  }
}

inline std::vector<uint8_t> dxt_scene_rgba(dxt_scene scene, int width, int height, uint32_t seed = 1) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  auto hash = [](uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    return v ^ (v >> 16);
  };
  auto clamp8 = [](double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      double r = 128 + 100 * std::sin(fx * 5 + fy * 2), g = 120 + 90 * std::cos(fy * 6 - fx * 3),
             b = 40 + 180 * fx * fy, a = 255;
      if (scene == dxt_scene::detailed) {
        const uint32_t cell = hash(static_cast<uint32_t>((x / 11) * 7919 + (y / 7) * 104729) + seed);
        r = cell & 255, g = (cell >> 8) & 255, b = (cell >> 16) & 255;
        if ((x + y) % 13 == 0) r = g = b = 250;      // thin diagonal lines
        if (y % 24 < 6 && (x / 2) % 2) r = 255 - r;  // fine stripes
      } else if (scene == dxt_scene::noisy) {
        r += static_cast<int>(next() % 49) - 24;
        g += static_cast<int>(next() % 49) - 24;
        b += static_cast<int>(next() % 49) - 24;
      } else if (scene == dxt_scene::alpha) {
        const bool disc = std::hypot(fx - 0.4, fy - 0.5) < 0.25;
        const bool bar = (x / 9) % 5 == 0;
        a = disc ? 255 : (bar ? 0 : 255 * (1 - fy));
        a += static_cast<int>(next() % 9) - 4;
        r = disc ? 30 + 200 * fy : r;
      }
      p[0] = clamp8(r);
      p[1] = clamp8(g);
      p[2] = clamp8(b);
      p[3] = clamp8(a);
    }
  }
  return px;
}

struct image_error {
  double rms[4] = {0, 0, 0, 0};  // per channel
  int max[4] = {0, 0, 0, 0};
};

inline image_error compare_rgba(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  image_error e;
  double sum[4] = {0, 0, 0, 0};
  const size_t pixels = a.size() / 4;
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 4; ++c) {
      const int d = std::abs(static_cast<int>(a[i * 4 + c]) - static_cast<int>(b[i * 4 + c]));
      sum[c] += static_cast<double>(d) * d;
      e.max[c] = std::max(e.max[c], d);
    }
  }
  for (int c = 0; c < 4; ++c) e.rms[c] = pixels ? std::sqrt(sum[c] / pixels) : 0;
  return e;
}

// Peak signal-to-noise ratio in dB of b against a, over the colour channels together and over alpha
// (99 where they are equal).
struct image_psnr {
  double rgb = 0, alpha = 0;
};
inline image_psnr psnr_rgba(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum[2] = {0, 0};
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    for (int c = 0; c < 4; ++c) {
      const double d = static_cast<double>(a[i + c]) - b[i + c];
      sum[c == 3] += d * d;
    }
  }
  const double pixels = static_cast<double>(a.size() / 4);
  auto db = [](double mse) { return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0; };
  return {db(sum[0] / (3 * pixels)), db(sum[1] / pixels)};
}

}  // namespace ktv::test
