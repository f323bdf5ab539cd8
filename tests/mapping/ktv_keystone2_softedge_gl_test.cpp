// Soft edges and black levels in the output render: a soft edge multiplies the elements before it
// (factor 1 keeps, factor 0 clears, alpha included), and black levels read the picture from
// before their pass, so overlapping ones do not lift each other.

#include <GL/glew.h>

#include <memory>
#include <vector>

#include "gl/gl_render_target.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_blacklevel.h"
#include "mapping/ktv_keystone2_softedge.h"
#include "mapping_gl_support.h"
#include "support/ktv_gl_fixture.h"

namespace {

using ktv::test::gl_render_target;
using ktv::test::rgba;

class keystone2_softedge_gl : public ktv::test::mapping_gl_test {
 protected:
  static void SetUpTestSuite() {
    ktv::test::stage_shaders({"keystone_bitmask.vert", "keystone_bitmask.frag", "keystone_element_softedge_draw.vert",
                              "keystone_element_softedge_draw.frag", "keystone_element_blacklevel.vert",
                              "keystone_element_blacklevel.frag"});
  }
  void SetUp() override {
    mapping_gl_test::SetUp();
    state_.set_output_size(kSize, kSize);
    surface_ = std::make_unique<ktv_keystone2>();
  }
  void TearDown() override {
    surface_.reset();
    mapping_gl_test::TearDown();
  }

  // One output frame of a picture of one colour, as the output render asks for it.
  std::vector<rgba> render(rgba colour) {
    const GLuint picture = ktv::test::make_rgba_texture(1, 1, {colour}, GL_CLAMP_TO_EDGE);
    std::vector<rgba> pixels = ktv::test::render_surface_output(*surface_, picture, kSize, false);
    glDeleteTextures(1, &picture);
    return pixels;
  }
  static rgba at(const std::vector<rgba>& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * kSize + x]; }
  // A correction element over the whole output.
  template <class T, class... A>
  T* cover(A&&... arguments) {
    T* e = keystone2_make_element<T>(t_bbox(-0.5f, -0.5f, 0.5f, 0.5f), std::forward<A>(arguments)...);
    e->set_xy(0.5f, 0.5f);
    e->mark_geometry_changed();
    surface_->elements.emplace_back(e);
    return e;
  }

  static constexpr int kSize = 32;
  std::unique_ptr<ktv_keystone2> surface_;
};

TEST_F(keystone2_softedge_gl, a_soft_edge_multiplies_what_was_drawn_before_it) {
  const rgba grey{200, 100, 50, 255};
  ASSERT_NE(ktv_keystone2element_softedge::program(), nullptr);
  struct ramp_case {
    const char* what;
    t_bbox uv;
    bool vertical;
    int x, y;  // a pixel and its expected share of the picture in percent
    int percent;
  };
  const ramp_case cases[] = {
      {"factor 1 keeps", t_bbox(0, 0, 0, 1), false, 16, 16, 100},
      {"factor 0 clears", t_bbox(1, 0, 1, 1), false, 16, 16, 0},
      {"ramp along u, left end", t_bbox(0, 0, 1, 1), false, 0, 16, 100},
      {"ramp along u, middle", t_bbox(0, 0, 1, 1), false, 16, 5, 50},
      {"mirrored ramp, left end", t_bbox(1, 0, 0, 1), false, 0, 16, 0},
      {"ramp along v, bottom", t_bbox(0, 0, 1, 1), true, 16, 0, 100},
      {"ramp along v, top", t_bbox(0, 0, 1, 1), true, 16, 31, 0},
  };
  for (const ramp_case& c : cases) {
    SCOPED_TRACE(c.what);
    surface_->build_grid(1, 1, false, false);
    cover<ktv_keystone2element_softedge>(c.uv, 2, 2, c.vertical);
    const rgba p = at(render(grey), c.x, c.y);
    EXPECT_NEAR(p.r, grey.r * c.percent / 100, 5);
    EXPECT_NEAR(p.g, grey.g * c.percent / 100, 5);
    EXPECT_NEAR(p.a, 255 * c.percent / 100, 5);
  }
  // A soft edge listed before an element does not touch it.
  surface_->build_grid(1, 1, false, false);
  cover<ktv_keystone2element_softedge>(t_bbox(1, 0, 1, 1), 2, 2, false);
  std::rotate(surface_->elements.begin(), surface_->elements.begin() + 1, surface_->elements.end());
  EXPECT_EQ(at(render(grey), 16, 16), grey);
}

TEST_F(keystone2_softedge_gl, overlapping_black_levels_read_the_picture_from_before_their_pass) {
  ASSERT_NE(ktv_keystone2element_blacklevel::program(), nullptr);
  const rgba black{0, 0, 0, 255};
  auto* first = cover<ktv_keystone2element_blacklevel>(t_bbox(0, 0, 1, 1), 2, 2);
  first->opacity = 0.2f;
  const rgba once = at(render(black), 16, 16);
  EXPECT_NEAR(once.r, 51, 2);
  EXPECT_EQ(once.r, once.b);
  // A second black level over the same place gives the same lift, not a lift of the lifted picture.
  auto* second = cover<ktv_keystone2element_blacklevel>(t_bbox(0, 0, 1, 1), 2, 2);
  second->opacity = 0.2f;
  EXPECT_EQ(at(render(black), 16, 16), once);
  // A picture brighter than the upper range is left as it is.
  const rgba bright{200, 200, 200, 255};
  EXPECT_EQ(at(render(bright), 16, 16), bright);
  // The black levels of a grid sit inside their cells, under the bitmask's pass.
  surface_->build_grid(2, 1, true, true);
  const std::vector<rgba> grid = render(black);
  EXPECT_GT(at(grid, 4, 16).r, 10);   // inside the first cell's black level
  EXPECT_LT(at(grid, 16, 16).r, 10);  // on the seam: the soft edges, no black level
}

}  // namespace
