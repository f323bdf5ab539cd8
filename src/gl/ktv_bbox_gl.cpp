// GL drawing of widget rectangles.

#include "core/ktv_values.h"

#include <GL/glew.h>

namespace {
void draw_corners(const t_bbox& b, GLenum mode) {
  // The corners run round the rectangle, so the fan fills it and the loop never crosses it. The
  // vertex array must already be enabled.
  const float corners[8] = {b.x1, b.y1, b.x1, b.y2, b.x2, b.y2, b.x2, b.y1};
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glDrawArrays(mode, 0, 4);
}
}  // namespace

void t_bbox::draw_filled() const { draw_corners(*this, GL_TRIANGLE_FAN); }
void t_bbox::draw_outline() const { draw_corners(*this, GL_LINE_LOOP); }
