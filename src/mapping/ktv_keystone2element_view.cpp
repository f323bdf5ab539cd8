// The element in the editor's two views: the Mapping View (the patch filled with the bound texture
// at fopacity, its grid, outline, pivot handles and name label) and the UV View (its area over the
// content picture with the UV handles). Overlapping drawings are separated by small z steps that
// the matrix push of each drawing takes back.

#include <GL/glew.h>

#include <array>
#include <limits>

#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2element.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

// Draws one element into the current matrix with fixed-function GL. draw works from back to front:
// the patch filled through GL's evaluators, grid and outline, the pivot handles in Pivot Mode,
// then the label, and at the end it runs the popup. draw_uv_view does the like for the UV side,
// with a see-through red patch, and draws nothing unless bshow_in_uv is set. The z steps add up
// from drawing to drawing, so a new layer has to fit into that order.
constexpr float kStep = 0.0001f;
constexpr float kHandleStep = 0.05f;
constexpr double kLabelWidthPx = 150, kLabelHeightPx = 20;

void set_grey() { gl_set_color(0.55f, 0.55f, 0.55f, 1.0f); }

}  // namespace

void ktv_keystone2element::draw() {
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_translate(0, 0, kStep);
  gl_set_color(0, 0, 0, 0);
  draw_transformed(false);
  {
    const ktv_gl_enable_scope vertex_map(GL_MAP2_VERTEX_3, true);
    const ktv_gl_enable_scope normals(GL_AUTO_NORMAL, true);
    const ktv_gl_enable_scope texture_map(GL_MAP2_TEXTURE_COORD_2, true);
    const ktv_gl_enable_scope texture(GL_TEXTURE_2D, true);
    setup_evaluators(true, false);
    draw_fill();
  }
  {
    const ktv_gl_enable_scope vertex_map(GL_MAP2_VERTEX_3, true);
    gl_translate(0, 0, kStep);
    draw_grid();
    gl_translate(0, 0, kStep);
    set_grey();
    draw_outline(false);
  }
  // Three small steps have been made, so the handles lie at 0.0503 above the start. The label
  // comes after a fourth and adds the same large step, which puts it at 0.0504, just above the
  // handles.
  gl_translate(0, 0, kHandleStep);
  if (construction_mode == KEYSTONE2_MODE_PIVOT)
    for (const auto& p : pivots) p->draw();
  gl_translate(0, 0, -kHandleStep);
  gl_translate(0, 0, kStep);
  draw_name_label();
  imgui_popup();
  gl_pop_matrix();
}

void ktv_keystone2element::draw_uv_view() {
  if (!bshow_in_uv) return;
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_translate(0, 0, kStep);
  gl_set_color(0, 0, 0, 0);
  uv_pivot.draw_transformed(false);
  gl_translate(0, 0, kStep);
  {
    const ktv_gl_enable_scope vertex_map(GL_MAP2_VERTEX_3, true);
    const ktv_gl_enable_scope normals(GL_AUTO_NORMAL, true);
    const ktv_gl_enable_scope texture_map(GL_MAP2_TEXTURE_COORD_2, true);
    setup_evaluators(true, true);
    gl_set_color(1.0f, 0.0f, 0.0f, 0.4f);
    const GLint p = mesh_precision_for_build();
    glEvalMesh2(GL_FILL, 0, p, 0, p);
  }
  {
    const ktv_gl_enable_scope vertex_map(GL_MAP2_VERTEX_3, true);
    gl_translate(0, 0, kStep);
    set_grey();
    draw_outline(true);
    if (construction_mode == KEYSTONE2_MODE_PIVOT) {
      gl_translate(0, 0, kHandleStep);
      for (const auto& p : pivots) p->draw_uv_handle();
      gl_translate(0, 0, -kHandleStep);
    }
  }
  gl_pop_matrix();
}

// Hovering the label does not show it while some widget is active, so a drag that passes over it
// leaves it hidden. The is_pressed test comes first and keeps the label visible during its own
// drag.
bool ktv_keystone2element::name_label_shown() {
  if (construction_mode > KEYSTONE2_MODE_LOCK || get_hover_frames() > 0 || name_pivot.is_pressed()) return true;
  const bool pointer_held = g_widgetregistry && g_widgetregistry->get_active_widget();
  return name_pivot.get_hover_frames() > 0 && !pointer_held;
}

void ktv_keystone2element::draw_name_label() {
  if (!name_label_shown()) return;
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_translate(0, 0, kHandleStep);
  gl_set_color(0.1f, 0.1f, 0.1f, 0.9f);
  const double f = main_window_scale_factor();
  // Set at each drawing, before the outline and the screen rect are used, so that the label
  // follows the window's scale factor.
  name_pivot.set_size_pixels(kLabelWidthPx * f, kLabelHeightPx * f);
  name_pivot.draw_transformed(false);

  gl_translate(0, 0, kStep);
  set_grey();
  name_pivot.ktv_widget::draw_outline();
  if (g_glfont) {
    // Cuts a name that is wider than the label at the label's edges.
    const ktv_gl_scissor_scope scissor(name_pivot.get_screen_rect());
    g_glfont->draw_text_in_rect(keystone_element_name, static_cast<int>(glfont_size_medium()),
                                name_pivot.get_screen_rect(), t_text_align::center);
  }

  // The leader line joins the nearest pair of a label corner and a corner pivot.
  const size_t n = static_cast<size_t>(inumpivots);
  // The corner indices need a full n x n set and at least two pivots per side; for n = 4 they are
  // 0, 3, 12 and 15.
  if (pivots.size() >= n * n && n >= 2) {
    const t_bbox& b = name_pivot.bbox;
    const std::array<std::pair<float, float>, 4> label{{{b.x1, b.y1}, {b.x1, b.y2}, {b.x2, b.y2}, {b.x2, b.y1}}};
    const std::array<size_t, 4> corner_pivots{0, n - 1, n * n - n, n * n - 1};
    double best = std::numeric_limits<double>::max();
    std::pair<float, float> from{}, to{};
    for (const auto& [lx, ly] : label)
      for (size_t index : corner_pivots) {
        const ktv_keystone2pivot& p = *pivots[index];
        const double dx = lx + name_pivot.x - p.x, dy = ly + name_pivot.y - p.y;
        // The square is enough to compare the 16 pairs, so no root is taken.
        const double d = dx * dx + dy * dy;
        if (d < best) {
          best = d;
          from = {lx, ly};
          // The pivot in the label's own frame.
          const float s = name_pivot.scale != 0 ? name_pivot.scale : 1.0f;
          to = {(p.x - name_pivot.x) / s, (p.y - name_pivot.y) / s};
        }
      }
    if (!get_screen_rect().overlaps(name_pivot.get_screen_rect())) {
      const ktv_gl_enable_scope smooth(GL_LINE_SMOOTH, true);
      const ktv_gl_enable_scope depth(GL_DEPTH_TEST, false);
      set_grey();
      const float line[4] = {from.first, from.second, to.first, to.second};
      // The pointer is to local memory, so no buffer may be bound to GL_ARRAY_BUFFER here, or GL
      // would read the address as an offset. rebuild_mesh unbinds its own buffer before it
      // returns.
      glVertexPointer(2, GL_FLOAT, 0, line);
      glDrawArrays(GL_LINES, 0, 2);
    }
  }
  gl_pop_matrix();
}
