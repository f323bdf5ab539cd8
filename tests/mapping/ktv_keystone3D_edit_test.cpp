// The 3D element's editing without GL: which passes a request runs, the vertex placement of the
// calibration (clicks, marks, keys), the editor view's zoom limits, facet painting and the facet
// lookup's last index.

#include <gtest/gtest.h>

#include <wx/defs.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mapping/ktv_keystone2element_3D.h"
#include "mapping_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widget_input.h"

namespace {

using ktv::test::log_capture;
using ktv::test::mapping_test;

const char* const kCube =
    "o cube\nv -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\nv -1 0 1\nv 1 0 1\nv 1 2 1\nv -1 2 1\n"
    "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n";

TEST(keystone3D_passes, requests_and_changes_choose_the_passes) {
  constexpr uint32_t O = KEYSTONE3D_PASS_PICK_OBJECT, P = KEYSTONE3D_PASS_PREVIEW, S = KEYSTONE3D_PASS_SHADOW,
                     F = KEYSTONE3D_PASS_OUTPUT, V = KEYSTONE3D_PASS_PICK_VERTEX, A = KEYSTONE3D_PASS_PICK_FACET;
  struct row {
    uint32_t request;
    bool changed;
    uint32_t passes;
  } rows[] = {
      {0, false, F},              // only the final pass every frame
      {0, true, S | P | F},       // a change: shadow and preview
      {P, false, S | P | F},      // the preview asked for
      {O, false, O | F},          // an object pick alone changes nothing
      {V, false, V | S | P | F},  // vertex and facet picks count as changes
      {A, false, A | S | P | F},
      {O | V | A | P, true, O | V | A | S | P | F},
      {S, false, F},  // the depth pass is never asked for alone
  };
  for (const row& r : rows)
    EXPECT_EQ(keystone3D_passes_for(r.request, r.changed), r.passes) << r.request << " " << r.changed;
}

// How many texels one output pixel of a warp mesh spans: one cell from (x0, y0) to (x1, y1) of a
// 100 x 50 output showing the texture part (u0, v0)..(u1, v1) of a 200 x 100 texture.
TEST(keystone3D_passes, the_warp_mesh_says_where_the_picture_is_shown_scaled_down) {
  const auto scale = [](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    std::vector<float> mesh(4 * KEYSTONE2_MESH_VERTEX_FLOATS, 0.0f);
    const float corners[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
    for (size_t i = 0; i < 4; ++i) {
      float* v = &mesh[i * KEYSTONE2_MESH_VERTEX_FLOATS];
      v[0] = corners[i][0], v[1] = corners[i][1], v[6] = corners[i][2], v[7] = corners[i][3];
    }
    return keystone3D_mesh_texel_scale(mesh, 2, 100, 50, 200, 100);
  };
  EXPECT_FLOAT_EQ(scale(0, 0, 1, 1, 0, 0, 1, 1), 2.0f);           // the whole texture on half its size
  EXPECT_FLOAT_EQ(scale(0, 0, 1, 1, 0, 0, 0.5f, 0.5f), 1.0f);     // one texel a pixel
  EXPECT_FLOAT_EQ(scale(0, 0, 1, 1, 0, 0, 0.25f, 0.5f), 1.0f);    // stretched along x only
  EXPECT_FLOAT_EQ(scale(0, 0, 0.5f, 1, 0, 0, 0.5f, 0.5f), 2.0f);  // squeezed along x only
  EXPECT_FLOAT_EQ(scale(1, 1, 0, 0, 0, 0, 0.5f, 0.5f), 1.0f);     // mirrored
  EXPECT_FLOAT_EQ(scale(0, 0, 0, 0, 0, 0, 1, 1), 0.0f);           // covers no pixel
  EXPECT_FLOAT_EQ(keystone3D_mesh_texel_scale({}, 2, 100, 50, 200, 100), 0.0f);
}

TEST(keystone3D_view, the_editor_projection_and_slot_colours) {
  const glm::mat4 p = keystone3D_editor_projection(2.0f);
  EXPECT_NEAR(p[1][1], 1 / std::tan(glm::radians(25.0f)), 1e-5);
  EXPECT_NEAR(p[0][0], p[1][1] / 2, 1e-5);
  EXPECT_NEAR(p[2][2], -1.0004f, 1e-5);
  EXPECT_EQ(p[2][3], -1);
  EXPECT_NEAR(p[3][2], -0.20004f, 1e-6);
  const std::array<int, 3> colours[] = {{0, 0, 0},   {127, 63, 31},  {0, 127, 63},  {127, 191, 95},
                                        {0, 0, 127}, {127, 63, 159}, {0, 127, 191}, {127, 191, 223}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(keystone3D_slot_colour(i), colours[i]) << i;
}

class keystone3D_editing : public mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    folder_ = ktv::test::fresh_folder("keystone3D_editing");
    ktv::test::write_file(folder_ + "/cube.obj", kCube);
    e_ = keystone2_make_element<ktv_keystone2element_3D>();
    e_->set_up({0, 0, 1280, 720}, {0, 0, 1280, 720}, folder_ + "/cube.obj");
    e_->screen_rect = t_bbox(100, 100, 300, 200);  // 200 x 100 pixels
    e_->view_mode = KEYSTONE3D_VIEW_CALIBRATE;
    ktv_3D_selectable_object::store_pick_value(0, 0);
    ktv_3D_selectable_object::store_pick_value(1, 0);
    ktv_3D_selectable_object::store_pick_value(2, 0);
    set_widget_shift_source([this] { return shift_; });
  }
  void TearDown() override {
    set_widget_shift_source({});
    ktv_3D_selectable_object::store_pick_value(1, 0);
    ktv_3D_selectable_object::store_pick_value(2, 0);
    mapping_test::TearDown();
  }
  // A click on a model vertex (the pick under the pointer), released at the canvas point.
  void release_over(int vertex, int x, int y) {
    ktv_3D_selectable_object::store_pick_value(2, vertex < 0 ? 0 : static_cast<uint32_t>(vertex + 1));
    t_pointer_event move{x, y, POINTER_MOVE, -1};
    e_->on_mouse(move);
    t_pointer_event release{x, y, POINTER_RELEASE, 0};
    e_->on_mouse(release);
  }
  std::vector<int> selection() const {
    std::vector<int> out;
    for (const auto& [index, v] : e_->model->get_selected_vertices(false)) out.push_back(index);
    return out;
  }
  glm::vec2 point_of(int vertex) const { return e_->model->get_selected_vertices(false).at(vertex).p2D; }

  std::string folder_;
  ktv_keystone2element_3D* e_ = nullptr;
  bool shift_ = false;
};

TEST_F(keystone3D_editing, clicks_select_place_and_reopen_vertices) {
  // Idle: a click on an unselected vertex selects it and starts placing it.
  release_over(3, 150, 150);
  EXPECT_EQ(selection(), std::vector<int>({3}));
  EXPECT_EQ(e_->placing_vertex, 3);
  // Placing: the next click puts it where the pointer is and ends the placement.
  release_over(-1, 250, 175);
  EXPECT_EQ(e_->placing_vertex, KTV_3D_NO_VERTEX);
  EXPECT_NEAR(point_of(3).x, 0.75f, 1e-5);
  EXPECT_NEAR(point_of(3).y, 0.75f, 1e-5);
  // A second vertex, placed at (0.25, 0.25).
  release_over(5, 120, 110);
  release_over(-1, 150, 125);
  EXPECT_EQ(selection(), std::vector<int>({3, 5}));
  // A click within reach of a mark reopens its vertex, whatever vertex of the model is under it.
  release_over(0, 252, 176);
  EXPECT_EQ(e_->placing_vertex, 3);
  EXPECT_EQ(selection(), std::vector<int>({3, 5}));
  // Escape ends it without moving the vertex.
  e_->placement_key(WXK_ESCAPE);
  EXPECT_EQ(e_->placing_vertex, KTV_3D_NO_VERTEX);
  EXPECT_NEAR(point_of(3).x, 0.75f, 1e-5);
  // Away from every mark, a click on a selected vertex removes it from the selection.
  release_over(5, 200, 150);
  EXPECT_EQ(selection(), std::vector<int>({3}));
  EXPECT_EQ(e_->placing_vertex, KTV_3D_NO_VERTEX);
  // A right click ends a placement instead of opening the popup.
  release_over(6, 110, 190);
  EXPECT_EQ(e_->placing_vertex, 6);
  t_pointer_event right{110, 190, POINTER_RIGHT_RELEASE, 2};
  e_->on_mouse(right);
  EXPECT_EQ(e_->placing_vertex, KTV_3D_NO_VERTEX);
}

TEST_F(keystone3D_editing, keys_step_through_the_selection_and_nudge_the_point) {
  for (int v : {1, 4, 6}) {
    release_over(v, 120 + 30 * v, 150);
    release_over(-1, 120 + 30 * v, 150);
  }
  ASSERT_EQ(selection(), std::vector<int>({1, 4, 6}));
  // Arrows without a vertex being placed change nothing.
  e_->placement_key(WXK_LEFT);
  EXPECT_NEAR(point_of(6).x, 1.0f, 1e-6);
  struct row {
    bool shift;
    int expected;
  } tabs[] = {{false, 6}, {false, 4}, {false, 1}, {false, 6}, {true, 1}, {true, 4}};
  for (const row& r : tabs) {
    shift_ = r.shift;
    e_->placement_key(WXK_TAB);
    EXPECT_EQ(e_->placing_vertex, r.expected) << r.shift;
  }
  e_->placement_key(WXK_ESCAPE);
  shift_ = true;
  e_->placement_key(WXK_TAB);
  EXPECT_EQ(e_->placing_vertex, 1);
  // One pixel of the 200 x 100 rectangle, a tenth with Shift; each step places the vertex.
  struct nudge {
    int key;
    bool shift;
    float dx, dy;
  } nudges[] = {{WXK_RIGHT, false, 0.005f, 0},
                {WXK_LEFT, true, -0.0005f, 0},
                {WXK_UP, false, 0, 0.01f},
                {WXK_DOWN, true, 0, -0.001f}};
  for (const nudge& n : nudges) {
    const glm::vec2 before = point_of(1);
    shift_ = n.shift;
    e_->placement_key(n.key);
    EXPECT_NEAR(point_of(1).x - before.x, n.dx, 1e-6) << n.key;
    EXPECT_NEAR(point_of(1).y - before.y, n.dy, 1e-6) << n.key;
  }
  // Enter places and ends.
  e_->pointer_point[0] = 0.1f;
  e_->placement_key(WXK_RETURN);
  EXPECT_EQ(e_->placing_vertex, KTV_3D_NO_VERTEX);
  EXPECT_NEAR(point_of(1).x, 0.1f, 1e-6);
}

TEST_F(keystone3D_editing, zoom_starts_from_a_limited_distance) {
  struct row {
    float distance, factor, expected;
  } rows[] = {{300, 0.95f, 237.5f}, {10, 0.95f, 9.5f}, {0.1f, 1.05f, 0.525f}, {250, 1.05f, 262.5f}};
  for (const row& r : rows) {
    e_->look = {0, 1, 0};
    e_->eye = e_->look + glm::normalize(glm::vec3(1, 1, 1)) * r.distance;
    e_->zoom_view(r.factor);
    EXPECT_NEAR(glm::length(e_->eye - e_->look), r.expected, 1e-3) << r.distance;
    EXPECT_NEAR(glm::dot(glm::normalize(e_->eye - e_->look), glm::normalize(glm::vec3(1, 1, 1))), 1, 1e-5);
  }
  // An orbit keeps the distance; a pan moves eye and look together.
  e_->reset_view();
  const float g = glm::length(e_->eye - e_->look);
  e_->orbit_view(30, 10);
  EXPECT_NEAR(glm::length(e_->eye - e_->look), g, 1e-4);
  const glm::vec3 offset = e_->eye - e_->look;
  set_widget_control_source([] { return true; });
  e_->press_point[0] = 100;
  e_->press_point[1] = 100;
  e_->drag_view(100, 200);
  set_widget_control_source({});
  EXPECT_NEAR(glm::length(e_->eye - e_->look - offset), 0, 1e-5);
  EXPECT_NEAR(e_->look.y, 0.9f, 1e-5);
}

TEST_F(keystone3D_editing, a_facet_lives_in_one_slot_and_the_lookup_ends_at_its_size) {
  e_->view_mode = KEYSTONE3D_VIEW_FACETS;
  ktv_3D_selectable_object::store_pick_value(1, 8);  // facet 7
  e_->selected_slot = 3;
  e_->paint_facet();
  e_->selected_slot = 5;
  e_->paint_facet();
  EXPECT_EQ(e_->facet_assignments[5], (std::set<int32_t>{7}));
  EXPECT_TRUE(e_->facet_assignments[3].empty());
  EXPECT_TRUE(e_->render_request & KEYSTONE3D_PASS_PICK_FACET);
  // Outside "3D Facets" or without a hovered facet nothing is painted.
  e_->selected_slot = 2;
  e_->view_mode = KEYSTONE3D_VIEW_SETUP;
  e_->paint_facet();
  e_->view_mode = KEYSTONE3D_VIEW_FACETS;
  ktv_3D_selectable_object::store_pick_value(1, 0);
  e_->paint_facet();
  EXPECT_TRUE(e_->facet_assignments[2].empty());

  e_->facet_assignments = {{5, {0, 1048575, 1048576}}, {2, {3}}};
  std::vector<uint8_t> block(KEYSTONE3D_LOOKUP_BYTES, 0xEE);
  log_capture log;
  EXPECT_FALSE(e_->fill_facet_lookup(block.data()));
  EXPECT_EQ(block[0], 5);
  EXPECT_EQ(block[3], 2);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(block[1048575], 5);
  int m007 = 0;
  for (const auto& r : log.records) m007 += r.text.find("M007: Object has too many polygons") != std::string::npos;
  EXPECT_EQ(m007, 1);
  e_->facet_assignments.erase(5);
  EXPECT_TRUE(e_->fill_facet_lookup(block.data()));
}

}  // namespace
