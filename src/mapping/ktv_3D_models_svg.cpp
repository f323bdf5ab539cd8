// SVG models: the drawing's closed paths as flat polygons in the x-y plane.

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_triangulate.h"
#include "mapping/ktv_3D_models.h"
#include "mapping/ktv_svg_reader.h"

namespace {

using t_point = std::pair<float, float>;

// Splits the cubic in half until its midpoint m lies within tolerance of the chord from p0 to p3,
// then appends p3 alone; the caller must already have stored the start. For (0,0), (0,4), (4,4),
// (4,0), m is (2,3), 3 units off the chord, so a tolerance of 0.1 splits it.
void flatten_cubic(t_point p0, t_point p1, t_point p2, t_point p3, float tolerance, int level,
                   std::vector<t_point>& out) {
  // Only levels 0 to 12 can append, so one cubic adds at most 4096 points however small the
  // tolerance.
  if (level > 12) return;
  const auto mid = [](t_point a, t_point b) { return t_point((a.first + b.first) / 2, (a.second + b.second) / 2); };
  const t_point p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
  const t_point p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
  const double dx = p3.first - p0.first, dy = p3.second - p0.second;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((m.first - p0.first) * dx + (m.second - p0.second) * dy) / len2 : 0;
  // Clamping measures to the chord itself, not to the endless line through it. A chord of zero
  // length is measured from p0.
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p0.first + t * dx - m.first, ey = p0.second + t * dy - m.second;
  if (ex * ex + ey * ey <= static_cast<double>(tolerance) * tolerance) {
    if (out.empty() || out.back() != p3) out.push_back(p3);
    return;
  }
  flatten_cubic(p0, p01, p012, m, tolerance, level + 1, out);
  flatten_cubic(m, p123, p23, p3, tolerance, level + 1, out);
}

}  // namespace

std::vector<std::pair<float, float>> keystone3D_flatten_path(const t_svg_path& path, float tolerance) {
  std::vector<t_point> out;
  if (path.points.empty()) return out;
  const auto at = [&](size_t i) { return t_point(path.points[i].x, path.points[i].y); };
  out.push_back(at(0));
  // The points are a start followed by triples of two control points and an end, so 7 points are
  // two cubics sharing point 3. An incomplete last triple is ignored.
  for (size_t i = 0; i + 3 < path.points.size(); i += 3)
    flatten_cubic(at(i), at(i + 1), at(i + 2), at(i + 3), tolerance, 0, out);
  return out;
}

// The old geometry goes before the file is read, so a failed load leaves the new filename, no
// polygons and nothing for draw() to show.
bool ktv_svg3D_object::load_file(const std::string& path) {
  filename = path;
  release_gl();
  polygons.clear();
  unique_vertices.clear();
  t_svg_image image;
  std::string error;
  if (!svg_read_file(path, image, error)) {
    KTV_INFO("ME009: SVG model not loaded: " + error);
    return false;
  }
  float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for (const t_svg_shape& s : image.shapes) {
    lo_x = std::min(lo_x, s.bounds[0]);
    lo_y = std::min(lo_y, s.bounds[1]);
    hi_x = std::max(hi_x, s.bounds[2]);
    hi_y = std::max(hi_y, s.bounds[3]);
  }
  // With no shapes the limits are still infinite, hence the explicit zero.
  const float width = image.shapes.empty() ? 0 : hi_x - lo_x, height = image.shapes.empty() ? 0 : hi_y - lo_y;
  const float longest = std::max(width, height);
  double max_edge = 4;
  {
    ktv_singleton_ref<ktv_configuration> config;
    max_edge = config->get_double("/keystone/", "widget3D_svg_default_max_edge", 4);
  }
  // The longest side becomes max_edge: 200 by 100 units with a max_edge of 4 gives 0.02, so a
  // model of 4 by 2.
  const float scale = longest > 0 ? static_cast<float>(max_edge / longest) : 0;
  // Curves are flattened to 0.1 of the drawing's units, but never finer than a 4000th of its longest
  // side: a drawing millions of units wide (a circle of radius 1,000,000) gave curves of thousands of
  // points each, which the triangulation took seconds over, for a model a few units high.
  const float tolerance = std::max(0.1f, longest / 4000);
  for (const t_svg_shape& s : image.shapes) {
    for (const t_svg_path& p : s.paths) {
      if (!p.closed) {
        KTV_INFO("M006: SVG Path is not closed. Only closed paths can be used as shapes.");
        continue;
      }
      std::vector<t_point> points = keystone3D_flatten_path(p, tolerance);
      // Scaling follows flattening because tolerance is in drawing units. SVG's y grows downwards,
      // so it is mirrored: with a height of 100 and a scale of 0.04, y 100 becomes 0 and y 0
      // becomes 4.
      for (t_point& q : points) q = {(q.first - width / 2) * scale, (q.second - image.height) * -scale};
      std::vector<t_point> corners;
      triangulate_polygon(points, corners);
      std::vector<float> flat;
      flat.reserve(corners.size() * 2);
      for (const t_point& c : corners) {
        flat.push_back(c.first);
        flat.push_back(c.second);
        bounds_min = glm::min(bounds_min, glm::vec3(c.first, c.second, 0));
        bounds_max = glm::max(bounds_max, glm::vec3(c.first, c.second, 0));
      }
      polygons.push_back(std::move(flat));
    }
  }
  // Without GL the polygons, bounds and unique vertices are still filled.
  if (keystone3D_gl_ready()) {
    std::vector<float> all;
    for (const auto& p : polygons) all.insert(all.end(), p.begin(), p.end());
    glBindVertexArray(vertex_array.create());
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer.create());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(float)), all.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The stride of 8 bytes is two floats. The vertex array object records this pointer with its
    // buffer, so draw() binds nothing else.
    glVertexPointer(2, GL_FLOAT, 8, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  build_unique_vertices();
  return true;
}

// The count must match what load_file uploaded: a square of two triangles is 12 floats, so 6
// corners.
void ktv_svg3D_object::draw() {
  if (!vertex_array) return;
  size_t corners = 0;
  for (const auto& p : polygons) corners += p.size() / 2;
  glBindVertexArray(vertex_array.get());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners));
  glBindVertexArray(0);
}

void ktv_svg3D_object::build_unique_vertices() {
  std::vector<glm::vec3> points;
  for (const auto& p : polygons)
    for (size_t i = 0; i + 1 < p.size(); i += 2) points.emplace_back(p[i], p[i + 1], 0);
  set_unique_vertices(std::move(points));
}

void ktv_svg3D_object::save_xml(TiXmlNode* parent) { keystone3D_save_model_record(parent, "SVGObject3D", filename); }

void ktv_svg3D_object::load_xml(const TiXmlElement* element) {
  keystone3D_load_model_record(element, *this, "LS002: Cannot load ktv_svg_object. Possibly corrupted file.");
}
