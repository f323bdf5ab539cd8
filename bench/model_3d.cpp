// ktv_bench_model_3d: the 3D mapping element's model and calibration work, each beside a Debian
// tool doing the same in the same run:
// - a generated OBJ of 100 000 triangles read into per-shape arrays with its vertex numbering,
//   beside `assimp info` of the same file (which reads and post-processes it, process start
//   included);
// - the projector calibration from 4, 12 and 50 positioned vertices, beside python3-opencv's
//   calibrateCamera on the same points (timed inside python, without the interpreter's start).
// Goal: within 2x of each.

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_sandbox.h"
#include "mapping/ktv_3D_camera.h"
#include "mapping/ktv_3D_models.h"

namespace {

std::string write_grid_obj(const std::string& path, int columns, int rows) {
  std::ofstream f(path);
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= columns; ++c)
      f << "v " << c * 0.01 << " " << std::sin(c * 0.05) * std::cos(r * 0.05) << " " << r * 0.01 << "\n";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const int a = r * (columns + 1) + c + 1, b = a + 1, d = a + columns + 1, e = d + 1;
      f << "f " << a << " " << b << " " << e << "\nf " << a << " " << e << " " << d << "\n";
    }
  return path;
}

// Points of a non-planar target seen by a camera at (1, 2, 8) looking at the origin, 1280 x 720.
t_selected_vertices calibration_points(int n, std::vector<cv::Point3f>& object, std::vector<cv::Point2f>& image) {
  object.clear();
  for (int i = 0; i < n; ++i)
    object.emplace_back(static_cast<float>(i % 5) - 2, static_cast<float>(i / 5) * 0.4f, 0.6f * std::sin(1.7f * i));
  const cv::Matx33d K(1400, 0, 640, 0, 1400, 360, 0, 0, 1);
  const cv::Vec3d rvec(0.2, -0.1, 0.05), tvec(-0.5, -0.3, 8);
  cv::projectPoints(object, rvec, tvec, K, cv::noArray(), image);
  t_selected_vertices out;
  for (int i = 0; i < n; ++i) {
    t_selected_vertex& v = out[i];
    v.id = i;
    v.is_positioned = true;
    v.vertex = {object[i].x, object[i].y, object[i].z};
    v.p2D = {image[i].x / 1280.0f, 1 - image[i].y / 720.0f};
  }
  return out;
}

// python3-opencv's calibrateCamera on the points (Debian's python, where the package puts it), the same
// flags and criteria; seconds per call.
double python_calibration_seconds(const std::string& folder, const std::vector<cv::Point3f>& object,
                                  const std::vector<cv::Point2f>& image, int flags, int repeats) {
  const std::string script = folder + "/calibrate.py";
  std::ofstream s(script);
  s << "import sys, time, numpy as np, cv2\n"
       "o = np.array([";
  for (const auto& p : object) s << "[" << p.x << "," << p.y << "," << p.z << "],";
  s << "], np.float32)\ni = np.array([";
  for (const auto& p : image) s << "[" << p.x << "," << p.y << "],";
  s << "], np.float32)\n"
       "K = np.array([[1280,0,640],[0,1280,360],[0,0,1]], np.float64)\n"
       "crit = (cv2.TERM_CRITERIA_COUNT + cv2.TERM_CRITERIA_EPS, 30, 2.220446049250313e-16)\n"
       "best = 1e9\n"
       "for r in range(5):\n"
       "  t = time.perf_counter()\n"
       "  for k in range("
    << repeats
    << "):\n"
       "    cv2.calibrateCamera([o], [i], (1280, 720), K.copy(), np.zeros((1, 4), np.float32), flags="
    << flags
    << ", criteria=crit)\n"
       "  best = min(best, (time.perf_counter() - t) / "
    << repeats
    << ")\n"
       "print(best)\n";
  s.close();
  std::string out;
  if (FILE* p = popen(("/usr/bin/python3 '" + script + "' 2>&1").c_str(), "r")) {
    char line[128];
    while (fgets(line, sizeof line, p)) out += line;
    pclose(p);
  }
  return std::atof(out.c_str());
}

}  // namespace

int main() {
  const std::string folder = bench_sandbox();
  const std::string obj = write_grid_obj(folder + "/grid.obj", 250, 200);
  size_t triangles = 0, vertices = 0;
  bench_compare(
      "OBJ 100k triangles + numbering",
      [&] {
        ktv_obj_object m;
        m.load_file(obj);
        m.build_unique_vertices();
        triangles = m.shapes.empty() ? 0 : m.shapes[0].indices.size() / 3;
        vertices = m.unique_vertices.size();
      },
      [&] { std::system(("assimp info '" + obj + "' > /dev/null 2>&1").c_str()); });
  std::printf("  %zu triangles, %zu unique vertices\n", triangles, vertices);

  for (int n : {4, 12, 50}) {
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    const t_selected_vertices points = calibration_points(n, object, image);
    constexpr int kRepeats = 50;
    ktv_widget3D_camera camera;
    t_calibration_result result;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
      best = std::min(best, bench_seconds_of([&] {
                              for (int k = 0; k < kRepeats; ++k)
                                result = camera.calibrate_2D3D_openCV(points, 1280, 720, true);
                            }) / kRepeats);
    }
    const double theirs = python_calibration_seconds(folder, object, image, result.flags, kRepeats);
    std::printf("calibration, %2d points (%s)       %9.3f ms  python3-opencv %9.3f ms  ratio %.2f\n", n,
                result.status == t_calibration_result::DONE ? "solved" : "refused", best * 1e3, theirs * 1e3,
                theirs > 0 ? best / theirs : 0.0);
  }
  return 0;
}
