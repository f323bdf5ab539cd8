// The generated track programs under a real GL driver: the shipped tables compile, an unknown wipe
// mode does not, and two solid-colour layers blend to the colours the shipped statements compute.

#include "compositing/ktv_blend_program.h"
#include "compositing/ktv_mode_tables.h"
#include "gl/ktv_glslproxy.h"
#include "gl/ktv_shadercache.h"

#include "compositing/shipped_mode_tables.h"
#include "gl/gl_render_target.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_log_capture.h"

#include <cmath>

namespace {

using ktv::test::rgba;

GLuint solid_texture(rgba colour) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const rgba texels[4] = {colour, colour, colour, colour};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

class blend_program_gl : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(64, 64);
    ktv::shadercache_detail::forget_all();
  }
  void TearDown() override { ktv::shadercache_detail::forget_all(); }
};

TEST_F(blend_program_gl, shipped_modes_compile) {
  const t_mode_tables t = ktv::test::shipped_mode_tables();
  const unsigned layers = 8;
  std::vector<t_blend_slot> every_slot;
  for (unsigned i = 0; i < layers; ++i) every_slot.push_back({i, i});
  std::vector<t_blend_slot> upper_slots;
  for (unsigned i = layers / 2; i < layers; ++i) upper_slots.push_back({i, i + layers});
  ktv::test::log_capture log;
  for (const auto& occupied : {std::vector<t_blend_slot> {}, every_slot, upper_slots}) {
    ktv_glslproxy blend;
    EXPECT_TRUE(blend.compileProgram("track::compile", blend_program_sources(layers, occupied, t.layer.statements)));
  }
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
  EXPECT_TRUE(log.errors().empty()) << log.errors().front();

  ktv::test::log_capture failing;
  ktv_glslproxy unknown;
  EXPECT_FALSE(unknown.compileProgram("ktv_track::on_change_wipemode", wipe_program_sources(t.wipe.functions, "nosuch")));
}

TEST_F(blend_program_gl, two_solid_layers_blend_per_mode) {
  const t_mode_tables t = ktv::test::shipped_mode_tables();
  auto mode_of = [&](const std::string& name) {
    for (unsigned m = 0; m < t.layer.names.size(); ++m)
      if (t.layer.names[m] == name) return m;
    ADD_FAILURE() << name;
    return 0u;
  };
  const rgba bottom {200, 40, 0, 255}, top {40, 100, 255, 255};
  const GLuint textures[2] = {solid_texture(bottom), solid_texture(top)};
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
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (const auto& c : cases) {
    const std::vector<t_blend_slot> occupied {{0, mode_of(c.bottom_mode)}, {1, mode_of(c.top_mode)}};
    ktv_glslproxy blend;
    ASSERT_TRUE(blend.compileProgram("track::compile", blend_program_sources(2, occupied, t.layer.statements)));
    target.begin();
    blend.use(true);
    const float opacities[2] = {c.bottom_opacity, c.top_opacity};
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i);
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      glUniform1i(blend.get_uniform_location("L" + n), i);
      glUniformMatrix4fv(blend.get_uniform_location("tex_mat[" + n + "]"), 1, GL_FALSE, identity);
      glUniform1f(blend.get_uniform_location("opacityL" + n), opacities[i]);
    }
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(0, 0);
    glTexCoord2f(1, 0), glVertex2f(1, 0);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(0, 1);
    glEnd();
    blend.use(false);
    target.end();
    const rgba got = target.pixel(2, 2);
    const std::string what = c.bottom_mode + "/" + c.top_mode;
    EXPECT_NEAR(got.r, c.r, 1.5) << what;
    EXPECT_NEAR(got.g, c.g, 1.5) << what;
    EXPECT_NEAR(got.b, c.b, 1.5) << what;
    EXPECT_EQ(got.a, 255) << what;
  }
  for (int i = 1; i >= 0; --i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glDeleteTextures(2, textures);
}

}  // namespace
