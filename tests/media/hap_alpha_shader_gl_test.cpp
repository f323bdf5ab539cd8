// The HAP Q Alpha decode pass of the shipped shader: scaled YCoCg in DXT5 plus an RGTC1 alpha plane
// drawn into an RGBA framebuffer give the colours the YCoCg transform and the alpha plane say.

#include "support/ktv_gl_fixture.h"
#include "support/ktv_test_env.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Builds the shader program once, then for each stored colour uploads one compressed block per
// input texture, draws a quad over a 4 x 4 RGBA8 framebuffer and compares one pixel read back with
// the same transform worked out on the CPU. The program is shared by the cases, while textures and
// framebuffer are made and deleted per case. A shader that fails to compile is reported but still
// returned; the link check is what ends the test. The drawing uses the matrix stack and glBegin,
// so the current context must offer the fixed-function calls.
GLuint compile(GLenum kind, const std::string& path) {
  const std::string text = ktv::test::read_file(path);
  EXPECT_FALSE(text.empty()) << path;
  const GLuint shader = glCreateShader(kind);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[1024] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  EXPECT_TRUE(ok) << path << ": " << log;
  return shader;
}

// One 4 x 4 DXT5 block of a single colour: RGB565 and alpha as given.
std::array<uint8_t, 16> dxt5_block(int r5, int g6, int b5, uint8_t a) {
  // Both endpoints are equal and the index bits are 0, so the sixteen texels get the same value.
  // For 17, 33, 1 the word is 0x8C21, stored low byte first as 21 8C.
  const uint16_t c = static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5);
  return {a,
          a,
          0,
          0,
          0,
          0,
          0,
          0,
          static_cast<uint8_t>(c),
          static_cast<uint8_t>(c >> 8),
          static_cast<uint8_t>(c),
          static_cast<uint8_t>(c >> 8),
          0,
          0,
          0,
          0};
}

class hap_alpha_shader_test : public ktv::test::ktv_gl_test {};

TEST_F(hap_alpha_shader_test, scaled_ycocg_and_alpha_become_rgba) {
  const std::string dir = std::string(KTV_BIN_DIR) + "/shaders/media/";  // staged as the program loads it
  const GLuint program = glCreateProgram();
  const GLuint vs = compile(GL_VERTEX_SHADER, dir + "hapqalpha_decode.vert");
  const GLuint fs = compile(GL_FRAGMENT_SHADER, dir + "hapqalpha_decode.frag");
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);

  struct t_case {
    int r5, g6, b5;  // Co, Cg, scale index as stored
    uint8_t y, alpha;
  };
  // The third case has scale index 1: s8 = 8 gives scale 2, Co (140 - 128) / 2 = 6 and Cg (134 -
  // 128) / 2 = 3, so Y 200 becomes 203, 203, 191 with alpha 0.
  const t_case cases[] = {{16, 32, 0, 128, 200}, {20, 28, 0, 90, 255}, {17, 33, 1, 200, 0}};
  for (const t_case& c : cases) {
    GLuint textures[3];
    glGenTextures(3, textures);
    const auto ycocg = dxt5_block(c.r5, c.g6, c.b5, c.y);
    const std::array<uint8_t, 8> alpha{c.alpha, c.alpha, 0, 0, 0, 0, 0, 0};
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x83F3, 4, 4, 0, 16, ycocg.data());
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and not sample its data.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8DBB, 4, 4, 0, 8, alpha.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Unit 2 is selected so that binding the render target leaves the two inputs bound to units 0
    // and 1.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[2], 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    glViewport(0, 0, 4, 4);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "cocgsy_slot"), 0);
    glUniform1i(glGetUniformLocation(program, "alpha_slot"), 1);
    glBegin(GL_TRIANGLE_FAN);
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}}) {
      // The coordinate must be set before glVertex2f, which takes the current attributes with it.
      glMultiTexCoord2f(GL_TEXTURE0, x, y);
      glVertex2f(x, y);
    }
    glEnd();
    glUseProgram(0);
    std::array<uint8_t, 4> px{};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(3, textures);

    // What the block stores, expanded from RGB565 as GL does.
    const double co8 = (c.r5 << 3) | (c.r5 >> 2), cg8 = (c.g6 << 2) | (c.g6 >> 4), s8 = (c.b5 << 3) | (c.b5 >> 2);
    const double scale = s8 / 8.0 + 1.0;
    const double co = (co8 - 128) / scale, cg = (cg8 - 128) / scale;
    const double expected[4] = {c.y + co - cg, c.y + cg, c.y - co - cg, static_cast<double>(c.alpha)};
    for (int i = 0; i < 4; ++i) {
      // The tolerance of 1.5 leaves room for rounding in texture decoding and in the 8-bit target.
      EXPECT_NEAR(px[i], std::clamp(expected[i], 0.0, 255.0), 1.5) << "channel " << i << " of Y " << int(c.y);
    }
  }
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteProgram(program);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
