// The warp patch as a mesh on the processor: index tables of small grades, corners on the corner
// pivots exactly, the Bezier pull of inner pivots, colours and texture coordinates.

#include <cmath>
#include <vector>

#include "mapping_test_support.h"

namespace {

using ktv::test::mapping_test;

// Builds registered elements with the fixture's make_element, sets the grade in iprecision and
// compares what build_mesh_vertices returns with values worked out from the pivots. The index
// table comes from the static build_mesh_indices, which takes just the grade, so both arrays must
// be built for the same grade to fit together. Within a vertex the tests read the position at
// offset 0, the colour at 2 and the texture coordinate at 6.
class keystone2element_mesh : public mapping_test {
 protected:
  // Vertex (m, k) of a vertex array, attribute at offset.
  static const float* vertex(const std::vector<float>& v, int32_t p, int32_t m, int32_t k, size_t offset) {
    // Row m runs along the pivot rows and k along the columns, so vertex (1, 1) of a grade 2 mesh
    // is number 1 * 3 + 1 = 4. p must be the grade the array was built with, since nothing here
    // checks the bounds.
    return &v[static_cast<size_t>(m * (p + 1) + k) * KEYSTONE2_MESH_VERTEX_FLOATS + offset];
  }
  // Moves every pivot off its fresh place by a different amount.
  static void skew(ktv_keystone2element& e) {
    // Neither shift is zero for any remainder: pivot 0 moves by (-0.021, 0.017), pivot 4 by
    // (0.0338, -0.0202). The irregular shape makes a swapped row and column show up.
    for (size_t i = 0; i < e.pivots.size(); ++i) {
      ktv_keystone2pivot& p = *e.pivots[i];
      p.set_xy(p.x + 0.0137f * static_cast<float>(i % 5) - 0.021f, p.y - 0.0093f * static_cast<float>(i % 7) + 0.017f);
    }
  }
};

TEST_F(keystone2element_mesh, index_tables_of_small_grades) {
  const std::vector<uint32_t> two = ktv_keystone2element::build_mesh_indices(2);
  // Cell 0 has the vertices 0, 1, 3, 4 and is cut along the diagonal 1-3 into 0 1 3 and 1 4 3.
  // With four cells that makes 24 indices, followed by 9 and 9 for the two vertex orders.
  const std::vector<uint32_t> expected{
      0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4, 3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7,  // triangles
      0, 1, 2, 3, 4, 5, 6, 7, 8,                                               // vertex order
      0, 3, 6, 1, 4, 7, 2, 5, 8,                                               // column by column
  };
  EXPECT_EQ(two, expected);

  for (int32_t p : {3, 4, 10, 128}) {
    const std::vector<uint32_t> indices = ktv_keystone2element::build_mesh_indices(p);
    const auto side = static_cast<uint32_t>(p + 1);
    // Six indices per cell plus two full lists of the vertices: grade 3 gives 54 + 32 = 86.
    ASSERT_EQ(indices.size(), static_cast<size_t>(6 * p * p + 2 * side * side)) << p;
    for (size_t i = 0; i < static_cast<size_t>(6 * p * p); ++i) ASSERT_LT(indices[i], side * side) << p;
    // Every triangle has a non-zero area in grid units and the two of a cell share a diagonal.
    for (size_t i = 0; i < static_cast<size_t>(6 * p * p); i += 3) {
      // Splits an index into column and row. The casts to int matter, because the differences
      // below can be negative and would wrap around in uint32_t.
      auto at = [&](size_t j) {
        return std::make_pair(static_cast<int>(indices[j] % side), static_cast<int>(indices[j] / side));
      };
      const auto [ax, ay] = at(i);
      const auto [bx, by] = at(i + 1);
      const auto [cx, cy] = at(i + 2);
      // The cross product of two sides is twice the signed area; for 0 1 3 at grade 2 it is 1 * 1
      // - 0 * 0 = 1. Zero would mean three vertices on one line.
      ASSERT_NE((bx - ax) * (cy - ay) - (by - ay) * (cx - ax), 0) << p << " " << i;
    }
  }
}

TEST_F(keystone2element_mesh, the_corner_vertices_are_the_corner_pivots_exactly) {
  for (int32_t n : {2, 3, 5, 8})
    for (int32_t p : {2, 3, 7, 64}) {
      ktv_keystone2element& e = *make_element(n, t_bbox(-0.3f, -0.45f, 0.6f, 0.35f));
      skew(e);
      e.iprecision = p;
      const std::vector<float> v = e.build_mesh_vertices();
      ASSERT_EQ(v.size(), static_cast<size_t>((p + 1) * (p + 1)) * KEYSTONE2_MESH_VERTEX_FLOATS);
      struct corner {
        int32_t m, k, column, row;
      };
      // m goes with the pivot row and k with the column, so vertex (0, p) belongs to column n - 1,
      // row 0.
      const corner corners[] = {{0, 0, 0, 0}, {0, p, n - 1, 0}, {p, 0, 0, n - 1}, {p, p, n - 1, n - 1}};
      for (const corner& c : corners) {
        const ktv_keystone2pivot& pv = pivot(e, c.column, c.row);
        const float* xy = vertex(v, p, c.m, c.k, 0);
        // Exact equality is intended: at the ends of a Bezier curve the end pivot weighs 1 and the
        // others 0, so no rounding may creep in.
        EXPECT_EQ(xy[0], pv.x) << n << " " << p << " " << c.m << " " << c.k;
        EXPECT_EQ(xy[1], pv.y) << n << " " << p << " " << c.m << " " << c.k;
        const float* uv = vertex(v, p, c.m, c.k, 6);
        EXPECT_EQ(uv[0], static_cast<float>(pv.get_u()));
        EXPECT_EQ(uv[1], static_cast<float>(pv.get_v()));
      }
    }
}

TEST_F(keystone2element_mesh, two_pivots_per_side_give_a_bilinear_quadrilateral) {
  ktv_keystone2element& e = *make_element(2);
  skew(e);
  const int32_t p = 4;
  e.iprecision = p;
  const std::vector<float> v = e.build_mesh_vertices();
  auto corner = [&](int c, int r) -> const ktv_keystone2pivot& { return pivot(e, c, r); };
  for (int32_t m = 0; m <= p; ++m)
    for (int32_t k = 0; k <= p; ++k) {
      const double t = static_cast<double>(m) / p, s = static_cast<double>(k) / p;
      auto lerp = [](double a, double b, double f) { return a + (b - a) * f; };
      // With two pivots per side the Bezier weights are just 1 - t and t, so mixing along both
      // rows by s and then between them by t gives the same surface.
      const double x = lerp(lerp(corner(0, 0).x, corner(1, 0).x, s), lerp(corner(0, 1).x, corner(1, 1).x, s), t);
      const double y = lerp(lerp(corner(0, 0).y, corner(1, 0).y, s), lerp(corner(0, 1).y, corner(1, 1).y, s), t);
      EXPECT_NEAR(vertex(v, p, m, k, 0)[0], x, 1e-6) << m << " " << k;
      EXPECT_NEAR(vertex(v, p, m, k, 0)[1], y, 1e-6) << m << " " << k;
    }
}

TEST_F(keystone2element_mesh, an_inner_pivot_pulls_the_surface_without_lying_on_it) {
  ktv_keystone2element& e = *make_element(3);
  e.iprecision = 2;
  // Vertex 4 is the middle of the 3 x 3 vertices. Its x has to be read before the pivot moves; the
  // difference below is 0.4 * 0.25 = 0.1 because that pivot starts at x = 0.
  const float before = e.build_mesh_vertices()[4 * KEYSTONE2_MESH_VERTEX_FLOATS];
  pivot(e, 1, 1).set_xy(0.4f, 0.0f);
  const std::vector<float> v = e.build_mesh_vertices();
  // The middle sample weighs the middle pivot with (2 * 0.5 * 0.5)^2.
  EXPECT_NEAR(vertex(v, 2, 1, 1, 0)[0] - before, 0.4 * 0.25, 1e-6);
  EXPECT_NEAR(vertex(v, 2, 0, 1, 0)[0], 0.0, 1e-6);  // the edges do not move
}

TEST_F(keystone2element_mesh, colours_are_opaque_and_texture_coordinates_follow_the_helper_rule) {
  ktv_keystone2element& e = *make_element(2);
  e.iprecision = 2;
  for (const auto& p : e.pivots) {
    // The alpha of 0 is there to be ignored; the vertices must still come out with alpha 1.
    p->set_color(0.25f, 0.5f, 0.75f, 0.0f);
    p->set_uv_position(p->get_u() * 0.5, p->get_v() * 0.5);
  }
  e.uv_pivot.set_xy(0.125f, 0.25f);
  struct row {
    const char* helper;
    bool element_uv;
    float u, v;  // at vertex (0, 2): the column n - 1, row 0 corner
  };
  // The corner's own coordinate is (1, 0), halved to (0.5, 0) above; adding uv_pivot gives (0.625,
  // 0.25). The plain grid place (1, 0) appears just for a named raster with use_element_uv off,
  // while "Video" and an empty name keep the pivots' coordinates either way.
  const row rows[] = {
      {"Video", false, 0.625f, 0.25f},     {"Video", true, 0.625f, 0.25f}, {"Raster_White", true, 0.625f, 0.25f},
      {"Raster_White", false, 1.0f, 0.0f}, {"", false, 0.625f, 0.25f},
  };
  for (const row& r : rows) {
    e.helper_texture = r.helper;
    e.use_element_uv = r.element_uv;
    const std::vector<float> v = e.build_mesh_vertices();
    EXPECT_FLOAT_EQ(vertex(v, 2, 0, 2, 6)[0], r.u) << r.helper << r.element_uv;
    EXPECT_FLOAT_EQ(vertex(v, 2, 0, 2, 6)[1], r.v) << r.helper << r.element_uv;
    // All pivots share one colour and the weights add up to 1, so the middle vertex must show it
    // unchanged.
    const float* c = vertex(v, 2, 1, 1, 2);
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[2], 0.75f);
    EXPECT_EQ(c[3], 1.0f);
  }
}

TEST_F(keystone2element_mesh, a_grade_beyond_the_limit_builds_the_largest_mesh) {
  ktv_keystone2element& e = *make_element(2);
  e.iprecision = 1000000;
  // The grade is held to 128, hence 129 vertices a side; the negative one below is raised to 2,
  // hence 3 * 3 = 9.
  EXPECT_EQ(e.build_mesh_vertices().size(), static_cast<size_t>(129 * 129) * KEYSTONE2_MESH_VERTEX_FLOATS);
  e.iprecision = -3;
  EXPECT_EQ(e.build_mesh_vertices().size(), static_cast<size_t>(9) * KEYSTONE2_MESH_VERTEX_FLOATS);
}

}  // namespace
