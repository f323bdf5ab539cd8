#pragma once
// A GL test of widgets drawn in the program's 2D view: a 256 x 256 target 17 units wide, a widget
// registry of its own, scale factor 1, Ctrl not held; the selection of pivots is cleared after.

#include "core/ktv_globals.h"
#include "gl/ktv_glstate.h"
#include "support/ktv_gl_fixture.h"
#include "controls/ktv_pivot.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <GL/glew.h>

namespace ktv::test {

class widget_gl_test : public ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    begin_plain_2d(256, 256, 17, 17);  // the canvas is 17 units wide
    g_widgetregistry = new ktv_widgetregistry;
    widget_pick_list_clear();
    set_main_window_scale_factor(1);
    saved_w_ = g_canvas_width.exchange(256);
    saved_h_ = g_canvas_height.exchange(256);
    set_widget_control_source([] { return false; });
  }
  void TearDown() override {
    set_widget_control_source({});
    ktv_pivot::clear_selection();
    g_canvas_width = saved_w_;
    g_canvas_height = saved_h_;
    widget_pick_list_clear();
    if (g_widgetregistry) g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    glDisableClientState(GL_VERTEX_ARRAY);
  }

 private:
  int saved_w_ = 0, saved_h_ = 0;
};

}  // namespace ktv::test
