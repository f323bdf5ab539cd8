/*
 * Clears the back buffer to a known colour and reads one pixel back to show that the fixture's
 * context really renders.
 */
#include "support/ktv_gl_fixture.h"

#include <GL/glew.h>

namespace {

using gl_context = ktv::test::ktv_gl_test;

TEST_F(gl_context, clears_to_a_colour_and_reads_it_back) {
  glViewport(0, 0, 16, 16);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  unsigned char pixel[4] = {};
  glReadBuffer(GL_BACK);
  glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  // 0.25 * 255 is 63.75 and 0.5 * 255 is 127.5, so rounding may differ by one.
  EXPECT_NEAR(pixel[0], 64, 1);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_NEAR(pixel[2], 191, 1);
  EXPECT_EQ(pixel[3], 255);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
