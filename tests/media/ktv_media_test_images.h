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
      int r = static_cast<int>(255 * fx), g = static_cast<int>(255 * fy), b = disc ? 220 : static_cast<int>(128 + 100 * std::sin(fx * 9));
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

}  // namespace ktv::test
