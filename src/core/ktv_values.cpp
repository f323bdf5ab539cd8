/*
 * Computes on plain values with no shared state: tolerance comparisons, rounding to a power of
 * two, hashing, rectangle arithmetic and curve sampling. The rectangle methods take the edges as
 * they stand; the containment tests go through between and so accept swapped edges, while extend,
 * intersect and overlaps compare x1 with x2 directly. A curve is filled by assign and sampled by
 * evaluate, which settles the ends and short lists before it picks a kind. catmull_rom_at and
 * akima_at rely on that check, since both index three points without testing.
 */
#include "core/ktv_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr float kFloatEpsilon = 1.1920929e-07f;           // 2^-23
constexpr double kDoubleEpsilon = 2.220446049250313e-16;  // 2^-52
}  // namespace

// The tolerance is absolute, not relative: from 1 upward neighbouring floats lie at least 2^-23
// apart, so there only identical values pass. A NaN on either side gives false.
bool nearly_equal_float(float a, float b) { return std::fabs(a - b) < kFloatEpsilon; }
bool nearly_equal_double(double a, double b) { return std::fabs(a - b) < kDoubleEpsilon; }

uint32_t next_power_of_two(uint32_t n) {
  // Subtracting first keeps exact powers: 8 becomes 7, fills to 7 and returns 8. For 5, 4 (binary
  // 100) fills to 111 and gives 8. 0 wraps to all ones, and the final + 1 wraps it back to 0.
  n -= 1;
  n |= n >> 1;
  n |= n >> 2;
  n |= n >> 4;
  n |= n >> 8;
  n |= n >> 16;
  return n + 1;
}

uint32_t murmur_hash2(const void* bytes, size_t length, uint32_t seed) {
  constexpr uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  uint32_t h = seed ^ static_cast<uint32_t>(length);
  const auto* data = static_cast<const unsigned char*>(bytes);
  while (length >= 4) {
    // Assembled byte by byte, so the data needs no alignment and the hash is the same on hosts of
    // either byte order.
    uint32_t k = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    data += 4;
    length -= 4;
  }
  // The one to three bytes left over fall through from the highest to the lowest and share the
  // single multiplication in case 1; with none left that multiplication is skipped.
  switch (length) {
    case 3:
      h ^= static_cast<uint32_t>(data[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint32_t>(data[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= static_cast<uint32_t>(data[0]);
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

// ---- t_bbox ----

std::pair<double, double> t_bbox::center() const {
  const float cx = (x1 + x2) * 0.5f;
  const float cy = (y1 + y2) * 0.5f;
  return {cx, cy};
}

// A default rectangle is not neutral here: its zeros count as edges, so {} extended by (5, 5, 9,
// 9) becomes (0, 0, 9, 9). Start from the first real rectangle.
void t_bbox::extend(const t_bbox& o) {
  x1 = std::min(x1, o.x1);
  y1 = std::min(y1, o.y1);
  x2 = std::max(x2, o.x2);
  y2 = std::max(y2, o.y2);
}

t_bbox t_bbox::intersect(const t_bbox& o) const {
  // Strict comparisons: rectangles that merely touch give a result of zero width or height at the
  // shared edge, disjoint ones give all zeros.
  if (x1 > o.x2 || x2 < o.x1 || y1 > o.y2 || y2 < o.y1) return {};
  return {std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2)};
}

bool t_bbox::equals(const t_bbox& o) const {
  return nearly_equal_float(x1, o.x1) && nearly_equal_float(y1, o.y1) && nearly_equal_float(x2, o.x2) &&
         nearly_equal_float(y2, o.y2);
}

// Nothing stops the edges from crossing: a width of 10 inset by 6 leaves x2 below x1 by 2.
void t_bbox::inset(float m) {
  x1 += m;
  y1 += m;
  x2 -= m;
  y2 -= m;
}

void t_bbox::inset_xy(double dx, double dy) {
  x1 = static_cast<float>(x1 + dx);
  x2 = static_cast<float>(x2 - dx);
  y1 = static_cast<float>(y1 + dy);
  y2 = static_cast<float>(y2 - dy);
}

void t_bbox::fit_aspect(const t_bbox& o) {
  const float w = x2 - x1, h = y2 - y1;
  const float W = o.x2 - o.x1, H = o.y2 - o.y1;
  float nw = W;
  float nh = W * h / w;
  // The width is tried first and both sides shrink if the height is too large. A 100 x 200
  // rectangle in 100 x 100 starts as 100 x 200, d is 0.5, and the result is 50 x 100. This
  // rectangle needs a width and height other than zero, as both end up as divisors.
  const float d = H / nh;
  if (d < 1) {
    nw *= d;
    nh *= d;
  }
  x2 = x1 + nw;
  y2 = y1 + nh;
}

bool t_bbox::overlaps(const t_bbox& o) const { return !(x1 > o.x2 || o.x1 > x2 || y1 > o.y2 || o.y1 > y2); }

bool t_bbox::is_empty() const { return nearly_equal_float(x2 - x1, 0) && nearly_equal_float(y2 - y1, 0); }

namespace {
// Inclusive at both ends, and a and b may come in either order.
bool between(float v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); }
}  // namespace

bool t_bbox::is_within(const t_bbox& o) const {
  return between(x1, o.x1, o.x2) && between(x2, o.x1, o.x2) && between(y1, o.y1, o.y2) && between(y2, o.y1, o.y2);
}

bool t_bbox::contains_point(int x, int y) const {
  return contains_pointf(static_cast<float>(x), static_cast<float>(y));
}

bool t_bbox::contains_pointf(float x, float y) const { return between(x, x1, x2) && between(y, y1, y2); }

void t_bbox::center_on(double x, double y) {
  // The offset ignores where the rectangle already lies. (0, 0, 100, 40) on (200, 100) moves by
  // (150, 80) to (150, 80, 250, 120); had x1 been 10, it would end 10 further right.
  const double dx = x - (static_cast<double>(x2) - x1) * 0.5, dy = y - (static_cast<double>(y2) - y1) * 0.5;
  x1 = static_cast<float>(x1 + dx);
  x2 = static_cast<float>(x2 + dx);
  y1 = static_cast<float>(y1 + dy);
  y2 = static_cast<float>(y2 + dy);
}

t_bbox t_bbox::united(const t_bbox& o) const {
  t_bbox u = *this;
  u.extend(o);
  return u;
}

void t_bbox::extend_to_point(double x, double y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  x1 = std::min(x1, fx);
  x2 = std::max(x2, fx);
  y1 = std::min(y1, fy);
  y2 = std::max(y2, fy);
}

void t_bbox::outset(float m) { inset(-m); }

// ---- t_curve_points ----

t_curve_points::t_curve_points(size_t stride, size_t count, const float* source) { assign(stride, count, source); }

// Each point reads three floats, so source must hold (count - 1) * stride + 3 of them; with a
// stride of 5, point 2 starts at float 10.
void t_curve_points::assign(size_t stride, size_t count, const float* source) {
  points_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const float* p = source + i * stride;
    points_[i] = {p[0], p[1], p[2]};
  }
}

namespace {

double binomial(int n, int k) {
  double c = 1;
  // Multiplying before dividing keeps each intermediate a whole number: for n = 4, k = 2 it runs
  // 1, 3, 6.
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

// Uniform Catmull-Rom through values v[0..n-1] at parameters 0..n-1, at parameter s in [0, n-1];
// the first and last intervals use the quadratic through their three nearest values.
// v(i) is the value at parameter i.
template <class Values>
float catmull_rom_at(const Values& v, int n, double s) {
  // Clamping to n - 2 puts s = n - 1 into the last interval with t = 1, so that v(k + 1) stays
  // inside the list.
  int k = std::clamp(static_cast<int>(std::floor(s)), 0, n - 2);
  const double t = s - k;
  auto quadratic = [](double p0, double p1, double p2, double u) {
    // The parabola through (0, p0), (1, p1), (2, p2) at u.
    return p0 + u * (-1.5 * p0 + 2 * p1 - 0.5 * p2) + u * u * (0.5 * p0 - p1 + 0.5 * p2);
  };
  if (k == 0) return static_cast<float>(quadratic(v(0), v(1), v(2), t));
  // This parabola starts at v(n - 3), one interval before k, hence t + 1.
  if (k == n - 2) return static_cast<float>(quadratic(v(n - 3), v(n - 2), v(n - 1), t + 1));
  const double p0 = v(k - 1), p1 = v(k), p2 = v(k + 1), p3 = v(k + 2);
  return static_cast<float>(0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                                   (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t));
}

}  // namespace

float t_curve_points::akima_at(float xf) const {
  const int n = static_cast<int>(points_.size());
  const double x = xf;
  if (std::fabs(x) < kDoubleEpsilon) return 0;
  if (std::fabs(x - 1) < kDoubleEpsilon) return points_[n - 1].y;
  // At the last point itself the curve has its value there; beyond it and before the first point, 0.
  if (x == points_[n - 1].x) return points_[n - 1].y;
  if (x < points_[0].x || x >= points_[n - 1].x) return 0;

  // Slopes m[k] for k = -2 .. n, stored at index k + 2; short lists keep them on the stack.
  constexpr int kStackSlopes = 64;
  double stack_slopes[kStackSlopes];
  std::vector<double> heap_slopes;
  double* m = stack_slopes;
  // Indices -2 to n make n + 3 slopes, so up to 61 points fit on the stack.
  if (n + 3 > kStackSlopes) {
    heap_slopes.resize(static_cast<size_t>(n) + 3);
    m = heap_slopes.data();
  }
  auto M = [&](int k) -> double& { return m[k + 2]; };
  for (int k = 0; k <= n - 2; ++k) {
    // Neighbouring points must differ in x, because their distance is the divisor.
    M(k) = (points_[k + 1].y - points_[k].y) / static_cast<double>(points_[k + 1].x - points_[k].x);
  }
  // Two slopes beyond each end are extrapolated linearly, because tangent reads from k - 2 to k +
  // 1 and is also asked for the first and last point. M(-1) must come before M(-2), and M(n - 1)
  // before M(n).
  M(-1) = 2 * M(0) - M(1);
  M(-2) = 2 * M(-1) - M(0);
  M(n - 1) = 2 * M(n - 2) - M(n - 3);
  M(n) = 2 * M(n - 1) - M(n - 2);
  // Each neighbouring slope is weighted by the change on the opposite side, so a flat stretch
  // stays flat: slopes 0, 0, 1, 3 give a = 2, b = 0 and a tangent of 0. When both changes vanish
  // the weights would be 0 / 0, so the plain mean is used.
  auto tangent = [&](int k) {
    const double a = std::fabs(M(k + 1) - M(k));
    const double b = std::fabs(M(k - 1) - M(k - 2));
    if (nearly_equal_double(a + b, 0)) return (M(k - 1) + M(k)) / 2;
    return (a * M(k - 1) + b * M(k)) / (a + b);
  };
  int k = 0;
  while (k < n - 2 && x >= points_[k + 1].x) ++k;
  const double h = points_[k + 1].x - points_[k].x;
  const double d = x - points_[k].x;
  const double tk = tangent(k), tk1 = tangent(k + 1), mk = M(k);
  // The cubic leaves point k with slope tk and reaches point k + 1 with slope tk1; at d = h the
  // terms add up to mk * h, exactly the step in y.
  return static_cast<float>(points_[k].y + tk * d + (3 * mk - 2 * tk - tk1) * d * d / h +
                            (tk + tk1 - 2 * mk) * d * d * d / (h * h));
}

void t_curve_points::evaluate(float x, t_curve_point& out, int type) const {
  const size_t n = points_.size();
  if (n == 0) return;
  const float a = static_cast<float>(n - 1) * x;
  // A single point makes a 0 for every finite x and returns here, so n - 2 below cannot wrap.
  if (a <= 0) {
    out = points_.front();
    return;
  }
  if (a >= static_cast<float>(n)) {
    out = points_.back();
    return;
  }
  // Akima needs three points for its end slopes, Catmull-Rom for its end intervals.
  if ((type == catmull_rom || type == akima) && n < 3) type = linear;

  switch (type) {
    case bezier: {
      if (n < 2) {
        out = points_[0];
        return;
      }
      double sx = 0, sy = 0, sz = 0;
      const int deg = static_cast<int>(n - 1);
      for (int j = 0; j <= deg; ++j) {
        // Bezier and Catmull-Rom take x as a parameter along the list, not as a coordinate to look
        // up; Akima, linear and step search the points' x, which must therefore ascend.
        const double b = binomial(deg, j) * std::pow(x, j) * std::pow(1.0 - x, deg - j);
        sx += b * points_[j].x;
        sy += b * points_[j].y;
        sz += b * points_[j].z;
      }
      out = {static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sz)};
      return;
    }
    case catmull_rom: {
      const t_curve_point* p = points_.data();
      const int count = static_cast<int>(n);
      const double s = static_cast<double>(n - 1) * x;
      out = {catmull_rom_at([p](int i) { return p[i].x; }, count, s),
             catmull_rom_at([p](int i) { return p[i].y; }, count, s),
             catmull_rom_at([p](int i) { return p[i].z; }, count, s)};
      return;
    }
    case akima:
      out = {x, akima_at(x), 0};
      return;
    case linear: {
      out.x = x;
      if (x <= points_[0].x) {
        out.y = points_[0].y;
      } else if (x >= points_[n - 1].x) {
        out.y = points_[n - 1].y;
      } else {
        // Searching from the back finds the last point at or before x. The point after it then
        // lies strictly beyond x, so the divisor is positive even when points share an x.
        size_t k = n - 2;
        while (k > 0 && x < points_[k].x) --k;
        const double f = (static_cast<double>(x) - points_[k].x) / (points_[k + 1].x - points_[k].x);
        out.y = points_[k].y + (points_[k + 1].y - points_[k].y) * static_cast<float>(f);
      }
      return;
    }
    case step: {
      out.x = x;
      if (x <= points_[0].x) {
        out.y = points_[0].y;
      } else {
        // Holds the y of the last point reached: with points at 0, 0.5 and 1, x = 0.7 takes the y
        // of the point at 0.5.
        size_t k = n - 1;
        while (k > 0 && x < points_[k].x) --k;
        out.y = points_[k].y;
      }
      out.z = 0;
      return;
    }
    default:
      return;
  }
}
