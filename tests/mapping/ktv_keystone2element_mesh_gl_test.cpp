// The output mesh in GL: its buffers are rebuilt only after a change, and the drawn picture covers
// the patch at the element position.

#include <GL/glew.h>

#include <vector>

#include "gl/gl_render_target.h"
#include "mapping_test_support.h"
#include "support/ktv_gl_fixture.h"

namespace {

using ktv::test::gl_render_target;
using ktv::test::rgba;

class keystone2element_mesh_gl : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    ktv::test::reset_gl_services_state(200, 200);
    state_.begin();
  }
  void TearDown() override { state_.end(); }

  static std::vector<float> buffer_floats(GLuint buffer) {
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    std::vector<float> out(static_cast<size_t>(bytes) / sizeof(float));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
  }
  // The element's output mesh, untextured, into a target over the unit square.
  static void draw(ktv_keystone2element& e, gl_render_target& target) {
    begin_plain_2d(target.width(), target.height(), 1, 1);
    target.begin();
    glDisable(GL_TEXTURE_2D);
    e.draw_output_mesh();
    target.end();
  }

  ktv::test::mapping_state state_;
};

TEST_F(keystone2element_mesh_gl, the_buffers_change_only_after_a_change_is_marked) {
  ktv_keystone2element& e = *ktv::test::make_test_element(3, t_bbox(0.25f, 0.25f, 0.75f, 0.75f));
  e.iprecision = 4;
  gl_render_target target(32, 32);
  draw(e, target);
  EXPECT_FALSE(e.geometry_changed);
  const std::vector<float> first = e.build_mesh_vertices();
  EXPECT_EQ(buffer_floats(e.vertex_buffer), first);

  // Written without a report: the buffers keep the old mesh.
  e.pivots[4]->set_position({0.6, 0.6});
  draw(e, target);
  EXPECT_EQ(buffer_floats(e.vertex_buffer), first);

  // A pivot that reports marks the element; the next draw rebuilds once.
  e.pivots[4]->set_color(1, 0, 0, 1);
  EXPECT_TRUE(e.geometry_changed);
  draw(e, target);
  EXPECT_FALSE(e.geometry_changed);
  const std::vector<float> second = e.build_mesh_vertices();
  EXPECT_NE(second, first);
  EXPECT_EQ(buffer_floats(e.vertex_buffer), second);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(keystone2element_mesh_gl, the_drawn_mesh_covers_the_patch_at_the_element_position) {
  ktv_keystone2element& e = *ktv::test::make_test_element(2, t_bbox(0.0f, 0.0f, 0.5f, 0.5f));
  e.iprecision = 8;
  for (const auto& p : e.pivots) p->set_color(0, 1, 0, 0);  // the output ignores the alpha
  e.pivots[3]->set_xy(0.75f, 0.75f);                        // pulls the top right corner out
  e.set_xy(0.125f, 0.125f);
  gl_render_target target(64, 64);
  draw(e, target);
  struct row {
    int x, y;
    bool covered;
  };
  const row rows[] = {
      {10, 10, true},   // inside near the lower left corner (8, 8)
      {6, 6, false},    // below and left of it
      {50, 50, true},   // towards the pulled corner (56, 56)
      {60, 60, false},  // beyond it
      {40, 12, true},   // near the lower right corner (40, 8)
      {50, 12, false}, {12, 40, true}, {3, 40, false},
  };
  for (const row& r : rows) {
    const rgba px = target.pixel(r.x, r.y);
    EXPECT_EQ(px, r.covered ? (rgba{0, 255, 0, 255}) : (rgba{0, 0, 0, 0})) << r.x << " " << r.y;
  }
}

}  // namespace
