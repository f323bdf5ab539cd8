#pragma once
// Small value types and pure functions shared by many subsystems: the widget rectangle t_bbox,
// epsilon comparisons, the next power of two, MurmurHash2 and the sampled curve t_curve_points.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// |a - b| < 2^-23, the difference taken in float.
bool nearly_equal_float(float a, float b);
// |a - b| < 2^-52.
bool nearly_equal_double(double a, double b);

// The smallest power of two >= n; 0 for n = 0 and for n above 2^31.
uint32_t next_power_of_two(uint32_t n);

// The published 32-bit MurmurHash2 (multiplier 0x5bd1e995, shift 24), blocks read little-endian.
uint32_t murmur_hash2(const void* bytes, size_t length, uint32_t seed);

// A widget rectangle: x1, y1, x2, y2 as the widget uses them; nothing forces x1 <= x2.
struct t_bbox {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  t_bbox() = default;
  t_bbox(float ax1, float ay1, float ax2, float ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}

  std::pair<double, double> center() const;
  void extend(const t_bbox& other);
  t_bbox intersect(const t_bbox& other) const;
  bool equals(const t_bbox& other) const;
  void inset(float m);
  void inset_xy(double dx, double dy);
  // Keeps x1, y1 and takes the largest size of this rectangle's aspect that fits into other.
  void fit_aspect(const t_bbox& other);
  bool overlaps(const t_bbox& other) const;
  bool is_empty() const;
  bool is_within(const t_bbox& other) const;
  bool contains_point(int x, int y) const;
  // The same for a point given in floats.
  bool contains_pointf(float x, float y) const;
  // Moves the rectangle by (x - width / 2, y - height / 2): a rectangle given by its size alone
  // (x1 = y1 = 0) ends centred on the point.
  void center_on(double x, double y);
  // The smallest rectangle holding both (min of the x1 and y1, max of the x2 and y2).
  t_bbox united(const t_bbox& other) const;
  // Grows the rectangle so that it holds the point.
  void extend_to_point(double x, double y);
  // Every edge moved outward by m (the opposite of inset).
  void outset(float m);
  // True when any coordinate differs by at least the float epsilon.
  bool operator!=(const t_bbox& other) const { return !equals(other); }

  float width() const { return x2 - x1; }
  float height() const { return y2 - y1; }

  // GL drawing of the four corners from a client vertex array (the caller has the vertex array
  // enabled and the colour chosen). Defined with the GL services.
  void draw_filled() const;
  void draw_outline() const;
};

// A sampled curve of points (x, y, z), evaluated with one of five interpolation kinds:
// 0 Bezier, 1 Catmull-Rom, 2 Akima, 3 linear, 4 step.
struct t_curve_point {
  float x = 0, y = 0, z = 0;
};

class t_curve_points {
 public:
  enum curve_type { bezier = 0, catmull_rom = 1, akima = 2, linear = 3, step = 4 };

  t_curve_points() = default;
  // Copies count points, taking x, y, z every stride floats from source.
  t_curve_points(size_t stride, size_t count, const float* source);
  // The same into this list, reusing its storage.
  void assign(size_t stride, size_t count, const float* source);

  size_t count() const { return points_.size(); }
  const std::vector<t_curve_point>& points() const { return points_; }

  // Evaluates at x in [0, 1]; out keeps what the kind does not write.
  void evaluate(float x, t_curve_point& out, int type) const;

 private:
  float akima_at(float x) const;
  std::vector<t_curve_point> points_;
};
