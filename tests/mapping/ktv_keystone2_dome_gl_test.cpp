// The dome correction pass with synthetic maps on a 2 x 2 output: a warp texel of zeros reads the
// picture at (-0.5 w, 1.5 h) (its top left corner, clamped), a black-level value of 1 gives white,
// a blend of 0 leaves the black-level value, and an identity warp keeps the pixel.

#include <GL/glew.h>
#include <wx/string.h>
// clang-format off
#include <FreeImage.h>
// clang-format on

#include <cmath>
#include <memory>
#include <vector>

#include "gl/gl_render_target.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_dome.h"
#include "mapping_test_support.h"
#include "support/ktv_gl_fixture.h"

namespace {

using ktv::test::gl_render_target;
using ktv::test::rgba;

// A 2 x 2 map of BGRA texels, given bottom row first.
void write_map(const char* name, const std::vector<rgba>& texels) {
  FIBITMAP* b = FreeImage_Allocate(2, 2, 32);
  for (int y = 0; y < 2; ++y) {
    BYTE* line = FreeImage_GetScanLine(b, y);
    for (int x = 0; x < 2; ++x) {
      const rgba& t = texels[static_cast<size_t>(y) * 2 + x];
      line[x * 4 + FI_RGBA_RED] = t.r;
      line[x * 4 + FI_RGBA_GREEN] = t.g;
      line[x * 4 + FI_RGBA_BLUE] = t.b;
      line[x * 4 + FI_RGBA_ALPHA] = t.a;
    }
  }
  ASSERT_TRUE(keystone2_domepro_save_map(name, b));
  FreeImage_Unload(b);
}

// The warp texel that reads the picture at pixel (x, y from the top) of a w x h render.
rgba warp_to(int x, int y_from_top, int w, int h) {
  const auto code = [](double v) {
    const auto n = static_cast<int>(std::lround(v * 32640));
    return std::pair{static_cast<uint8_t>(n / 256), static_cast<uint8_t>(n % 256)};
  };
  const auto [r, g] = code((x + 0.5) / w + 0.5);
  const auto [b, a] = code((y_from_top + 0.5) / h + 0.5);
  return {r, g, b, a};
}

class keystone2_dome_gl : public ktv::test::ktv_gl_test {
 protected:
  static void SetUpTestSuite() { ktv::test::stage_shaders({"keystone_bitmask.vert", "keystone_bitmask.frag"}); }
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(200, 200);
    state_.begin();
    state_.set_output_size(2, 2);
    state_.config->set_bool("/windows/domeprojection/", "open_on_start", true);
  }
  void TearDown() override {
    state_.config->set_bool("/windows/domeprojection/", "open_on_start", false);
    state_.end();
    ktv::test::remove_dome_maps();
  }
  ktv::test::mapping_state state_;
};

TEST_F(keystone2_dome_gl, the_pass_applies_warp_blend_and_black_maps) {
  const rgba zero{0, 0, 0, 0}, white{255, 255, 255, 255}, none{0, 0, 0, 255};
  // Output pixels, bottom row first: (0, 0) zero warp; (1, 0) black 1; (0, 1) blend 0 with black
  // 64; (1, 1) the identity.
  write_map("warpmap.png", {zero, warp_to(1, 1, 2, 2), warp_to(0, 0, 2, 2), warp_to(1, 0, 2, 2)});
  write_map("blendmap.png", {white, white, none, white});
  write_map("blackadjustmap.png", {none, white, {64, 64, 64, 255}, none});

  const rgba bl{255, 0, 0, 255}, br{0, 255, 0, 255}, tl{0, 0, 255, 255}, tr{200, 100, 50, 255};
  const GLuint picture = ktv::test::make_rgba_texture(2, 2, {bl, br, tl, tr}, GL_CLAMP_TO_EDGE);
  std::vector<rgba> out;
  {
    ktv_keystone2 surface;
    gl_render_target target(2, 2);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, 2, 2);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, picture);
    surface.render_output(target.texture());
    FramebufferObject::reset_bind_stack();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    out = target.pixels();
    EXPECT_NE(surface.dome_texture.get(), 0u);
  }
  glDeleteTextures(1, &picture);
  EXPECT_EQ(out[0], tl);  // the top left corner, clamped
  EXPECT_EQ(out[1], white);
  EXPECT_EQ(out[2], (rgba{64, 64, 64, 255}));
  EXPECT_EQ(out[3], tr);
}

}  // namespace
