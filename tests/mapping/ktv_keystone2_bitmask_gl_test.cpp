// The mask painter in GL: the polygon filled on the GPU, only the changed square uploaded, the
// coordinate pass decoded back to mask coordinates, and the mask in the output render.

#include <GL/glew.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gl/gl_render_target.h"
#include "gl/ktv_glfont.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_bitmask.h"
#include "mapping_gl_support.h"
#include "support/ktv_gl_fixture.h"

namespace {

using ktv::test::gl_render_target;
using ktv::test::rgba;

class keystone2_bitmask_gl : public ktv::test::mapping_gl_test {
 protected:
  static void SetUpTestSuite() {
    ktv::test::stage_shaders({"keystone_bitmask.vert", "keystone_bitmask.frag", "keystone_bitmask_coodinates.vert",
                              "keystone_bitmask_coodinates.frag"});
  }
  void SetUp() override {
    mapping_gl_test::SetUp();
    state_.set_output_size(kSize, kSize);
    painter_ = std::make_unique<ktv_bitmask>();
    painter_->resize(kSize, kSize);
  }
  void TearDown() override {
    painter_.reset();
    mapping_gl_test::TearDown();
  }
  // The mask texture as it is in GL.
  std::vector<uint8_t> texture_bytes() {
    std::vector<uint8_t> bytes(static_cast<size_t>(kSize) * kSize * 4);
    glBindTexture(GL_TEXTURE_RECTANGLE, painter_->get_mask_texture());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return bytes;
  }
  uint8_t blue(int x, int y) const { return painter_->raster[(static_cast<size_t>(y) * kSize + x) * 4]; }

  static constexpr int kSize = 64;
  std::unique_ptr<ktv_bitmask> painter_;
};

TEST_F(keystone2_bitmask_gl, a_closed_polygon_is_filled_and_only_changed_squares_are_uploaded) {
  EXPECT_EQ(texture_bytes(), painter_->raster);
  // A change of the raster without an upload stays out of the texture; a dab elsewhere uploads
  // only its own square.
  painter_->raster[0] = 1;
  painter_->tool = BITMASK_BRUSH;
  painter_->pen_size = 8;
  painter_->paint_dab(0.5, 0.5);
  std::vector<uint8_t> expected = painter_->raster;
  expected[0] = 255;
  EXPECT_EQ(texture_bytes(), expected);
  painter_->raster[0] = 255;

  painter_->resize(kSize, kSize);
  painter_->tool = BITMASK_POLYGON;
  painter_->brightness = 0;
  const size_t steps = painter_->undo_state_count();
  // Corners in mask coordinates; the pointer positions of a 640 pixel wide painter.
  painter_->release(0.1, 0.1, 0.1, 0.9, 640);
  painter_->release(0.9, 0.1, 0.9, 0.9, 640);
  painter_->release(0.1, 0.9, 0.1, 0.1, 640);
  painter_->release(-1, -1, 0.1 + 30.0 / 640, 0.9, 640);  // within 40 pixels of the first: closes
  EXPECT_TRUE(painter_->polygon_mask_points.empty());
  EXPECT_EQ(painter_->undo_state_count(), steps + 1);
  EXPECT_EQ(blue(16, 16), 0);    // inside the triangle
  EXPECT_EQ(blue(50, 50), 255);  // beyond its long side
  EXPECT_EQ(blue(2, 2), 255);
  for (size_t i = 3; i < painter_->raster.size(); i += 4) ASSERT_EQ(painter_->raster[i], 255);
  EXPECT_EQ(texture_bytes(), painter_->raster);
  painter_->undo();
  EXPECT_EQ(blue(16, 16), 255);
}

TEST_F(keystone2_bitmask_gl, a_crosshair_with_comment_writes_the_text_beside_it_only_on_the_mask) {
  ktv_glfont font;
  g_glfont = &font;
  painter_->tool = BITMASK_CROSSHAIR_COMMENT;
  painter_->pen_size = 1;
  painter_->brightness = 0;
  const auto dark = [&] {
    int n = 0;
    for (size_t i = 0; i < painter_->raster.size(); i += 4) n += painter_->raster[i] < 128;
    return n;
  };
  painter_->release(-1, -1, 0.5, 0.5, 640);
  EXPECT_EQ(dark(), 0);
  painter_->release(0.05, 0.4, 0.5, 0.5, 640);
  // "Screen 1" at the medium size on a 64-pixel mask drawn for a 200-pixel canvas: a few dozen
  // dark pixels to the right of and above the coordinate, beyond the crosshair's one pixel.
  int beside = 0;
  for (int y = 25; y < 64; ++y)
    for (int x = 4; x < 64; ++x) beside += blue(x, y) < 128;
  EXPECT_GT(beside, 10);
  EXPECT_EQ(dark() - beside, 1);  // the crosshair's pixel
  for (size_t i = 3; i < painter_->raster.size(); i += 4) ASSERT_EQ(painter_->raster[i], 255);
  g_glfont = nullptr;
}

TEST_F(keystone2_bitmask_gl, the_coordinate_pass_decodes_to_the_mask_pixel) {
  gl_render_target target(kSize, kSize);
  FramebufferObject framebuffer;
  framebuffer.attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture());
  framebuffer.bind();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  ktv::test::unit_square_view(kSize);
  // The element over the left half of the output: the whole mask squeezed into it.
  ktv_keystone2element& e = *painter_->get_element();
  e.set_construction_mode(KEYSTONE2_MODE_LOCK);
  e.set_xy(0.25f, 0.5f);
  for (const auto& p : e.pivots) p->set_xy(p->x * 0.5f, p->y);
  e.mark_geometry_changed();
  ASSERT_TRUE(painter_->draw_coordinates());
  struct pick_case {
    int x, y;
    double u, v;
  };
  const pick_case cases[] = {{8, 20, 8.5 / 32, 20.5 / 64}, {30, 40, 30.5 / 32, 40.5 / 64}, {48, 10, -1, -1}};
  for (const pick_case& c : cases) {
    const auto [u, v] = painter_->read_coordinate(c.x, c.y);
    EXPECT_NEAR(u, c.u, 1.0 / 255) << c.x << " " << c.y;
    EXPECT_NEAR(v, c.v, 1.0 / 255) << c.x << " " << c.y;
  }
  framebuffer.unbind();
  FramebufferObject::reset_bind_stack();
}

}  // namespace
