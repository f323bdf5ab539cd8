/*
 * Checks the small value types and functions: comparisons with a tolerance, rounding up to a power
 * of two, a hash, the box type and the curve type. Boxes are changed in place or return a new box,
 * and expect_box compares the four sides. Curves are built from a flat array of x, y, z triples
 * and evaluated at a parameter from 0 to 1 with an interpolation kind chosen on each call.
 */
#include "core/ktv_values.h"

#include "support/ktv_expect_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>

namespace {

using ktv::test::expect_box;

TEST(values, epsilon_comparisons) {
  // The difference has to be strictly below the type's epsilon, 2^-23 for float and 2^-52 for
  // double. A step of 2^-24 still counts as equal, a step of exactly 2^-23 does not.
  EXPECT_TRUE(nearly_equal_float(0.5f, 0.5f + std::ldexp(1.0f, -24)));
  EXPECT_FALSE(nearly_equal_float(1.0f, 1.0f + std::ldexp(1.0f, -23)));
  EXPECT_TRUE(nearly_equal_double(0.0, std::ldexp(1.0, -53)));
  EXPECT_FALSE(nearly_equal_double(0.0, std::ldexp(1.0, -52)));
}

TEST(values, next_power_of_two) {
  // Powers of two map to themselves. Above 0x80000000 the next power does not fit into 32 bits and
  // the result is 0, as it is for 0 itself.
  const std::pair<uint32_t, uint32_t> rows[] = {
      {1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {4096, 4096}, {0, 0}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
  for (auto [n, p] : rows) EXPECT_EQ(next_power_of_two(n), p) << n;
}

TEST(values, murmur_hash2_known_values) {
  EXPECT_EQ(murmur_hash2("", 0, 0), 0u);
  // Reference values of the published algorithm (seed 0).
  EXPECT_EQ(murmur_hash2("a", 1, 0), 0x92685f5eu);
  // The lengths cover the paths of the algorithm, which takes four bytes at a time: one byte is
  // only a tail, four are one full block, 43 are ten blocks and a tail of three.
  EXPECT_EQ(murmur_hash2("abcd", 4, 0), 0x26873021u);
  EXPECT_EQ(murmur_hash2("The quick brown fox jumps over the lazy dog", 43, 0), 0x212729d0u);
}

TEST(values, bbox_geometry) {
  t_bbox a(0, 0, 10, 10);
  // Boxes that only touch give a box of no width at x 10, while boxes apart give all zeros.
  expect_box(a.intersect({10, 0, 20, 10}), 10, 0, 10, 10);
  expect_box(a.intersect({11, 0, 20, 10}), 0, 0, 0, 0);
  EXPECT_TRUE(t_bbox(2, 2, 4, 4).is_within({0, 0, 10, 10}));
  // The outer box may be given with its corners swapped.
  EXPECT_TRUE(t_bbox(2, 2, 4, 4).is_within({10, 10, 0, 0}));
  EXPECT_FALSE(t_bbox(0, 0, 10, 10).is_within({2, 2, 4, 4}));
  t_bbox f(0, 0, 4, 2);
  // The smaller of the two scales wins: 10 / 4 = 2.5 against 10 / 2 = 5 gives 10 by 5. In the next
  // box 3 / 2 = 1.5 is the smaller one and gives 6 by 3.
  f.fit_aspect({0, 0, 10, 10});
  expect_box(f, 0, 0, 10, 5);
  f = {0, 0, 4, 2};
  f.fit_aspect({0, 0, 10, 3});
  expect_box(f, 0, 0, 6, 3);
  EXPECT_TRUE(a.overlaps({10, 10, 12, 12})) << "touching counts";
  EXPECT_FALSE(a.overlaps({10.5f, 0, 12, 1}));
  EXPECT_TRUE(t_bbox(3, 3, 3, 3).is_empty());
  EXPECT_TRUE(t_bbox(10, 10, 0, 0).contains_point(0, 10));
  t_bbox e(1, 1, 2, 2);
  // Each side moves outwards only: the right side stays at 2 because 1.5 lies inside.
  e.extend({-1, 0, 1.5f, 3});
  expect_box(e, -1, 0, 2, 3);
  t_bbox c(0, 0, 4, 2);
  c.center_on(10, 10);
  expect_box(c, 8, 9, 12, 11);
  auto [cx, cy] = c.center();
  EXPECT_DOUBLE_EQ(cx, 10);
  EXPECT_DOUBLE_EQ(cy, 10);
}

TEST(values, bbox_rectangle_operations) {
  const t_bbox unit(0, 0, 1, 1);
  expect_box(unit.united(unit), 0, 0, 1, 1);
  expect_box(unit.united({2, 2, 3, 3}), 0, 0, 3, 3);
  t_bbox grown = unit;
  grown.outset(0.5f);
  expect_box(grown, -0.5f, -0.5f, 1.5f, 1.5f);
  EXPECT_TRUE(t_bbox(0, 0, 1, 1).contains_pointf(1, 0.5f)) << "on an edge";
  EXPECT_TRUE(t_bbox(1, 1, 0, 0).contains_pointf(0.5f, 0.5f)) << "x1 > x2";
  EXPECT_FALSE(unit.contains_pointf(1.01f, 0.5f));
  EXPECT_FALSE(unit != t_bbox(0, 0, 1 + 1e-8f, 1)) << "below the float epsilon";
  EXPECT_TRUE(unit != t_bbox(0, 0, 1.001f, 1));
  t_bbox point_box = unit;
  point_box.extend_to_point(-1, 3);
  expect_box(point_box, -1, 0, 1, 3);
  // center_on moves by (x - width / 2, y - height / 2): a box given by its size ends centred.
  t_bbox size_only(0, 0, 4, 2);
  size_only.center_on(10, 10);
  expect_box(size_only, 8, 9, 12, 11);
  t_bbox placed(1, 1, 5, 3);
  // The move is (10 - 2, 10 - 1) = (8, 9) and is added to the corner the box already has, so 1, 1
  // becomes 9, 10.
  placed.center_on(10, 10);
  expect_box(placed, 9, 10, 13, 12);
}

// Builds a curve from x, y, z triples. The flat array ends with this call, so the curve has to
// keep its own copy of the numbers.
t_curve_points curve(std::initializer_list<std::array<float, 3>> pts) {
  std::vector<float> flat;
  for (const auto& p : pts) flat.insert(flat.end(), p.begin(), p.end());
  return t_curve_points(3, pts.size(), flat.data());
}

TEST(curve_points, ends_and_kinds) {
  const t_curve_points c = curve({{0.1f, 0.2f, 0.3f}, {0.4f, 0.8f, 0.1f}, {0.7f, 0.3f, 0.2f}, {0.95f, 0.6f, 0.9f}});
  for (int type = 0; type <= 4; ++type) {
    // The nines mark fields that evaluate leaves alone.
    t_curve_point out{9, 9, 9};
    // Parameter 0 lies before the first point's x of 0.1, and still each kind gives that point's
    // y.
    c.evaluate(0, out, type);
    EXPECT_FLOAT_EQ(out.y, 0.2f) << "type " << type << " at 0 is the first point";
  }
  t_curve_point out{9, 9, 9};
  c.evaluate(1, out, t_curve_points::linear);
  // Here x is the parameter itself, not the last point's 0.95, while y holds the last point's
  // value.
  EXPECT_FLOAT_EQ(out.x, 1);
  EXPECT_FLOAT_EQ(out.y, 0.6f);
  EXPECT_FLOAT_EQ(out.z, 9) << "linear leaves z";

  // 0.55 is halfway between the points at 0.4 and 0.7, so y is halfway from 0.8 to 0.3. The step
  // kind below keeps the 0.8 of the left point.
  c.evaluate(0.55f, out, t_curve_points::linear);
  EXPECT_NEAR(out.y, 0.8f + (0.3f - 0.8f) * 0.5f, 1e-6);
  c.evaluate(0.55f, out, t_curve_points::step);
  EXPECT_FLOAT_EQ(out.y, 0.8f);
  EXPECT_FLOAT_EQ(out.z, 0);

  // Akima passes through its points and is 0 before the first one.
  c.evaluate(0.4f, out, t_curve_points::akima);
  EXPECT_NEAR(out.y, 0.8f, 1e-6);
  c.evaluate(0.099f, out, t_curve_points::akima);
  EXPECT_FLOAT_EQ(out.y, 0);
  c.evaluate(0.95f, out, t_curve_points::akima);
  EXPECT_NEAR(out.y, 0.6f, 1e-6) << "at the last point the curve has its value";

  // Catmull-Rom passes through every point at its parameter.
  c.evaluate(1.0f / 3, out, t_curve_points::catmull_rom);
  EXPECT_NEAR(out.y, 0.8f, 1e-5);
  c.evaluate(1.0f, out, t_curve_points::catmull_rom);
  EXPECT_NEAR(out.y, 0.6f, 1e-5);

  // Bezier at the middle of three points: (P0 + 2 P1 + P2) / 4.
  const t_curve_points b = curve({{0, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}});
  b.evaluate(0.5f, out, t_curve_points::bezier);
  EXPECT_NEAR(out.y, 0.5f, 1e-6);
}

TEST(curve_points, two_points_fall_back_to_linear) {
  const t_curve_points c = curve({{0.2f, 0.0f, 0}, {0.8f, 1.0f, 0}});
  for (int type : {t_curve_points::catmull_rom, t_curve_points::akima}) {
    t_curve_point out{};
    c.evaluate(0.5f, out, type);
    EXPECT_NEAR(out.y, 0.5f, 1e-6) << type;
  }
}

TEST(curve_points, short_and_long_lists_reproduce_a_straight_line_and_refill_in_place) {
  // A straight line, x = i / (n - 1), y = 0.2 + 0.5 x, z = 1 - x: Akima and Catmull-Rom both give it
  // back exactly, whatever the number of points (long lists keep their slopes elsewhere).
  t_curve_points c;
  // One object is refilled for all sizes. Going from 200 down to 7 shows that nothing of a longer
  // list stays behind.
  for (int n : {5, 61, 62, 200, 7}) {
    std::vector<float> flat;
    for (int i = 0; i < n; ++i) {
      const float x = static_cast<float>(i) / static_cast<float>(n - 1);
      flat.insert(flat.end(), {x, 0.2f + 0.5f * x, 1 - x});
    }
    c.assign(3, n, flat.data());
    ASSERT_EQ(c.count(), static_cast<size_t>(n));
    for (float x : {0.013f, 0.25f, 0.5f, 0.77f, 0.97f}) {
      t_curve_point out{};
      c.evaluate(x, out, t_curve_points::akima);
      EXPECT_NEAR(out.y, 0.2f + 0.5f * x, 1e-5) << "akima, " << n << " points, x " << x;
      c.evaluate(x, out, t_curve_points::catmull_rom);
      // The points are evenly spaced in x, so the parameter and x agree here; with uneven points
      // they would not.
      EXPECT_NEAR(out.x, x, 1e-5) << "catmull-rom, " << n << " points";
      EXPECT_NEAR(out.y, 0.2f + 0.5f * x, 1e-5) << "catmull-rom, " << n << " points";
      EXPECT_NEAR(out.z, 1 - x, 1e-5) << "catmull-rom, " << n << " points";
    }
  }
}

}  // namespace
