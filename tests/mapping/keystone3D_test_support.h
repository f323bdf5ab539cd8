#pragma once
// What the 3D element's GL and end-to-end tests share: a track manager of one track, and OpenCV's
// projection of world points from a camera at a known pose.

#include <opencv2/calib3d.hpp>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <vector>

#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"

namespace ktv::test {

// Tracks for the content choice: one track, no layers asked for.
struct one_track_manager : ktv_trackmanager {
  one_track_manager() { g_trackmanager = this; }
  ~one_track_manager() override { g_trackmanager = nullptr; }
  int get_track_count() override { return 1; }
  ktv_wptr<ktv_track> get_track(int index) override {
    return index == 0 ? ktv_wptr<ktv_track>(&track) : ktv_wptr<ktv_track>();
  }
  ktv_track track;
};

// The pixels (y down) of world points seen by OpenCV's pinhole camera at eye looking at target,
// with a vertical field of view in degrees over a width x height picture.
inline std::vector<cv::Point2f> opencv_project(const std::vector<cv::Point3f>& points, const glm::vec3& eye,
                                               const glm::vec3& target, float fov, int width, int height) {
  const glm::mat4 view = glm::lookAt(eye, target, glm::vec3(0, 1, 0));
  cv::Mat R(3, 3, CV_64F), t(3, 1, CV_64F);
  for (int r = 0; r < 3; ++r) {
    const double s = r == 0 ? 1 : -1;  // OpenCV looks along +z with y down: the GL camera's y and z flip
    for (int c = 0; c < 3; ++c) R.at<double>(r, c) = s * view[c][r];
    t.at<double>(r) = s * view[3][r];
  }
  cv::Mat rvec;
  cv::Rodrigues(R, rvec);
  const double f = height / 2.0 / std::tan(glm::radians(fov) / 2);
  const cv::Mat K = (cv::Mat_<double>(3, 3) << f, 0, width / 2.0, 0, f, height / 2.0, 0, 0, 1);
  std::vector<cv::Point2f> out;
  cv::projectPoints(points, rvec, t, K, cv::noArray(), out);
  return out;
}

// The eight corners of the test cube -1..1 x 0..2 x -1..1.
inline std::vector<cv::Point3f> cube_corners() {
  std::vector<cv::Point3f> corners;
  for (int i = 0; i < 8; ++i) corners.emplace_back(i & 1 ? 1 : -1, i & 2 ? 2 : 0, i & 4 ? 1 : -1);
  return corners;
}

}  // namespace ktv::test
