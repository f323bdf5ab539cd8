// 3D point helpers, perspective parameters and compressed image sizes.

#include "gl/ktv_gl_geometry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Checks the geometry helpers on plain numbers, without a GL context. Compressed sizes come from a
// table of cases, and point ordering is tried both directly and as the comparator of a map. The
// matrix tests build their input by hand in column-major order and compare the results with the
// values that went in. Points also go through XML and back, including an element that lacks usable
// values.
TEST(gl_geometry, compressed_image_sizes) {
  struct case_t {
    int w, h;
    unsigned format;
    size_t bytes;
  };
  // Sizes count whole 4 x 4 blocks, rounded up: 6 x 6 takes 2 x 2 blocks, which is 64 bytes at 16
  // a block and 32 at 8. The last format has no block size here and gives 0.
  const std::vector<case_t> cases = {
      {1, 1, 0x83F0, 8},
      {1, 1, 0x83F3, 16},
      {6, 6, 0x83F3, 64},
      {6, 6, 0x83F1, 32},
      {1920, 1080, 0x83F0, 1920 * 1080 / 2},
      {1920, 1080, 0x8E8C, 1920 * 1080},
      {4, 4, 0x8DBB, 8},
      {5, 4, 0x83A2, 32},
      {16, 16, 0x1908, 0},
  };
  for (const case_t& c : cases) EXPECT_EQ(gl_compressed_image_size(c.w, c.h, c.format), c.bytes) << c.w << "x" << c.h;
}

TEST(gl_geometry, vec3_order_is_by_z_then_y_then_x_and_safe_for_sorting) {
  EXPECT_FALSE(vec3_less({0, 0, 1}, {5, 5, 0}));
  EXPECT_TRUE(vec3_less({5, 5, 0}, {0, 0, 1}));
  EXPECT_TRUE(vec3_less({9, 1, 2}, {0, 2, 2}));
  EXPECT_TRUE(vec3_less({1, 2, 2}, {3, 2, 2}));
  EXPECT_FALSE(vec3_less({1, 2, 2}, {1, 2, 2}));
  // Nearly equal points are less in neither order.
  const glm::vec3 a{1, 1, 1}, b{1, 1, 1 + 1e-8f};
  EXPECT_TRUE(vec3_nearly_equal(a, b));
  EXPECT_FALSE(vec3_less(a, b));
  EXPECT_FALSE(vec3_less(b, a));
  // The comparator type is a function pointer, so the function itself must be passed in; a
  // default-constructed one would be null.
  std::map<glm::vec3, int, decltype(&vec3_less)> by_point(&vec3_less);
  by_point[a] = 1;
  by_point[b] = 2;
  EXPECT_EQ(by_point.size(), 1u);
}

TEST(gl_geometry, transform_and_perspective_parameters) {
  glm::vec3 p{1, 2, 3};
  // The translation sits in elements 12 to 14 and applies after the scale: 1 * 2 + 10 = 12.
  const t_gl_matrix translate_and_scale = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1};
  vec3_transform(p, translate_and_scale);
  EXPECT_EQ(p, glm::vec3(12, 24, 36));

  // The glFrustum-style matrix of a 60 degree field of view, aspect 1.5, near 0.5, far 100.
  const double fov = 60 * M_PI / 180, aspect = 1.5, n = 0.5, f = 100;
  const double cot = 1 / std::tan(fov / 2);
  t_gl_matrix m{};
  m[0] = static_cast<float>(cot / aspect);
  m[5] = static_cast<float>(cot);
  m[10] = static_cast<float>((f + n) / (n - f));
  m[11] = -1;
  m[14] = static_cast<float>(2 * f * n / (n - f));
  const t_perspective_params r = gl_perspective_params(m);
  EXPECT_NEAR(r.fov_y_radians, fov, 1e-5);
  EXPECT_NEAR(r.aspect, aspect, 1e-5);
  EXPECT_NEAR(r.near_z, n, 1e-3);
  // Far has the wide tolerance because it depends on m[10] + 1, here about -0.01, where float
  // rounding weighs heavily.
  EXPECT_NEAR(r.far_z, f, 0.5);
}

TEST(gl_geometry, vertex3d_xml_round_trip_and_missing_attributes) {
  TiXmlElement parent("Element");
  vertex3d_save_xml({0.1f, -2.5f, 1e-7f}, &parent);
  const TiXmlElement* v = parent.FirstChildElement("Vertex3D");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->Attribute("y"), "-2.5");
  glm::vec3 back{};
  vertex3d_read_xml(back, v);
  // Compared exactly, so the text must carry enough digits to restore each float.
  EXPECT_EQ(back, glm::vec3(0.1f, -2.5f, 1e-7f));

  TiXmlElement partial("Vertex3D");
  partial.SetAttribute("x", "4");
  partial.SetAttribute("z", "not a number");
  glm::vec3 kept{7, 8, 9};
  vertex3d_read_xml(kept, &partial);
  // A missing y and an unreadable z both leave the earlier value in place.
  EXPECT_EQ(kept, glm::vec3(4, 8, 9));
}

}  // namespace
