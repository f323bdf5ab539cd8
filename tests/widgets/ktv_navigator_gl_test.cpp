// The navigator on a real GL context: the full view shows no marker, "+" shows it around the view.

#include "controls/ktv_navigator.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include "core/ktv_configuration.h"
#include "gl/ktv_glstate.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_gl_readback.h"

#include <GL/glew.h>

namespace {

class navigator_draw : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    begin_plain_2d(200, 200, 1, 1);
    g_widgetregistry = new ktv_widgetregistry;
    widget_pick_list_clear();
    set_main_window_scale_factor(1);
  }
  void TearDown() override {
    widget_pick_list_clear();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  ktv_singleton_ref<ktv_configuration> config_;
};

TEST_F(navigator_draw, plus_shows_the_marker_around_the_view) {
  ktv_navigator nav;
  nav.set_bbox(t_bbox(0, 0, 1, 1));
  const auto frame = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    nav.draw();
    glFinish();
    return ktv::test::read_back_pixel(100, 100);
  };
  const auto full = frame();
  t_widget_event plus;
  plus.index = ktv_navigator::INDEX_ZOOM_IN;
  plus.kind = t_widget_event_kind::POINTER_RELEASE;
  nav.undo_enabled = false;
  nav.on_child_event(plus);
  const auto zoomed = frame();
  EXPECT_EQ(full[0], full[2]);        // grey background, no marker
  EXPECT_LT(zoomed[0], full[0] / 2);  // the blue marker
  EXPECT_GT(zoomed[2], zoomed[0] + 40);
  const auto outside = ktv::test::read_back_pixel(10, 10);  // left of the marker: background only
  EXPECT_EQ(outside[0], full[0]);
}

}  // namespace
