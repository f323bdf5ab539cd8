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
  // Pumps events until the canvas is shown, has its X window and the X server shows it (it and
  // every ancestor mapped), for at most 30 s; false if it never does. Drawing into a window that is not
  // viewable yet is lost: the server has no contents to keep for it.
  static bool wait_until_viewable(wxGLCanvas* canvas);
  // Has the X server keep the canvas's picture in a pixmap of its own (Composite's automatic
  // redirection, which still shows it on the screen), so that reading the window back gives what was
  // drawn into it even where another window covers it: the test programs share one display.
  static void keep_picture_offscreen(wxGLCanvas* canvas);
  // Fixed-function 2D drawing for widget read-backs: no program, scissor, depth or blending, the
  // vertex array on, a viewport of w x h pixels showing 0..units_w by 0..units_h.
  static void begin_plain_2d(int w, int h, double units_w, double units_h);
};

}  // namespace ktv::test
