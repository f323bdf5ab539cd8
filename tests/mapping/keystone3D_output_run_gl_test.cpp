// The real program: a show whose mapping holds a 3D element on a cube OBJ, its projector camera at a
// known pose and the cube's front face painted into a slot that shows track 2, while the clips
// driver plays a green picture on track 2. The output window shows the cube where OpenCV projects
// its corners from that camera, the painted face green and the face painted into a slot of a
// missing layer black.
//
// Two tracks start as a crossfade pair with the second fader down, and a track's preview (like the
// mix) shows its picture through its fader: with the pair, track 2 would show nothing anywhere. The
// operator's setting "crossfade on start" is off here, so track 2 keeps its fader up.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <opencv2/calib3d.hpp>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mapping/ktv_keystone2element_3D.h"
#include "keystone3D_test_support.h"
#include "mapping_run_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// Every face carries the whole picture (texture coordinates from the file).
const char* const kCube =
    "o cube\nv -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\nv -1 0 1\nv 1 0 1\nv 1 2 1\nv -1 2 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "f 1/1 2/2 3/3 4/4\nf 5/1 6/2 7/3 8/4\nf 1/1 5/2 6/3 2/4\nf 2/1 6/2 7/3 3/4\nf 3/1 7/2 8/3 4/4\nf 5/1 1/2 4/3 "
    "8/4\n";
constexpr int kW = 320, kH = 180;
const glm::vec3 kEye(3, 4, 6), kTarget(0, 1, 0);
constexpr float kFov = 40;

TEST(keystone3D_output_run, the_output_shows_the_cube_with_its_painted_face_in_track_2) {
  ASSERT_TRUE(gui_available());
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("keystone3D-output-run");
  const std::string model = home + "/cube.obj";
  write_file(model, kCube);
  const std::string picture = home + "/green.png";
  ASSERT_EQ(std::system(("convert -size 320x180 xc:'rgb(0,255,0)' '" + picture + "'").c_str()), 0);
  const std::string show = home + "/cube.ktv";
  ASSERT_NO_FATAL_FAILURE(write_show(
      show,
      [&](ktv_keystone2& surface) {
        auto* e = keystone2_make_element<ktv_keystone2element_3D>();
        e->set_up({0, 0, kW, kH}, {0, 0, kW, kH}, model);
        e->camera->set_position(kEye);
        e->camera->set_target(kTarget);
        e->camera->fov = kFov;
        e->camera->aspect = static_cast<float>(kW) / kH;
        e->facet_content[1] = {1, 1, 0};                    // track 2
        e->facet_content[3] = {2, 0, 15};                   // layer 16 of track 1: none
        e->facet_assignments = {{1, {2, 3}}, {3, {6, 7}}};  // front, right
        surface.elements.clear();
        surface.elements.push_back(ktv_wptr<ktv_keystone2element>(e));
      },
      kW, kH));

  const std::vector<cv::Point2f> projected = opencv_project(cube_corners(), kEye, kTarget, kFov, kW, kH);
  float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
  for (const cv::Point2f& p : projected) {
    x1 = std::min(x1, p.x), x2 = std::max(x2, p.x);
    y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
  }
  const std::vector<cv::Point2f> faces = opencv_project({{0, 1, 1}, {1, 1, 0}, {0, 2, 0}}, kEye, kTarget, kFov, kW, kH);

  program_runner ktv("ktv_clips_driver", home);
  write_output_settings(ktv, kW, kH, {}, "crossfadeonstart=\"0\"");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {"--place", "2", "1", picture, show})) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ktv.stderr_text().find("driver placed") != std::string::npos; }, 60s));
  const auto colour = [](const wxImage& image, cv::Point2f p) {
    const int x = std::clamp(static_cast<int>(p.x), 0, kW - 1), y = std::clamp(static_cast<int>(p.y), 0, kH - 1);
    return std::array<int, 3>{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
  };
  const auto green = [](std::array<int, 3> c) { return c[0] < 60 && c[1] > 200 && c[2] < 60; };
  const wxImage shown = watch_output(
      ktv, kW, kH, [&](const wxImage& image) { return green(colour(image, faces[0])); }, home + "/shown.png", 40s);
  ASSERT_TRUE(shown.IsOk()) << ktv.stderr_text();
  EXPECT_TRUE(green(colour(shown, faces[0]))) << "see " << home << "/shown.png";
  const std::array<int, 3> right = colour(shown, faces[1]);
  EXPECT_LT(right[0] + right[1] + right[2], 60) << "the missing layer's face is black; see " << home << "/shown.png";
  // The lit silhouette (every face but the black one shows a picture) against the projected corners.
  int bx1 = kW, by1 = kH, bx2 = -1, by2 = -1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (shown.GetRed(x, y) + shown.GetGreen(x, y) + shown.GetBlue(x, y) > 120) {
        bx1 = std::min(bx1, x), bx2 = std::max(bx2, x);
        by1 = std::min(by1, y), by2 = std::max(by2, y);
      }
  ASSERT_GE(bx2, 0) << "see " << home << "/shown.png";
  EXPECT_NEAR(bx1, x1, 3) << "see " << home << "/shown.png";
  EXPECT_NEAR(by1, y1, 3) << "see " << home << "/shown.png";
  EXPECT_NEAR(by2 + 1, y2, 3) << "see " << home << "/shown.png";
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
