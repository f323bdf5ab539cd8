#pragma once
// A real OpenGL context for tests: one small frame with a GL canvas per test process (under Xvfb
// with Mesa in CI), made current before every test of a fixture derived from ktv_gl_test.

#include <gtest/gtest.h>

class wxGLCanvas;
class wxGLContext;

namespace ktv::test {

class ktv_gl_test : public ::testing::Test {
 protected:
  void SetUp() override;
  // The canvas and context of this process; valid during the test.
  static wxGLCanvas* canvas();
  static wxGLContext* context();
  // Lets the toolkit handle its pending events (window mapping, sizes).
  static void pump_events();
};

}  // namespace ktv::test
