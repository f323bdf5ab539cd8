// The folded colour picker on a real context: its hue wheel is read back from the frame being drawn,
// and a press takes the pixel read for the press before it.

#include "controls/ktv_colorpicker.h"

#include "support/ktv_widget_gl_fixture.h"

#include <GL/glew.h>

namespace {

using colorpicker_draw = ktv::test::widget_gl_test;

TEST_F(colorpicker_draw, a_press_on_the_wheel_takes_its_hue_one_read_late) {
  ktv_colorpicker p;
  p.set_bbox({0, 0, 13, 4});
  p.set_colour(0, 0, 1, 1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  p.draw();
  // The wheel: radius (height / 2 - 5) pixels, centred (radius + 2) pixels from (0.1, 0.1) units;
  // hue 0 (red) at its top.
  const float px = 256.0f / 17.0f;
  const float h = 4 * px;
  const float r = h / 2 - 5;
  const int cx = static_cast<int>(0.1f * px + r + 2), cy = static_cast<int>(0.1f * px + r + 2);
  t_pointer_event press{};
  press.code = 0;
  press.x = cx;
  press.y = cy + static_cast<int>(r * 0.8f);
  p.on_mouse(press);
  EXPECT_NEAR(p.colour[2], 1, 1e-3) << "nothing was read before the first press";
  p.draw();  // the read happens while the frame is drawn
  press.code = -1;
  p.on_mouse(press);
  EXPECT_GT(p.colour[0], 0.9f);
  EXPECT_LT(p.colour[1], 0.5f);
  EXPECT_LT(p.colour[2], 0.5f);
}

}  // namespace
