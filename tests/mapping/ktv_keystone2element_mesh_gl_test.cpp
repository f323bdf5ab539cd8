// The element in GL: the output mesh's buffers are rebuilt only after a change and its picture
// covers the patch at the element position; the evaluators draw the same picture; grid, outline,
// handles and label of the editor views follow mode, kind and selection.

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/gl_render_target.h"
#include "mapping_gl_support.h"
#include "support/ktv_gl_fixture.h"

namespace {

using ktv::test::gl_render_target;
using ktv::test::rgba;

class keystone2element_mesh_gl : public ktv::test::mapping_gl_test {
 protected:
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
};

TEST_F(keystone2element_mesh_gl, the_buffers_change_only_after_a_change_is_marked) {
  ktv_keystone2element& e = *ktv::test::make_test_element(3, t_bbox(0.25f, 0.25f, 0.75f, 0.75f));
  e.iprecision = 4;
  gl_render_target target(32, 32);
  draw(e, target);
  EXPECT_FALSE(e.geometry_changed);
  const std::vector<float> first = e.build_mesh_vertices();
  EXPECT_EQ(buffer_floats(e.vertex_buffer.get()), first);

  // Written without a report: the buffers keep the old mesh.
  e.pivots[4]->set_position({0.6, 0.6});
  draw(e, target);
  EXPECT_EQ(buffer_floats(e.vertex_buffer.get()), first);

  // A pivot that reports marks the element; the next draw rebuilds once.
  e.pivots[4]->set_color(1, 0, 0, 1);
  EXPECT_TRUE(e.geometry_changed);
  draw(e, target);
  EXPECT_FALSE(e.geometry_changed);
  const std::vector<float> second = e.build_mesh_vertices();
  EXPECT_NE(second, first);
  EXPECT_EQ(buffer_floats(e.vertex_buffer.get()), second);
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

TEST_F(keystone2element_mesh_gl, the_evaluator_picture_is_the_mesh_picture) {
  struct row {
    int32_t n, precision;
    bool gradient;  // colours differ from pivot to pivot
  };
  const row rows[] = {{2, 4, false}, {3, 12, false}, {5, 16, true}, {8, 32, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.n) + " " + std::to_string(r.precision));
    ktv_keystone2element& e = *ktv::test::make_test_element(r.n, t_bbox(0.15f, 0.2f, 0.8f, 0.75f));
    e.iprecision = r.precision;
    e.set_xy(0.05f, -0.05f);
    for (size_t i = 0; i < e.pivots.size(); ++i) {
      ktv_keystone2pivot& p = *e.pivots[i];
      p.set_xy(p.x + 0.04f * static_cast<float>(i % 3) - 0.03f, p.y + 0.05f * static_cast<float>(i % 4) - 0.06f);
      const float g = r.gradient ? static_cast<float>(i) / static_cast<float>(e.pivots.size()) : 1.0f;
      p.set_color(g, 1 - g, 0.5f, 1);
    }
    gl_render_target mesh(128, 128), patch(128, 128);
    draw(e, mesh);

    begin_plain_2d(patch.width(), patch.height(), 1, 1);
    patch.begin();
    glDisable(GL_TEXTURE_2D);
    {
      const ktv_gl_enable_scope vertex_map(GL_MAP2_VERTEX_3, true);
      gl_push_matrix();
      gl_translate(e.x, e.y, 0);
      e.setup_evaluators(false, false);
      e.draw_fill();
      gl_pop_matrix();
    }
    patch.end();

    const std::vector<rgba> a = mesh.pixels(), b = patch.pixels();
    int coverage_differs = 0, covered = 0, worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if ((a[i].a != 0) != (b[i].a != 0)) {
        ++coverage_differs;
        continue;
      }
      if (a[i].a == 0) continue;
      ++covered;
      worst = std::max({worst, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
    }
    EXPECT_GT(covered, 3000);
    EXPECT_LE(coverage_differs, 8);  // edge pixels of slightly different sample points at most
    EXPECT_LE(worst, 2);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(keystone2element_mesh_gl, grid_and_outline_follow_mode_kind_and_selection) {
  struct row {
    int32_t mode, type;
    bool selected;
    rgba grid;     // a pixel on an inner grid line, the background when none is drawn
    rgba outline;  // a pixel on the left boundary curve
  };
  const rgba none{0, 0, 0, 0}, grey{140, 140, 140, 255}, orange{255, 161, 0, 255};
  const row rows[] = {
      {KEYSTONE2_MODE_LOCK, KEYSTONE2_ELEMENT, false, none, grey},
      {KEYSTONE2_MODE_PIVOT, KEYSTONE2_ELEMENT, false, grey, grey},
      {KEYSTONE2_MODE_ELEMENT, KEYSTONE2_ELEMENT, true, grey, orange},
      {KEYSTONE2_MODE_PIVOT, KEYSTONE2_BITMASK, false, none, grey},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + " " + std::to_string(r.type) + " " + std::to_string(r.selected));
    ktv_keystone2element& e = *keystone2_make_element<ktv_keystone2element>(t_bbox(0.25f, 0.25f, 0.75f, 0.75f),
                                                                            t_bbox(0, 0, 1, 1), 2, 4, r.type);
    e.set_construction_mode(r.mode);
    ktv_selectablepivot<ktv_keystone2element>::clear_selection(true);
    if (r.selected) ktv_selectablepivot<ktv_keystone2element>::select(&e, true);
    gl_render_target target(64, 64);
    begin_plain_2d(target.width(), target.height(), 1, 1);
    target.begin();
    {
      const ktv_gl_enable_scope vertex_map(GL_MAP2_VERTEX_3, true);
      e.setup_evaluators(false, false);
      e.draw_grid();
    }
    gl_translate(0, 0.125f, 0);  // the outline apart from the grid's boundary lines
    e.draw_outline(false);
    target.end();
    // Grid lines at x = 0.25 + k / 8 (pixels 16, 24, 32, ...); the outline at x = 0.25 moved up.
    // Smoothed lines cover the pixels partly: the colour counts, with any coverage.
    auto seen = [&](int x, int y) {
      const rgba p = target.pixel(x, y);
      return p.a == 0 ? none : rgba{p.r, p.g, p.b, 255};
    };
    EXPECT_EQ(seen(32, 20), r.grid);
    EXPECT_EQ(seen(16, 46), r.outline);
  }
}

// Equal within one step per channel (rounding of the colour products).
bool close(const rgba& a, const rgba& b) {
  auto near = [](int p, int q) { return std::abs(p - q) <= 1; };
  return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a);
}

TEST_F(keystone2element_mesh_gl, the_mapping_view_shows_fill_handles_and_label_by_mode) {
  set_main_window_scale_factor(1);
  const GLuint white = ktv::test::make_rgba_texture(1, 1, {rgba{255, 255, 255, 255}}, GL_REPEAT);
  const rgba none{0, 0, 0, 0}, fill{255, 255, 255, 51}, handle{191, 191, 191, 255}, label{25, 25, 25, 229};
  struct row {
    int32_t mode;
    rgba at_pivot;  // just inside the lower left corner
    rgba label;
  };
  const row rows[] = {
      {KEYSTONE2_MODE_LOCK, fill, none},
      {KEYSTONE2_MODE_ELEMENT, fill, label},
      {KEYSTONE2_MODE_PIVOT, handle, label},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.mode);
    ktv_keystone2element& e = *ktv::test::make_test_element(2, t_bbox(0.25f, 0.25f, 0.75f, 0.75f));
    e.iprecision = 4;
    e.set_construction_mode(r.mode);
    gl_render_target target(128, 128);
    // The interface's units, 17 across the canvas, scaled so that the unit square fills the target:
    // handles and the label take their pixel sizes from them.
    ktv::test::reset_gl_services_state(128, 128);
    begin_plain_2d(target.width(), target.height(), 17, 17);
    gl_scale(17, 17, 1);
    target.begin();
    glBindTexture(GL_TEXTURE_2D, white);
    e.rebuild_mesh();
    e.draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    target.end();
    EXPECT_TRUE(close(target.pixel(60, 60), fill));
    EXPECT_TRUE(close(target.pixel(34, 34), r.at_pivot));
    EXPECT_TRUE(close(target.pixel(20, 20), none));
    // The label starts 0.11 above the top left pivot: pixel row 110.
    EXPECT_TRUE(close(target.pixel(60, 118), r.label));
    // Its leader line runs down to that pivot.
    EXPECT_EQ(target.pixel(32, 103).a != 0, r.label.a != 0);
    EXPECT_EQ(target.pixel(40, 103), none);
    // The element's hit rectangle was recorded.
    EXPECT_FLOAT_EQ(e.get_screen_rect().x1, 32);
  }
  glDeleteTextures(1, &white);
}

TEST_F(keystone2element_mesh_gl, the_uv_view_shows_the_uv_area_moved_by_the_uv_base_pivot) {
  const rgba none{0, 0, 0, 0}, red{255, 0, 0, 102};
  struct row {
    bool shown;
    float offset;
    rgba left, right;  // at u = 0.375 and u = 0.625
  };
  const row rows[] = {{true, 0, red, none}, {true, 0.25f, none, red}, {false, 0, none, none}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.shown) + " " + std::to_string(r.offset));
    ktv_keystone2element& e = *keystone2_make_element<ktv_keystone2element>(
        t_bbox(0, 0, 1, 1), t_bbox(0.25f, 0.25f, 0.5f, 0.5f), 2, 4, KEYSTONE2_ELEMENT);
    e.bshow_in_uv = r.shown;
    e.uv_pivot.set_xy(r.offset, 0);
    gl_render_target target(128, 128);
    begin_plain_2d(target.width(), target.height(), 1, 1);
    target.begin();
    e.draw_uv_view();
    target.end();
    EXPECT_TRUE(close(target.pixel(48, 48), r.left));
    EXPECT_TRUE(close(target.pixel(80, 48), r.right));
  }
}

}  // namespace
