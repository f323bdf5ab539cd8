/*
 * Builds the texture matrix of a layer by chaining 2D steps in double and converting to float at
 * the end. layer_transform_matrix centres the picture, scales and rotates it, fits it by scale
 * mode and then shifts it, with parse_layer_preset supplying the rectangle of a preset mode.
 * layer_shown_picture_size reads such a matrix backwards to get the picture's size on the output.
 * Nothing is kept between calls.
 */
#include "compositing/ktv_layer_transform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Column-major 4 x 4 in double; every step multiplies on the right, as a GL matrix stack does.
struct matrix {
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  // The step added last is the first to act on a coordinate. The result is collected in r because
  // m is read until the end.
  void multiply(const std::array<double, 16>& x) {
    std::array<double, 16> r{};
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * x[col * 4 + k];
        r[col * 4 + row] = sum;
      }
    m = r;
  }
  void translate(double x, double y) { multiply({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1}); }
  void scale(double x, double y) { multiply({x, 0, 0, 0, 0, y, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }
  void rotate_z(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    multiply({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  }
};

bool usable(double side) { return std::isfinite(side) && side > 0; }

double nonzero(int side) { return side == 0 ? 1.0 : static_cast<double>(side); }

}  // namespace

t_layer_matrix identity_layer_matrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

std::optional<t_pixel_rect> parse_layer_preset(const std::string& entry) {
  std::string text = entry.substr(0, entry.find('/'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  std::vector<int> numbers;
  size_t start = 0;
  // The <= also visits the empty piece after a trailing comma. Pieces that are no integer are
  // dropped, not fatal: "1,x,2,3,4" still gives four numbers.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    const char* begin = piece.c_str();
    char* stop = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &stop, 10);
    if (stop != begin && *stop == '\0' && errno == 0 && value >= INT_MIN && value <= INT_MAX)
      numbers.push_back(static_cast<int>(value));
    start = end + 1;
  }
  if (numbers.size() != 4) return std::nullopt;
  return t_pixel_rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

t_layer_matrix layer_transform_matrix(const t_layer_transform_input& in) {
  const double mw = in.media_width, mh = in.media_height;
  const double W = in.output_width, H = in.output_height;
  double b = in.render_width, c = in.render_height;
  if (!usable(mw) || !usable(mh) || !usable(W) || !usable(H) || !usable(b) || !usable(c))
    return identity_layer_matrix();
  // Halves both sides alike, which keeps the aspect: 1920 x 1080 becomes 480 x 270 with d = 4.
  if (in.unopened_preload) {
    double d = 1;
    while (b / d > 512) d *= 2;
    b /= d;
    c /= d;
  }
  const double R = (W / H) / (mw / mh);
  // Slider 0.2 means scale 1, scale_xy 0.5 is neutral and rotation 0.5 means 0 degrees. The floors
  // of 1e-7 keep the divisions below finite.
  const double s = std::max(1e-7, 5 * in.scale);
  const double v = 2 * std::max(1e-7, in.scale_xy);
  const double theta = (in.rotation * 360 - 180) * 0.017453292;

  matrix M;
  M.translate(0.5, 0.5);
  M.scale(b / mw, c / mh);
  M.scale(1 / (v * s), v / s);
  // This scale and its inverse after the rotation make the turn happen in square units, so the
  // picture isn't skewed.
  M.scale(c / b, 1);
  M.rotate_z(theta);
  M.scale(b / c, 1);

  bool pixelwise = in.scale_mode == kScaleModePixelwise;
  t_pixel_rect rect = in.pixels;
  if (in.scale_mode >= 4) {
    if (const auto preset = parse_layer_preset(in.preset)) {
      rect = *preset;
      pixelwise = true;
    }
  }
  if (in.scale_mode == kScaleModeFill) {
    M.scale(mw / b, mh / c);
  } else if (in.scale_mode == kScaleModeAspect) {
    const double f = R > 1 ? mh / c : mw / b;
    M.scale(f, f);
  } else if (pixelwise) {
    M.scale(mw / nonzero(rect.width), mh / nonzero(rect.height));
  }
  M.translate(-0.5 * mw / b, -0.5 * mh / c);
  M.translate(in.translate_x * in.render_scale_x, in.translate_y * in.render_scale_y);
  if (pixelwise) {
    M.translate(-(rect.x + (rect.width - mw) / 2) / b, -(rect.y + (rect.height - mh) / 2) / c);
  } else {
    // Added to the -0.5 * mw / b above, this comes to -0.5, so the output's centre meets the
    // picture's centre. In the pixelwise branch the sum is the rectangle's centre, -(x + width /
    // 2) / b.
    M.translate(-(b - mw) / (2 * b), -(c - mh) / (2 * c));
  }

  t_layer_matrix out;
  for (size_t n = 0; n < out.size(); ++n) {
    out[n] = static_cast<float>(M.m[n]);
    if (!std::isfinite(out[n])) return identity_layer_matrix();
  }
  return out;
}

std::array<double, 2> layer_shown_picture_size(const t_layer_matrix& m, double output_width, double output_height) {
  // The matrix maps an output coordinate to a picture coordinate: t = A o + b. A step of the whole
  // picture along one of its axes is A^-1 times that axis on the output, scaled to output pixels.
  const double a = m[0], b = m[4], c = m[1], d = m[5];
  const double det = a * d - b * c;
  constexpr double kInfinite = std::numeric_limits<double>::infinity();
  // Without an inverse there is no finite size. As a normal case, a = d = 2 with b = c = 0 gives
  // det 4 and, for an output width of 1920, 1920 * 2 / 4 = 960.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return {kInfinite, kInfinite};
  // Columns of A^-1 = (d, -c) / det and (-b, a) / det.
  const double width = std::hypot(output_width * d / det, output_height * -c / det);
  const double height = std::hypot(output_width * -b / det, output_height * a / det);
  return {width, height};
}
