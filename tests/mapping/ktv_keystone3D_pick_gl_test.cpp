// GPU picking of the 3D scene on a real context: objects by their id colour, facets by triangle
// index across shapes, vertices by their place in the numbering, the background and an object
// destroyed since it was drawn.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gl/gl_render_target.h"
#include "mapping/ktv_3D_models.h"
#include "mapping_gl_support.h"

namespace ktv::test {
namespace {

// Two shapes: a triangle over the left half of the view, one over the right half.
const char* const kTwoShapes =
    "o left\nv -2 -2 0\nv -0.1 -2 0\nv -0.1 2 0\nf 1 2 3\n"
    "o right\nv 0.1 -2 0\nv 2 -2 0\nv 2 2 0\nf 4 5 6\n";

class keystone3D_pick : public mapping_gl_test {
 protected:
  static void SetUpTestSuite() {
    stage_shaders({"keystone3D_object_select.vert", "keystone3D_object_select.frag", "keystone3D_vertex_select.vert",
                   "keystone3D_vertex_select.frag", "keystone3D_facet_select.vert", "keystone3D_facet_select.frag",
                   "keystone3D_facet_render.vert", "keystone3D_facet_render.frag"});
  }
  void SetUp() override {
    mapping_gl_test::SetUp();
    const std::string folder = fresh_folder("keystone3D_pick");
    path_ = folder + "/two.obj";
    write_file(path_, kTwoShapes);
  }
  // A 64 x 64 target showing -2..2 on both axes, cleared to black, with the picking state.
  void begin(gl_render_target& target) {
    target.begin();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
  }
  std::string path_;
};

TEST_F(keystone3D_pick, objects_facets_and_vertices_read_back_exactly) {
  gl_render_target target(64, 64);
  auto a = std::make_unique<ktv_3D_selectable_group_member_obj>(nullptr, path_);
  auto b = std::make_unique<ktv_3D_selectable_group_member_obj>(nullptr, path_);
  ASSERT_EQ(a->shapes.size(), 2u);

  // Object ids: b's mesh drawn in its id colour.
  begin(target);
  b->render_object_id();
  ASSERT_NE(ktv_3D_selectable_object::object_select_program(), nullptr);
  ktv_3D_selectable_object::pick_object_at(60, 32);
  EXPECT_EQ(ktv_3D_selectable_object::picked_object_id(), b->get_id());
  EXPECT_EQ(ktv_3D_selectable_object::picked_object(), b.get());
  ktv_3D_selectable_object::pick_object_at(32, 32);  // the gap between the triangles: background
  EXPECT_EQ(ktv_3D_selectable_object::picked_object_id(), 0u);
  EXPECT_FALSE(ktv_3D_selectable_object::has_picked_object());
  ktv_3D_selectable_object::pick_object_at(60, 32);
  const uint32_t gone = b->get_id();
  b.reset();
  // The pixel still holds the destroyed object's id: nothing is picked, nothing is called.
  ktv_3D_selectable_object::pick_object_at(61, 32);
  EXPECT_EQ(ktv_3D_selectable_object::picked_object_id(), gone);
  EXPECT_EQ(ktv_3D_selectable_object::picked_object(), nullptr);
  target.end();

  // Facets: triangle 0 of the first shape on the left, triangle 1 (of the second shape) on the right.
  begin(target);
  a->render_facet_ids();
  ktv_3D_selectable_object::pick_facet_at(24, 8);
  EXPECT_EQ(ktv_3D_selectable_object::hovered_facet(), 0);
  ktv_3D_selectable_object::pick_facet_at(60, 32);
  EXPECT_EQ(ktv_3D_selectable_object::hovered_facet(), 1);
  ktv_3D_selectable_object::pick_facet_at(32, 60);
  EXPECT_EQ(ktv_3D_selectable_object::hovered_facet(), -1);
  target.end();

  // Vertices: the numbering sorts by z, y, x; (2, 2, 0) is the last of the six.
  begin(target);
  a->render_vertex_ids();
  ASSERT_EQ(a->unique_vertices.size(), 6u);
  EXPECT_EQ(a->unique_vertices.back(), glm::vec3(2, 2, 0));
  ktv_3D_selectable_object::pick_vertex_at(63, 63);
  EXPECT_EQ(ktv_3D_selectable_object::hovered_vertex(), 5);
  ktv_3D_selectable_object::pick_vertex_at(0, 0);
  EXPECT_EQ(ktv_3D_selectable_object::hovered_vertex(), 0);
  ktv_3D_selectable_object::pick_vertex_at(32, 32);
  EXPECT_EQ(ktv_3D_selectable_object::hovered_vertex(), -1);
  EXPECT_EQ(ktv_3D_selectable_object::last_hovered_vertex(), 0);
  target.end();
}

}  // namespace
}  // namespace ktv::test
