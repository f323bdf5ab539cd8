// The compression view's layout: rows from the top, fixed state and progress columns, the name
// column between them and the scroll bar along the right edge.

#include "editor/ktv_compressionprogress.h"

#include "gl/gl_render_target.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_pooledmedia.h"
#include "support/ktv_gl_fixture.h"
#include "widgets/ktv_widgetregistry.h"

#include <GL/glew.h>

namespace {

using ktv::test::gl_render_target;

class compressionprogress_gl_test : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(200, 40);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    ktv::glstate_detail::reset_to_gl_defaults();
    glEnableClientState(GL_VERTEX_ARRAY);
    g_widgetregistry = new ktv_widgetregistry;
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 20, 0, 4, -1, 1);  // 10 pixels a unit
    gl_matrix_mode_modelview();
    gl_load_identity();
  }
  void TearDown() override {
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    glDisableClientState(GL_VERTEX_ARRAY);
  }
};

void expect_box(const t_bbox& got, const t_bbox& want, const char* what) {
  EXPECT_NEAR(got.x1, want.x1, 1e-3) << what;
  EXPECT_NEAR(got.y1, want.y1, 1e-3) << what;
  EXPECT_NEAR(got.x2, want.x2, 1e-3) << what;
  EXPECT_NEAR(got.y2, want.y2, 1e-3) << what;
}

TEST_F(compressionprogress_gl_test, rows_stack_from_the_top_beside_the_scroll_bar) {
  ktv_cachedpicturefolder a, b;
  ASSERT_TRUE(a.open_media(8, 8, 60, 40.0f, true));
  ASSERT_TRUE(b.open_media(8, 8, 60, 40.0f, true));
  t_compression_jobs jobs;
  jobs[&a].total = 50;
  jobs[&b].total = 10;
  ktv_compressionprogress view;
  view.set_bbox({0, 0, 20, 4});
  view.set_jobs(jobs);

  gl_render_target target(200, 40);
  target.begin();
  view.draw();
  target.end();
  // 17 pixels of scroll bar are 1.7 units; the name takes what the two 8-unit columns and the
  // gaps leave.
  expect_box(view.state_button(0)->bbox, {0, 3, 8, 4}, "first row");
  expect_box(view.state_button(1)->bbox, {0, 2, 8, 3}, "second row");
  expect_box(view.scrollbar.bbox, {18.3f, 0, 20, 4}, "scroll bar");
  EXPECT_FLOAT_EQ(view.scrollbar.thumb_size, 1.0f) << "two rows fit a page";
  EXPECT_NE(target.pixel(40, 35), target.pixel(40, 5)) << "a row is drawn over the view";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
