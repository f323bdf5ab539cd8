// The element's patch through the GL evaluators, as the editor views draw it: the same Bezier patch
// as the output mesh, with the n x n pivots as control points.

#include <GL/glew.h>

#include <array>

#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2element.h"

namespace {

// Upper bound for the fixed arrays below; the methods return early when n * n exceeds it.
constexpr size_t kMaxControlPoints = KEYSTONE2_PIVOTS_MAX * KEYSTONE2_PIVOTS_MAX;

void set_grey() { gl_set_color(0.55f, 0.55f, 0.55f, 1.0f); }

}  // namespace

// Loads the maps that draw_fill() and draw_grid() evaluate, so it must run before them. With
// use_uv the patch is laid out by the pivots' uv positions. Too few or too many pivots leave the
// earlier maps in place.
void ktv_keystone2element::setup_evaluators(bool alpha_from_opacity, bool use_uv) {
  const auto n = static_cast<size_t>(inumpivots);
  if (pivots.size() < n * n || n * n > kMaxControlPoints || n < 2) return;
  std::array<float, kMaxControlPoints * 3> vertices{};
  std::array<float, kMaxControlPoints * 2> texture{};
  std::array<float, kMaxControlPoints * 4> colours{};
  for (size_t i = 0; i < n * n; ++i) {
    const ktv_keystone2pivot& p = *pivots[i];
    const auto [u, v] = p.get_uv_position();
    vertices[i * 3] = use_uv ? static_cast<float>(u) : p.x;
    vertices[i * 3 + 1] = use_uv ? static_cast<float>(v) : p.y;
    const auto [tu, tv] = texture_coordinate(p, !use_uv);
    texture[i * 2] = static_cast<float>(tu);
    texture[i * 2 + 1] = static_cast<float>(tv);
    colours[i * 4] = p.color.r;
    colours[i * 4 + 1] = p.color.g;
    colours[i * 4 + 2] = p.color.b;
    colours[i * 4 + 3] = alpha_from_opacity && type < KEYSTONE2_SOFTEDGE ? fopacity : p.color.a;
  }
  const auto order = static_cast<GLint>(n);
  // Neighbouring pivots are one step in u, and n pivots make one step in v: for n = 4 the vertex
  // strides are 3 and 12 floats. glMap2f copies the points, so the local arrays may end with the
  // method.
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, order, 0, 1, 3 * order, order, vertices.data());
  glMap2f(GL_MAP2_TEXTURE_COORD_2, 0, 1, 2, order, 0, 1, 2 * order, order, texture.data());
  glMap2f(GL_MAP2_COLOR_4, 0, 1, 4, order, 0, 1, 4 * order, order, colours.data());
  const GLint p = mesh_precision_for_build();
  glMapGrid2f(p, 0, 1, p, 0, 1);
}

// Switches on the colour map only; the vertex and texture maps have to be enabled by the caller.
void ktv_keystone2element::draw_fill() {
  const ktv_gl_enable_scope multisample(GL_MULTISAMPLE, true);
  const ktv_gl_enable_scope colour(GL_MAP2_COLOR_4, true);
  const GLint p = mesh_precision_for_build();
  glEvalMesh2(GL_FILL, 0, p, 0, p);
}

void ktv_keystone2element::draw_grid() {
  if (construction_mode <= KEYSTONE2_MODE_LOCK || type == KEYSTONE2_BITMASK) return;
  const ktv_gl_enable_scope smooth(GL_LINE_SMOOTH, true);
  set_grey();
  const GLint p = mesh_precision_for_build();
  glMapGrid2f(p, 0, 1, p, 0, 1);
  glEvalMesh2(GL_LINE, 0, p, 0, p);
}

// A Bezier patch's border depends on its border pivots alone, so four curves trace its edge
// exactly. For n = 4 the last column starts at float 36, pivot 12, and the last row at float 9,
// pivot 3.
void ktv_keystone2element::draw_outline(bool use_uv) {
  const auto n = static_cast<size_t>(inumpivots);
  if (pivots.size() < n * n || n * n > kMaxControlPoints || n < 2) return;
  std::array<float, kMaxControlPoints * 3> points{};
  for (size_t i = 0; i < n * n; ++i) {
    const ktv_keystone2pivot& p = *pivots[i];
    const auto [u, v] = p.get_uv_position();
    points[i * 3] = use_uv ? static_cast<float>(u) : p.x;
    points[i * 3 + 1] = use_uv ? static_cast<float>(v) : p.y;
  }
  set_draw_color();
  const ktv_gl_enable_scope smooth(GL_LINE_SMOOTH, true);
  const ktv_gl_enable_scope map(GL_MAP1_VERTEX_3, true);
  const auto column = static_cast<int32_t>(3);
  const auto row = static_cast<int32_t>(3 * n);
  draw_curve(&points[0], column);                // first column
  draw_curve(&points[3 * n * (n - 1)], column);  // last column
  draw_curve(&points[0], row);                   // first row
  draw_curve(&points[3 * (n - 1)], row);         // last row
}

// Expects inumpivots points that lie stride floats apart, and GL_MAP1_VERTEX_3 enabled, as
// draw_outline() does. Each call replaces the previous curve's map.
void ktv_keystone2element::draw_curve(const float* points, int32_t stride) {
  const GLint p = mesh_precision_for_build();
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, stride, inumpivots, points);
  glMapGrid1f(p, 0, 1);
  glEvalMesh1(GL_LINE, 0, p);
}

// Orange marks the selected element; the others share the grid's grey.
void ktv_keystone2element::set_draw_color() {
  if (ktv_selectablepivot<ktv_keystone2element>::is_selected(this))
    gl_set_color(1.0f, 0.6313726f, 0.0f, 1.0f);
  else
    set_grey();
}
