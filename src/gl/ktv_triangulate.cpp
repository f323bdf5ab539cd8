/*
 * Walks triples of neighbouring corners, emits each convex triple that holds no other corner, and
 * removes its middle one until two remain. Removal happens in the index list v, so points stays
 * unchanged.
 */
#include "gl/ktv_triangulate.h"

#include <cstddef>

namespace {

using t_point = std::pair<float, float>;

// Positive when p lies left of the line from a to b: (0,0), (1,0), (0,1) gives 1.
double cross(const t_point& a, const t_point& b, const t_point& p) {
  return (static_cast<double>(b.first) - a.first) * (static_cast<double>(p.second) - a.second) -
         (static_cast<double>(b.second) - a.second) * (static_cast<double>(p.first) - a.first);
}

// On an edge counts as inside.
bool inside_triangle(const t_point& a, const t_point& b, const t_point& c, const t_point& p) {
  return cross(b, c, p) >= 0 && cross(c, a, p) >= 0 && cross(a, b, p) >= 0;
}

}  // namespace

bool triangulate_polygon(const std::vector<t_point>& polygon, std::vector<t_point>& output) {
  std::vector<t_point> points = polygon;
  if (points.size() > 1 && points.back() == points.front()) points.pop_back();
  const size_t n = points.size();
  if (n < 3) return false;
  double area = 0;
  for (size_t p = n - 1, q = 0; q < n; p = q++)
    area += static_cast<double>(points[p].first) * points[q].second -
            static_cast<double>(points[q].first) * points[p].second;
  std::vector<size_t> v(n);
  // Clockwise input is indexed backwards, so convex corners have a positive cross product below.
  for (size_t i = 0; i < n; ++i) v[i] = area > 0 ? i : n - 1 - i;

  size_t nv = n;
  // Allows two rounds without an ear before giving up; each ear found renews the allowance.
  long count = static_cast<long>(2 * nv);
  size_t middle = nv - 1;
  while (nv > 2) {
    if (count-- <= 0) return false;
    size_t u = middle;
    if (u >= nv) u = 0;
    middle = u + 1;
    if (middle >= nv) middle = 0;
    size_t w = middle + 1;
    if (w >= nv) w = 0;
    const t_point& a = points[v[u]];
    const t_point& b = points[v[middle]];
    const t_point& c = points[v[w]];
    // Skips reflex and collinear corners.
    if (cross(a, b, c) < 1e-10) continue;
    bool ear = true;
    for (size_t k = 0; k < nv && ear; ++k) {
      if (k == u || k == middle || k == w) continue;
      if (inside_triangle(a, b, c, points[v[k]])) ear = false;
    }
    if (!ear) continue;
    output.push_back(a);
    output.push_back(b);
    output.push_back(c);
    // middle now indexes the following corner, where the next step starts; if the last was erased,
    // u wraps to 0.
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(middle));
    --nv;
    count = static_cast<long>(2 * nv);
  }
  return true;
}
