// Ear clipping: triangles of simple polygons in either orientation, their total area, and the
// polygons that give none.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "gl/ktv_triangulate.h"

namespace {

using t_points = std::vector<std::pair<float, float>>;

// Half the cross product of b - a and c - a: positive for counter-clockwise corners with y up,
// negative for clockwise, zero on a line. (0,0), (1,0), (0,1) gives 0.5 * (1 * 1 - 0 * 0) = 0.5.
double signed_area(const std::pair<float, float>& a, const std::pair<float, float>& b,
                   const std::pair<float, float>& c) {
  return 0.5 * ((b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first));
}

TEST(triangulate, simple_polygons_give_counter_clockwise_triangles_of_their_area) {
  struct polygon_case {
    const char* what;
    t_points polygon;
    bool ok;
    // Corners minus two, a repeated closing point not counted: the L's 6 corners give 4.
    size_t triangles;
    double area;
  };
  const polygon_case cases[] = {
      {"triangle", {{0, 0}, {1, 0}, {0, 1}}, true, 1, 0.5},
      {"square clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true, 2, 1.0},
      {"closed square (last point repeats the first)", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, true, 2, 1.0},
      {"concave L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, true, 4, 3.0},
      {"two points", {{0, 0}, {1, 1}}, false, 0, 0},
      {"two points closed", {{0, 0}, {1, 1}, {0, 0}}, false, 0, 0},
      {"all on a line", {{0, 0}, {1, 0}, {2, 0}}, false, 0, 0},
  };
  for (const polygon_case& c : cases) {
    SCOPED_TRACE(c.what);
    t_points out;
    EXPECT_EQ(triangulate_polygon(c.polygon, out), c.ok);
    // Fatal on mismatch, since the loop reads three points at a time; refused polygons must leave
    // the output empty.
    ASSERT_EQ(out.size(), c.triangles * 3);
    double area = 0;
    for (size_t i = 0; i < out.size(); i += 3) {
      const double a = signed_area(out[i], out[i + 1], out[i + 2]);
      // Checked per triangle, because a zero-area one would leave the sum unchanged.
      EXPECT_GT(a, 0);
      area += a;
    }
    EXPECT_NEAR(area, c.area, 1e-9);
  }
  // Triangles are appended to what the output holds.
  t_points out{{5, 5}};
  triangulate_polygon({{0, 0}, {1, 0}, {0, 1}}, out);
  // The point already held plus three new ones; a cleared output would hold 3.
  EXPECT_EQ(out.size(), 4u);
}

// The edges (0,0)-(1,1) and (1,0)-(0,1) cross at (0.5, 0.5), and the two lobes' signed areas
// cancel to 0.
TEST(triangulate, a_self_crossing_polygon_is_refused) {
  t_points out;
  EXPECT_FALSE(triangulate_polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}}, out));
}

}  // namespace
