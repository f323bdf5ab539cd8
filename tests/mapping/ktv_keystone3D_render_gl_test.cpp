// The 3D element's final pass on a real context: a cube seen from a known projector camera lands
// where OpenCV's projection puts its corners, and each face shows its slot's content (the mixed
// output, a track's preview, black for a layer that does not exist).

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "gl/gl_render_target.h"
#include "mapping/ktv_keystone2element_3D.h"
#include "keystone3D_test_support.h"
#include "mapping_gl_support.h"

namespace ktv::test {
namespace {

// The cube -1..1 x 0..2 x -1..1; faces (two triangles each, in this order): back, front, bottom,
// right, top, left.
const char* const kCube =
    "o cube\nv -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\nv -1 0 1\nv 1 0 1\nv 1 2 1\nv -1 2 1\n"
    "f 1 2 3 4\nf 5 6 7 8\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n";

constexpr int kW = 160, kH = 120;
const glm::vec3 kEye(3, 4, 6), kTarget(0, 1, 0);
constexpr float kFov = 40;

class keystone3D_render_gl : public mapping_gl_test {
 protected:
  static void SetUpTestSuite() {
    stage_shaders({"keystone3D_output.vert", "keystone3D_output.frag", "keystone3D_interactive.vert",
                   "keystone3D_interactive.frag", "keystone3D_interactive_base.vert",
                   "keystone3D_interactive_base.frag", "keystone3D_interactive_shadow.vert",
                   "keystone3D_interactive_shadow.frag", "keystone3D_object_select.vert",
                   "keystone3D_object_select.frag", "keystone3D_vertex_select.vert", "keystone3D_vertex_select.frag",
                   "keystone3D_facet_select.vert", "keystone3D_facet_select.frag", "keystone3D_facet_render.vert",
                   "keystone3D_facet_render.frag"});
  }
  void SetUp() override {
    mapping_gl_test::SetUp();
    const std::string folder = fresh_folder("keystone3D_render");
    write_file(folder + "/cube.obj", kCube);
    e_ = keystone2_make_element<ktv_keystone2element_3D>();
    e_->set_up({0, 0, kW, kH}, {0, 0, kW, kH}, folder + "/cube.obj");
    e_->camera->set_position(kEye);
    e_->camera->set_target(kTarget);
    e_->camera->fov = kFov;
    e_->camera->aspect = static_cast<float>(kW) / kH;
    red_ = make_rgba_texture(1, 1, {{255, 0, 0, 255}}, GL_REPEAT);
    g_keystone2_mixed_input = red_;
  }
  void TearDown() override {
    g_keystone2_mixed_input = 0;
    glDeleteTextures(1, &red_);
    mapping_gl_test::TearDown();
  }
  std::vector<rgba> output() {
    glViewport(0, 0, kW, kH);
    e_->render_source();
    std::vector<rgba> out(static_cast<size_t>(kW) * kH);
    glBindTexture(GL_TEXTURE_2D, e_->output_texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
  // A world point in output pixels (y up), through the camera's own matrices.
  glm::vec2 project(const glm::vec3& p) const {
    glm::mat4 P, V;
    e_->camera->get_projection_and_view(P, V);
    const glm::vec4 c = P * V * glm::vec4(p, 1);
    return {(c.x / c.w * 0.5f + 0.5f) * kW, (c.y / c.w * 0.5f + 0.5f) * kH};
  }
  static rgba at(const std::vector<rgba>& image, glm::vec2 p) {
    const int x = std::clamp(static_cast<int>(p.x), 0, kW - 1), y = std::clamp(static_cast<int>(p.y), 0, kH - 1);
    return image[static_cast<size_t>(y) * kW + x];
  }

  ktv_keystone2element_3D* e_ = nullptr;
  GLuint red_ = 0;
};

TEST_F(keystone3D_render_gl, the_cube_lands_where_opencv_projects_its_corners) {
  const std::vector<rgba> image = output();
  ASSERT_NE(e_->output_texture, 0u);
  // OpenCV's pinhole camera of the same pose and field of view (y down in its pixels).
  const std::vector<cv::Point2f> projected = opencv_project(cube_corners(), kEye, kTarget, kFov, kW, kH);
  float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
  for (const cv::Point2f& p : projected) {
    x1 = std::min(x1, p.x), x2 = std::max(x2, p.x);
    y1 = std::min(y1, kH - p.y), y2 = std::max(y2, kH - p.y);
  }
  // The drawn silhouette's bounds.
  int bx1 = kW, by1 = kH, bx2 = -1, by2 = -1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (image[static_cast<size_t>(y) * kW + x].a > 128) {
        bx1 = std::min(bx1, x), bx2 = std::max(bx2, x);
        by1 = std::min(by1, y), by2 = std::max(by2, y);
      }
  ASSERT_GE(bx2, 0) << "nothing drawn";
  EXPECT_NEAR(bx1, x1, 2.5);
  EXPECT_NEAR(bx2 + 1, x2, 2.5);
  EXPECT_NEAR(by1, y1, 2.5);
  EXPECT_NEAR(by2 + 1, y2, 2.5);
  // Outside the cube the output is clear.
  EXPECT_EQ(image[0].a, 0);
}

TEST_F(keystone3D_render_gl, faces_show_their_slots_content) {
  one_track_manager tracks;
  const GLuint green = make_rgba_texture(1, 1, {{0, 255, 0, 255}}, GL_CLAMP_TO_EDGE);
  tracks.track.render_texture_to_preview(green, 8, 8, false);
  glDeleteTextures(1, &green);
  // Front face: slot 1, a layer that does not exist. Right face: slot 2, the track. Top: unpainted.
  e_->facet_content[1] = {2, 0, 200};
  e_->facet_content[2] = {1, 0, 0};
  e_->facet_assignments = {{1, {2, 3}}, {2, {6, 7}}};
  e_->mark_facets_changed();
  const std::vector<rgba> image = output();
  const rgba front = at(image, project({0, 1, 1})), right = at(image, project({1, 1, 0})),
             top = at(image, project({0, 2, 0}));
  EXPECT_EQ(front, (rgba{0, 0, 0, 255}));
  EXPECT_EQ(top, (rgba{255, 0, 0, 255}));
  // The track's preview as the pass left it.
  rgba preview{};
  glBindTexture(GL_TEXTURE_2D, tracks.track.get_preview_texture());
  std::vector<rgba> texels(64);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  preview = texels[36];
  EXPECT_EQ(right.r, preview.r);
  EXPECT_EQ(right.g, preview.g);
  EXPECT_NE(right, top);
  // The lookup is uploaded once for a change, not every frame.
  const uint32_t uploads = e_->lookup_uploads;
  output();
  EXPECT_EQ(e_->lookup_uploads, uploads);
  e_->facet_assignments[2].insert(8);
  e_->mark_facets_changed();
  const std::vector<rgba> again = output();
  EXPECT_EQ(e_->lookup_uploads, uploads + 1);
  EXPECT_EQ(at(again, project({0, 2, 0})), right);
}

TEST_F(keystone3D_render_gl, a_reloaded_element_and_the_surface_output_show_the_same_picture) {
  e_->facet_content[1] = {2, 0, 200};
  e_->facet_assignments = {{1, {2, 3}}};
  const std::vector<rgba> first = output();
  TiXmlElement root("root");
  e_->save_xml(&root);
  auto* again = keystone2_make_element<ktv_keystone2element_3D>();
  again->load_xml(root.FirstChildElement("Keystone2Element3D"), 1);
  std::swap(e_, again);
  const std::vector<rgba> reloaded = output();
  std::swap(e_, again);
  int differing = 0;
  for (size_t i = 0; i < first.size(); ++i) differing += !(first[i] == reloaded[i]);
  EXPECT_LE(differing, 4) << "of " << first.size();
  // Through the surface's output pass (the element's warp mesh over the whole output).
  ktv_keystone2 surface;
  surface.elements.clear();
  surface.elements.push_back(ktv_wptr<ktv_keystone2element>(again));
  state_.set_output_size(kW, kW);
  const std::vector<rgba> shown = render_surface_output(surface, red_, kW, false);
  int lit = 0;
  for (const rgba& p : shown) lit += p.r > 200 && p.g < 50;
  EXPECT_GT(lit, 100) << "the cube's red faces reach the output";
}

// The final picture's finer levels are made only for frames that show it scaled down; a frame
// that does gets them from that frame's picture, never from an older one.
TEST_F(keystone3D_render_gl, the_final_picture_gets_fresh_finer_levels_when_shown_scaled_down) {
  const auto max_level = [&] {
    GLint level = -1;
    glBindTexture(GL_TEXTURE_2D, e_->output_texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &level);
    glBindTexture(GL_TEXTURE_2D, 0);
    return level;
  };
  state_.set_output_size(kW, kH);
  const std::vector<rgba> red = output();
  EXPECT_FALSE(e_->output_mip_levels()) << "one texel a pixel";
  EXPECT_EQ(max_level(), 0);
  EXPECT_EQ(at(red, project({0, 1, 1})), (rgba{255, 0, 0, 255}));
  // New content and a smaller output in one frame: the finer levels show the new content.
  const GLuint green = make_rgba_texture(1, 1, {{0, 255, 0, 255}}, GL_REPEAT);
  g_keystone2_mixed_input = green;
  state_.set_output_size(kW / 2, kH / 2);
  const std::vector<rgba> base = output();
  EXPECT_TRUE(e_->output_mip_levels());
  EXPECT_EQ(max_level(), 1000);
  std::vector<rgba> level1(static_cast<size_t>(kW / 2) * (kH / 2));
  glBindTexture(GL_TEXTURE_2D, e_->output_texture);
  glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  const glm::vec2 front = project({0, 1, 1}) * 0.5f;
  EXPECT_EQ(level1[static_cast<size_t>(front.y) * (kW / 2) + static_cast<size_t>(front.x)], (rgba{0, 255, 0, 255}));
  EXPECT_EQ(at(base, project({0, 1, 1})), (rgba{0, 255, 0, 255}));
  // Back at one texel a pixel the picture shows its base level alone again.
  state_.set_output_size(kW, kH);
  output();
  EXPECT_FALSE(e_->output_mip_levels());
  EXPECT_EQ(max_level(), 0);
  g_keystone2_mixed_input = red_;
  glDeleteTextures(1, &green);
}

TEST_F(keystone3D_render_gl, requests_run_their_passes_and_are_cleared) {
  e_->view_mode = KEYSTONE3D_VIEW_SETUP;
  // The scene's own changes since set-up are reported one per frame.
  for (int i = 0; i < 4; ++i) output();
  e_->render_request = KEYSTONE3D_PASS_PICK_OBJECT;
  output();
  EXPECT_EQ(e_->last_passes, KEYSTONE3D_PASS_PICK_OBJECT | KEYSTONE3D_PASS_OUTPUT);
  EXPECT_EQ(e_->render_request, 0u);
  e_->view_mode = KEYSTONE3D_VIEW_FACETS;
  e_->render_request = KEYSTONE3D_PASS_PICK_FACET;
  output();
  // Only the setup view reads the shadow depth: elsewhere its pass is left out.
  EXPECT_EQ(e_->last_passes, KEYSTONE3D_PASS_PICK_FACET | KEYSTONE3D_PASS_PREVIEW | KEYSTONE3D_PASS_OUTPUT);
  e_->view_mode = KEYSTONE3D_VIEW_SETUP;
  e_->render_request = KEYSTONE3D_PASS_PREVIEW;
  output();
  EXPECT_EQ(e_->last_passes, KEYSTONE3D_PASS_SHADOW | KEYSTONE3D_PASS_PREVIEW | KEYSTONE3D_PASS_OUTPUT);
  // The preview pass left its grey in "2D Warp"; the output still shows the cube.
  e_->view_mode = KEYSTONE3D_VIEW_2D_WARP;
  e_->render_request = KEYSTONE3D_PASS_PREVIEW;
  const std::vector<rgba> image = output();
  std::vector<rgba> preview(static_cast<size_t>(kW) * kH);
  glBindTexture(GL_TEXTURE_2D, e_->preview_texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, preview.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(preview[0], (rgba{51, 51, 51, 255}));
  EXPECT_EQ(at(image, project({0, 1, 1})).a, 255);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace ktv::test
