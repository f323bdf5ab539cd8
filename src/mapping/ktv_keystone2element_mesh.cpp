// The element's warp patch as a triangle mesh: the n x n pivots are the control points of one
// tensor-product Bezier patch, sampled on a (p + 1) x (p + 1) grid and kept in GL buffers until the
// geometry changes again.

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>

#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2element.h"

namespace {

// Turns the pivots into vertex and index buffers and draws them. When geometry_changed is set,
// draw_output_mesh first calls rebuild_mesh, which recomputes the boxes, fills the buffers,
// records their layout in the vertex array object and clears the flag. draw_triangle_mesh then
// draws what is stored, so both need a current GL context. One vertex is x, y, then r, g, b, a,
// then u, v; the float offsets 0, 2 and 6 must agree between build_mesh_vertices and rebuild_mesh.
constexpr size_t kVertexFloats = KEYSTONE2_MESH_VERTEX_FLOATS;
constexpr GLsizei kVertexBytes = static_cast<GLsizei>(kVertexFloats * sizeof(float));

const void* byte_offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// The three coordinates of one attribute of a pivot.
t_curve_point attribute_point(const ktv_keystone2element& e, const ktv_keystone2pivot& p, int32_t kind) {
  switch (kind) {
    case KEYSTONE2_MESH_POSITION:
      return {p.x, p.y, 0};
    case KEYSTONE2_MESH_TEXCOORD: {
      const auto [u, v] = e.texture_coordinate(p, true);
      return {static_cast<float>(u), static_cast<float>(v), 0};
    }
    default:
      return {p.color.r, p.color.g, p.color.b};
  }
}

}  // namespace

bool ktv_keystone2element::uses_helper_image() const { return !helper_texture.empty() && helper_texture != "Video"; }

// A helper image without element UV takes the pivot's grid position and ignores uv_pivot.
// Otherwise the pivot's UV counts from uv_pivot when with_offset is set: a base of 0.25 and a u of
// 0.5 give 0.75.
std::pair<double, double> ktv_keystone2element::texture_coordinate(const ktv_keystone2pivot& p,
                                                                   bool with_offset) const {
  if (uses_helper_image() && !use_element_uv) return p.get_grid_position();
  const auto [u, v] = p.get_uv_position();
  if (!with_offset) return {u, v};
  return {uv_pivot.x + u, uv_pivot.y + v};
}

// Vertices and indices must be built from the same value, or the indices would miss their vertices
// or run past them. evaluate_mesh_attribute divides by it, so the lower limit has to be at least
// 1.
int32_t ktv_keystone2element::mesh_precision_for_build() const {
  return std::clamp(iprecision, KEYSTONE2_PRECISION_MIN, KEYSTONE2_PRECISION_MAX);
}

void ktv_keystone2element::evaluate_mesh_attribute(int32_t kind, size_t offset, size_t stride,
                                                   std::vector<float>& vertices) const {
  const auto n = static_cast<size_t>(inumpivots);
  const int32_t p = mesh_precision_for_build();
  const auto side = static_cast<size_t>(p + 1);
  // With too few pivots or too small a vector nothing is written, and the attribute keeps the
  // zeros from build_mesh_vertices.
  if (pivots.size() < n * n || vertices.size() < side * side * stride) return;

  std::vector<t_curve_points> columns;
  columns.reserve(n);
  std::vector<t_curve_point> points(n);
  for (size_t c = 0; c < n; ++c) {
    for (size_t r = 0; r < n; ++r) points[r] = attribute_point(*this, *pivots[r + c * n], kind);
    columns.emplace_back(3, n, &points[0].x);
  }
  // Each column's curve is evaluated at t, which gives n points; the curve that has these as
  // control points then yields one row of vertices. With 4 x 4 pivots and p = 10 that makes 11
  // rows of 11.
  for (size_t m = 0; m < side; ++m) {
    const float t = static_cast<float>(m) / static_cast<float>(p);
    for (size_t c = 0; c < n; ++c) columns[c].evaluate(t, points[c], mesh_curve_type);
    const t_curve_points across(3, n, &points[0].x);
    for (size_t k = 0; k < side; ++k) {
      t_curve_point out;
      across.evaluate(static_cast<float>(k) / static_cast<float>(p), out, mesh_curve_type);
      float* v = &vertices[(m * side + k) * stride + offset];
      v[0] = out.x;
      v[1] = out.y;
      // Position and texture own two floats each; writing a third would spill into the next
      // attribute or vertex.
      if (kind == KEYSTONE2_MESH_COLOR) {
        v[2] = out.z;
        v[3] = 1.0f;
      }
    }
  }
}

std::vector<float> ktv_keystone2element::build_mesh_vertices() const {
  const auto side = static_cast<size_t>(mesh_precision_for_build() + 1);
  std::vector<float> vertices(side * side * kVertexFloats);
  evaluate_mesh_attribute(KEYSTONE2_MESH_POSITION, 0, kVertexFloats, vertices);
  evaluate_mesh_attribute(KEYSTONE2_MESH_COLOR, 2, kVertexFloats, vertices);
  evaluate_mesh_attribute(KEYSTONE2_MESH_TEXCOORD, 6, kVertexFloats, vertices);
  return vertices;
}

// Holds three runs: 6 * p * p triangle indices, then the vertices in row order, then in column
// order. For p = 10 that is 600 + 121 + 121. draw_triangle_mesh uses the first run.
std::vector<uint32_t> ktv_keystone2element::build_mesh_indices(int32_t precision) {
  const auto p = static_cast<uint32_t>(std::max(precision, 1));
  const uint32_t side = p + 1;
  std::vector<uint32_t> indices;
  indices.reserve(6 * p * p + 2 * side * side);
  for (uint32_t m = 0; m < p; ++m)
    for (uint32_t k = 0; k < p; ++k) {
      const uint32_t b = m * side + k;
      // For p = 2, m = 0 and k = 1, b is 1 and the cell becomes the triangles 1, 2, 4 and 2, 5, 4.
      indices.insert(indices.end(), {b, b + 1, b + p + 1, b + 1, b + p + 2, b + p + 1});
    }
  for (uint32_t i = 0; i < side * side; ++i) indices.push_back(i);
  for (uint32_t k = 0; k < side; ++k)
    for (uint32_t m = 0; m < side; ++m) indices.push_back(m * side + k);
  return indices;
}

void ktv_keystone2element::rebuild_mesh() {
  // The boxes start inverted, so that the first point sets all four sides.
  t_bbox area(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX), uvs(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const auto& p : pivots) {
    area.extend_to_point(p->x, p->y);
    const auto [u, v] = p->get_uv_position();
    uvs.extend_to_point(u, v);
  }
  set_bbox(area);
  uv_pivot.set_bbox(uvs);
  geometry_changed = false;

  const int32_t p = mesh_precision_for_build();
  const std::vector<float> vertices = build_mesh_vertices();
  const std::vector<uint32_t> indices = build_mesh_indices(p);
  mesh_triangle_indices = 6 * p * p;

  vertex_buffer.ensure();
  index_buffer.ensure();
  vao.ensure();
  const auto vertex_bytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(float));
  const auto index_bytes = static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t));
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer.get());
  // The call without data lets the driver drop the old storage, so the upload need not wait for
  // draws that still read it.
  glBufferData(GL_ARRAY_BUFFER, vertex_bytes, nullptr, GL_STATIC_DRAW);
  glBufferData(GL_ARRAY_BUFFER, vertex_bytes, vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer.get());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, index_bytes, nullptr, GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, index_bytes, indices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

  glBindVertexArray(vao.get());
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer.get());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer.get());
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, kVertexBytes, byte_offset(0));
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_FLOAT, kVertexBytes, byte_offset(2 * sizeof(float)));
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, kVertexBytes, byte_offset(6 * sizeof(float)));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The index buffer binding belongs to the vertex array object, so the object is unbound first;
  // the other way round it would lose its indices. The vertex buffer could go earlier, as the
  // pointer calls had already captured it.
  glBindVertexArray(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void ktv_keystone2element::draw_triangle_mesh() {
  if (!vao || mesh_triangle_indices <= 0) return;
  gl_matrix_mode_modelview();
  gl_push_matrix();
  // The vertices are relative to the element's position.
  gl_translate(x, y, 0);
  glBindVertexArray(vao.get());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer.get());
  glDrawElements(GL_TRIANGLES, mesh_triangle_indices, GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  gl_pop_matrix();
}

void ktv_keystone2element::draw_output_mesh() {
  if (geometry_changed) rebuild_mesh();
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  draw_triangle_mesh();
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}
