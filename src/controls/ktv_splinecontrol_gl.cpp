// The curve's face in the GL widget tree.

#include "controls/ktv_splinecontrol.h"

#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"
#include "controls/ktv_pivot.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

constexpr float kRulerPixels = 24;
constexpr float kInsetPixels = 5;
constexpr float kHandlePixels = 7;

// The steps add up on the current matrix, so each later layer lies a little nearer than the one
// before, until the matrix is popped.
void in_front() { gl_translate(0, 0, 0.0001f); }

// A line strip of x, y, r, g, b vertices, each in its own colour.
void draw_coloured_strip(const std::vector<float>& v) {
  // Five floats make a vertex and a line needs two of them, so anything under 10 floats has
  // nothing to draw.
  if (v.size() < 10) return;
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), v.data());
  glColorPointer(3, GL_FLOAT, 5 * sizeof(float), v.data() + 2);
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(v.size() / 5));
  glDisableClientState(GL_COLOR_ARRAY);
  gl_set_color(1, 1, 1, 1);
  // After drawing from a colour array, GL leaves the current colour undefined; it is set again so
  // that the next plain drawing doesn't take on a leftover colour.
  glColor4f(1, 1, 1, 1);
}

// Reads the same five-float vertices but steps over their colours, so the whole strip takes the
// current colour. Passive plots for the GL face need this layout, unlike those of imgui_editor,
// which are plain lists of heights.
void draw_plain_strip(const std::vector<float>& v) {
  if (v.size() < 10) return;
  glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), v.data());
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(v.size() / 5));
}

void draw_line(float x1, float y1, float x2, float y2) {
  const float v[4] = {x1, y1, x2, y2};
  glVertexPointer(2, GL_FLOAT, 0, v);
  glDrawArrays(GL_LINES, 0, 2);
}

}  // namespace

void ktv_splinecontrol::draw_curve(bool editable, const std::vector<std::vector<float>>& passive_plots) {
  if (pivots.size() < 2) return;
  gl_push_matrix();
  gl_set_color(0, 0, 0, 0);  // the base only records the screen rectangle
  ktv_widget::draw();
  const t_bbox s = screen_rect;
  if (s.width() <= 0 || s.height() <= 0) {
    gl_pop_matrix();
    return;
  }
  // GL units of one canvas pixel.
  const float px = bbox.width() / s.width(), py = bbox.height() / s.height();
  // Each ruler that is shown takes a strip of 24 pixels from the curve area, the vertical one at
  // the left and the horizontal one at the bottom.
  const float left = show_vertical_ruler ? kRulerPixels : 0, bottom = show_horizontal_ruler ? kRulerPixels : 0;
  const t_bbox area(bbox.x1 + left * px, bbox.y1 + bottom * py, bbox.x2, bbox.y2);
  const float area_width_px = s.width() - left;

  gl_set_color(0, 0, 0, 1);
  bbox.draw_outline();

  // The caller's scissor state is kept here and put back after the curve, because clipping to the
  // visible rectangle is meant only for the zoomed content and not for the rulers drawn later.
  const bool scissor_on = glstate_scissor_enabled();
  const std::array<float, 4> scissor = glstate_get_scissor();
  scissor_to_visible_rect();
  in_front();
  gl_push_matrix();
  // The unit square inside a small inset of the curve area, zoomed and panned about its centre.
  const t_bbox unit(area.x1 + kInsetPixels * px, area.y1 + kInsetPixels * py, area.x2 - kInsetPixels * px,
                    area.y2 - kInsetPixels * py);
  gl_translate(unit.x1, unit.y1, 0);
  gl_scale(unit.width(), unit.height(), 1);
  zoompan.apply_transform(true);

  // The end pivots are brought back into the square before the samples are rebuilt, so sampling
  // starts from ends within 0..1.
  pivots.front()->x = std::clamp(pivots.front()->x, 0.0f, 1.0f);
  pivots.back()->x = std::clamp(pivots.back()->x, 0.0f, 1.0f);
  if (gl_samples_dirty) rebuild_gl_samples(area_width_px);

  gl_set_color(0.55f, 0.55f, 0.55f, 1);
  for (const auto& plot : passive_plots) draw_plain_strip(plot);
  in_front();
  draw_coloured_strip(gl_vertices);

  if (editable) {
    in_front();
    // At least one pixel, as both sizes are divisors below and the inset can use up a very small
    // area.
    const float unit_w_px = std::max(1.0f, unit.width() / px), unit_h_px = std::max(1.0f, unit.height() / py);
    // A handle starts at its pivot: moved back by half its size to centre it, but kept inside the
    // square at its edges.
    const auto edge_shift = [](float at_px, float length_px) {
      // In a square 200 pixels wide, a pivot at 0 gets a shift of 0, one at 100 gets -3.5 and one
      // at 200 gets -7, so the 7 pixel handle ends exactly at the border.
      const float half = kHandlePixels / 2;
      if (at_px - half < 0) return 0.0f;
      if (at_px + half > length_px) return -kHandlePixels;
      return -half;
    };
    for (const auto& p : pivots) {
      if (!p) continue;
      p->set_bbox(t_bbox(0, 0, kHandlePixels / unit_w_px, kHandlePixels / unit_h_px));
      gl_push_matrix();
      gl_translate(edge_shift(p->x * unit_w_px, unit_w_px) / unit_w_px,
                   edge_shift(p->y * unit_h_px, unit_h_px) / unit_h_px, 0);
      p->draw_handle(kHandlePixels, kHandlePixels, false);
      gl_pop_matrix();
    }
  }
  // A position outside 0..1 means that no marker is drawn.
  if (play_position >= 0 && play_position <= 1) {
    in_front();
    gl_set_color(1, 1, 0, 1);
    draw_line(play_position, 0, play_position, 1);
  }
  gl_pop_matrix();
  gl_set_scissor(scissor);
  if (!scissor_on) gl_disable_scissor();

  if (editable) {
    in_front();
    if (show_zoompan) {
      gl_set_color(0.15f, 0.15f, 0.15f, 1);
      gl_push_matrix();
      // Drawing the control also carries out a drag in progress. The curve above has already used
      // its transform, so the new zoom or pan shows from the next draw on.
      zoompan.draw();
      gl_pop_matrix();
    }
    gl_set_color(0.5f, 0.5f, 0.5f, 0.75f);
    if (show_vertical_ruler) t_bbox(bbox.x1, bbox.y1, bbox.x1 + kRulerPixels * px, bbox.y2).draw_filled();
    if (show_horizontal_ruler) t_bbox(bbox.x1, bbox.y1, bbox.x2, bbox.y1 + kRulerPixels * py).draw_filled();
    if ((show_vertical_ruler || show_horizontal_ruler) && g_glfont) {
      if (labels_dirty) update_ruler_labels();
      const int font = static_cast<int>(14 * main_window_scale_factor());
      gl_set_color(1, 1, 1, 1);
      const auto text_at = [&](const std::string& text, float x_px, float y_px) {
        gl_push_matrix();
        gl_translate(bbox.x1 + x_px * px, bbox.y1 + y_px * py, 0);
        // One unit becomes one pixel, so the font can draw in pixel sizes.
        gl_scale(px, py, 1);
        g_glfont->draw_text(text, font);
        gl_pop_matrix();
      };
      const float ruler_h = show_horizontal_ruler ? kRulerPixels : 0;
      if (show_vertical_ruler) {
        const float h = s.height() - 2 * ruler_h;
        // Height of the selected value's label as a fraction, held within 0.1..0.9 to keep it off
        // the labels at both ends. The 1e-12 avoids a division by zero when the y range is empty.
        const float j = single_selection
                            ? std::clamp(static_cast<float>((selected_y - y_range.first) /
                                                            std::max(1e-12, y_range.second - y_range.first)),
                                         0.1f, 0.9f)
                            : 0.5f;
        const float base = 1.5f * ruler_h;
        text_at(ruler_labels[0], 0, base);
        if (single_selection) text_at(ruler_labels[1], 0, base + (h - font) * j);
        // The two parts with j add up to h - font, so the top label stays put wherever the middle
        // one goes: with h = 200 and font = 14 it sits at base + 186.
        text_at(ruler_labels[2], 0, base + (h - font) * j + (h - font) * (1 - j));
      }
      if (show_horizontal_ruler) {
        // Six font sizes are held back as room for the last label. With 400 pixels and font 14,
        // step is (400 - 84) / 2 = 158, which puts the labels at 0, 158 and 316 from the left edge
        // of the area.
        const float step = (area_width_px - 6.0f * font) / 2;
        text_at(ruler_labels[3], left, 4);
        if (single_selection) text_at(ruler_labels[4], left + step, 4);
        text_at(ruler_labels[5], left + 2 * step, 4);
      }
    }
  }
  gl_pop_matrix();
}
