// The generated track programs under a real GL driver: the shipped tables compile, an unknown wipe
// mode does not, two solid-colour layers blend to the colours the shipped statements compute, and a
// layer's matrix puts its picture where the fitting says.

#include <cmath>

#include "compositing/ktv_blend_program.h"
#include "compositing/ktv_layer_transform.h"
#include "compositing/ktv_mode_tables.h"
#include "compositing/shipped_mode_tables.h"
#include "gl/gl_render_target.h"
#include "gl/ktv_glslproxy.h"
#include "gl/ktv_shadercache.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_log_capture.h"

namespace {

using ktv::test::rgba;

// A texture one texel high holding the colours left to right.
GLuint strip_texture(const std::vector<rgba>& texels) {
  // The width is the number of colours, so four colours make a 4 x 1 texture. Clamping to the edge
  // matters to the fitting test: coordinates left of the picture repeat the first colour and those
  // right of it the last, and the expected rows count on that.
  return ktv::test::make_rgba_texture(static_cast<int>(texels.size()), 1, texels, GL_CLAMP_TO_EDGE);
}

// Texture coordinates pass through unchanged, so a layer with this matrix covers the whole quad.
const t_layer_matrix kIdentity = identity_layer_matrix();

// The track's pass: every layer's texture on its unit, its uniforms set, one quad over the target.
void draw_blend_pass(ktv::test::gl_render_target& target, ktv_glslproxy& blend, const GLuint* textures,
                     const float* opacities, const std::vector<t_layer_matrix>& matrices) {
  // The number of matrices decides how many layers are set up; `textures` and `opacities` are bare
  // pointers and must hold at least as many entries. The blend must be in use before the loop,
  // because glUniform calls act on the current program.
  target.begin();
  blend.use(true);
  for (size_t i = 0; i < matrices.size(); ++i) {
    const std::string n = std::to_string(i);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glUniform1i(blend.get_uniform_location("L" + n), static_cast<GLint>(i));
    // GL_FALSE means the 16 floats are handed over as they lie, in GL's column-major order.
    glUniformMatrix4fv(blend.get_uniform_location("tex_mat[" + n + "]"), 1, GL_FALSE, matrices[i].data());
    glUniform1f(blend.get_uniform_location("opacityL" + n), opacities[i]);
  }
  glActiveTexture(GL_TEXTURE0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The unit square fills the target and y grows upwards, so texture row 0 lands on the target's
  // bottom row.
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBegin(GL_QUADS);
  // One set of coordinates serves all layers: the vertex stage multiplies it by each slot's
  // tex_mat to get that layer's own position in its picture.
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(1, 0), glVertex2f(1, 0);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(0, 1);
  glEnd();
  blend.use(false);
  target.end();
  // Counts down so that unit 0 is unbound last and stays the active one. The index is unsigned, so
  // it is tested before it is decremented: two layers visit 1, then 0, and none skips the loop.
  for (size_t i = matrices.size(); i-- > 0;) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

class blend_program_gl : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    // The base fixture is set up first, as the steps after it may need its GL context. The shader
    // cache is emptied before and after each test so that programs built by one test do not serve
    // another.
    ktv::test::reset_gl_services_state(64, 64);
    ktv::shadercache_detail::forget_all();
  }
  void TearDown() override { ktv::shadercache_detail::forget_all(); }
};

TEST_F(blend_program_gl, shipped_modes_compile) {
  const t_mode_tables t = ktv::test::shipped_mode_tables();
  const unsigned layers = 8;
  std::vector<t_blend_slot> every_slot;
  // A slot entry is {slot, mode}. The first set gives slots 0 to 7 the modes 0 to 7; the second
  // fills slots 4 to 7 with modes 12 to 15 and leaves the lower half empty.
  for (unsigned i = 0; i < layers; ++i) every_slot.push_back({i, i});
  std::vector<t_blend_slot> upper_slots;
  for (unsigned i = layers / 2; i < layers; ++i) upper_slots.push_back({i, i + layers});
  ktv::test::log_capture log;
  for (const auto& occupied : {std::vector<t_blend_slot>{}, every_slot, upper_slots}) {
    ktv_glslproxy blend;
    EXPECT_TRUE(blend.compileProgram("track::compile", blend_program_sources(layers, occupied, t.layer.statements)));
  }
  // Each mode also compiles alone, in slot 1 with slot 0 empty, so a failure names the one
  // statement at fault.
  for (unsigned mode = 0; mode < t.layer.statements.size(); ++mode) {
    ktv_glslproxy blend;
    EXPECT_TRUE(blend.compileProgram("track::compile", blend_program_sources(2, {{1, mode}}, t.layer.statements)))
        << t.layer.names[mode];
  }
  for (const std::string& name : t.wipe.names) {
    ktv_glslproxy wipe;
    EXPECT_TRUE(wipe.compileProgram("ktv_track::on_change_wipemode", wipe_program_sources(t.wipe.functions, name)))
        << name;
  }
  // The streamed text is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(log.errors().empty()) << log.errors().front();

  // No coord_nosuch or color_nosuch function exists, so this compile must fail. It comes after the
  // check on `log`, whose list had to be empty.
  ktv::test::log_capture failing;
  ktv_glslproxy unknown;
  EXPECT_FALSE(
      unknown.compileProgram("ktv_track::on_change_wipemode", wipe_program_sources(t.wipe.functions, "nosuch")));
}

TEST_F(blend_program_gl, two_solid_layers_blend_per_mode) {
  const t_mode_tables t = ktv::test::shipped_mode_tables();
  // Finds a mode's index by its name. An unknown name fails the test but still returns 0, so the
  // remaining cases run.
  auto mode_of = [&](const std::string& name) {
    for (unsigned m = 0; m < t.layer.names.size(); ++m)
      if (t.layer.names[m] == name) return m;
    ADD_FAILURE() << name;
    return 0u;
  };
  const rgba bottom{200, 40, 0, 255}, top{40, 100, 255, 255};
  const GLuint textures[2] = {strip_texture({bottom}), strip_texture({top})};
  // Expected colours on the 0 to 255 scale, starting from opaque black. Normal at 0.5 gives red
  // 200 * 0.5 + 40 * 0.5 = 120; Add at 0.5 gives 200 + 20 = 220; Subtract stops at 0 for green, 40
  // - 100. In the last case the bottom is first halved to 100, 20, 0, then Lighten takes the
  // larger of each channel.
  const struct {
    std::string bottom_mode, top_mode;
    float bottom_opacity, top_opacity;
    float r, g, b;
  } cases[] = {
      {"Normal", "Normal", 1.0f, 0.5f, 120.0f, 70.0f, 127.5f},
      {"Normal", "Normal", 0.0f, 1.0f, 40.0f, 100.0f, 255.0f},
      {"Normal", "Add", 1.0f, 0.5f, 220.0f, 90.0f, 127.5f},
      {"Normal", "Subtract", 1.0f, 1.0f, 160.0f, 0.0f, 0.0f},
      {"Normal", "Multiply", 1.0f, 1.0f, 200.0f * 40 / 255, 40.0f * 100 / 255, 0.0f},
      {"Normal", "Screen", 1.0f, 1.0f, 255.0f - 55.0f * 215 / 255, 255.0f - 215.0f * 155 / 255, 255.0f},
      {"Normal", "Difference", 1.0f, 1.0f, 160.0f, 60.0f, 255.0f},
      {"Opaque", "Lighten", 0.5f, 1.0f, 100.0f, 100.0f, 255.0f},
  };
  ktv::test::gl_render_target target(4, 4);
  for (const auto& c : cases) {
    const std::vector<t_blend_slot> occupied{{0, mode_of(c.bottom_mode)}, {1, mode_of(c.top_mode)}};
    ktv_glslproxy blend;
    ASSERT_TRUE(blend.compileProgram("track::compile", blend_program_sources(2, occupied, t.layer.statements)));
    const float opacities[2] = {c.bottom_opacity, c.top_opacity};
    draw_blend_pass(target, blend, textures, opacities, {kIdentity, kIdentity});
    // Both textures are a single texel, so every pixel of the target has the same colour and one
    // is enough.
    const rgba got = target.pixel(2, 2);
    const std::string what = c.bottom_mode + "/" + c.top_mode;
    // The tolerance covers rounding to 8 bits: 127.5 may be stored as 127 or 128.
    EXPECT_NEAR(got.r, c.r, 1.5) << what;
    EXPECT_NEAR(got.g, c.g, 1.5) << what;
    EXPECT_NEAR(got.b, c.b, 1.5) << what;
    EXPECT_EQ(got.a, 255) << what;
  }
  glDeleteTextures(2, textures);
}

TEST_F(blend_program_gl, fitting_puts_the_picture_where_the_matrix_says) {
  const t_mode_tables t = ktv::test::shipped_mode_tables();
  const rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  const GLuint texture = strip_texture({red, green, blue, white});
  ktv_glslproxy blend;
  // Mode 0 at full opacity over black has to return the texel unchanged, because the rows below
  // are compared exactly.
  ASSERT_TRUE(blend.compileProgram("track::compile", blend_program_sources(1, {{0, 0}}, t.layer.statements)));
  const float opacity = 1.0f;

  t_layer_transform_input pixelwise;
  pixelwise.media_width = pixelwise.output_width = pixelwise.render_width = 16;
  pixelwise.media_height = pixelwise.output_height = pixelwise.render_height = 8;
  pixelwise.scale_mode = kScaleModePixelwise;
  pixelwise.pixels = {0, 0, 8, 4};  // the picture fills the left half of the output's lower half
  t_layer_transform_input aspect = pixelwise;
  aspect.scale_mode = kScaleModeAspect;
  aspect.media_width = aspect.media_height = 1080;  // square media on a wide output: bars left and right
  // Identity stretches four texels over 16 pixels, so each colour is sampled twice. Pixelwise
  // squeezes them into columns 0 to 7, two pixels each, and white repeats to the right. Aspect
  // makes the square picture 8 pixels wide in columns 4 to 11: samples 0 and 2 are the left bar in
  // repeated red, 4 to 10 show the four colours, and 12 and 14 repeat white.
  const struct {
    const char* what;
    t_layer_matrix matrix;
    std::vector<rgba> row;  // the bottom row of the 16 x 8 target, every second pixel
  } cases[] = {
      {"identity", kIdentity, {red, red, green, green, blue, blue, white, white}},
      {"pixelwise", layer_transform_matrix(pixelwise), {red, green, blue, white, white, white, white, white}},
      {"aspect", layer_transform_matrix(aspect), {red, red, red, green, blue, white, white, white}},
  };
  ktv::test::gl_render_target target(16, 8);
  for (const auto& c : cases) {
    draw_blend_pass(target, blend, &texture, &opacity, {c.matrix});
    for (size_t n = 0; n < c.row.size(); ++n)
      EXPECT_EQ(target.pixel(static_cast<int>(2 * n), 0), c.row[n]) << c.what << " " << n;
  }
  glDeleteTextures(1, &texture);
}

}  // namespace
