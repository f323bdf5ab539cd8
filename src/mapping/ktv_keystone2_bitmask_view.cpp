// The painter's view in the Mapping View while the mask is painted: the mask coordinate under the
// pointer picked on the GPU, the mapped output with the mask laid over it, the unfinished polygon,
// the pen circle, and the pointer events of the tools.

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_bitmask.h"
#include "output/ktv_render.h"

namespace {

// Depth step between the layers that draw() stacks, so that the output, the mask and the polygon
// lie in front of what was drawn before them.
constexpr float kStep = 0.0001f;

}  // namespace

ktv_glslproxy* ktv_bitmask::coordinate_program() {
  // The flag is set before the load, so a failed build is tried once and not again on later
  // frames; from then on callers get null.
  if (coordinate_program_tried_)
    return coordinate_program_ && coordinate_program_->compiled ? coordinate_program_.get() : nullptr;
  coordinate_program_tried_ = true;
  coordinate_program_ = std::make_shared<ktv_glslproxy>();
  if (coordinate_program_->load_shaders("ktv_bitmask bitmask_shader_ui", "shaders/keystone_bitmask_coodinates.vert",
                                        "shaders/keystone_bitmask_coodinates.frag") &&
      coordinate_program_->compiled)
    return coordinate_program_.get();
  return nullptr;
}

bool ktv_bitmask::draw_coordinates() {
  ktv_glslproxy* program = coordinate_program();
  // Without a program or an element nothing is drawn and false is returned, which keeps
  // pick_mask_coordinate() from reading a pixel that holds no coordinate.
  if (!program || !element_) return false;
  ktv_glsl_use_scope use(*program);
  use.set_ivec2("bitmap_size", width_, height_);
  element_->draw();
  return true;
}

// Reads the single pixel at (x, y) and turns its four colour bytes back into a mask coordinate.
// The zeros stand in if GL rejects the read, since the array is then left untouched.
std::pair<double, double> ktv_bitmask::read_coordinate(int x, int y) {
  uint8_t bgra[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  return bitmask_decode_pick(bgra[0], bgra[1], bgra[2], bgra[3]);
}

void ktv_bitmask::pick_mask_coordinate() {
  // The mask coordinate keeps its last value while the pointer is elsewhere.
  if (!draw_coordinates() || get_hover_frames() == 0) return;
  const auto [px, py] = mouse_position_gl_pixels();
  std::tie(mask_u, mask_v) = read_coordinate(px, py);
}

void ktv_bitmask::draw() {
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_set_color(0, 0, 0, 1);
  ktv_widget::draw();
  gl_translate(0, 0, kStep);
  // The coordinate pass stores numbers as colours, and blending would mix them with what lies
  // beneath and spoil the decoded value.
  const ktv_gl_enable_scope no_blend(GL_BLEND, false);
  // Must come before the output picture is drawn, which covers the same area and would replace the
  // coordinate colours.
  pick_mask_coordinate();
  gl_translate(0, 0, 2 * kStep);
  if (g_render) {
    draw_textured_rect_d(t_bbox(0, 0, 1, 1), 1, 1, g_render->get_output_texture(false), t_outline::drawn,
                         t_gl_color{1, 1, 1, 1}, t_gl_color{0.25f, 0.25f, 0.25f, 1});
  }
  gl_translate(0, 0, kStep);
  if (element_ && get_mask_texture()) {
    const ktv_gl_enable_scope rectangle(GL_TEXTURE_RECTANGLE, true);
    glBindTexture(GL_TEXTURE_RECTANGLE, get_mask_texture());
    element_->fopacity = mask_view_opacity;
    element_->draw();
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  }
  if (!polygon_view_points.empty()) {
    gl_translate(0, 0, kStep);
    const ktv_gl_enable_scope smooth(GL_LINE_SMOOTH, true);
    // The outline is dashed while the polygon is open and turns solid once the pointer is close
    // enough to the first corner.
    const ktv_gl_enable_scope stipple(GL_LINE_STIPPLE, !near_first_corner());
    const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
    glLineStipple(1, 0xF0F0);
    gl_set_color(0.6f, 0, 0, 1);
    glBegin(GL_LINE_STRIP);
    // The view points are from the top of the painter's rectangle; the view's y runs upwards.
    for (const auto& [x, y] : polygon_view_points) glVertex2d(x, 1 - y);
    // The last segment runs from the newest corner to the pointer, so even a single corner shows a
    // line.
    glVertex2d(pointer_x, 1 - pointer_y);
    glEnd();
  }
  draw_pen_circle(false);
  gl_pop_matrix();
}

// Corners and pointer are fractions of the rectangle, so the reach of 40 is divided by its width:
// at a width of 800 the limit is 0.05. An empty polygon or a rectangle without width counts as not
// near.
bool ktv_bitmask::near_first_corner() const {
  const double w = screen_rect.width();
  if (polygon_view_points.empty() || w <= 0) return false;
  const double dx = polygon_view_points.front().first - pointer_x, dy = polygon_view_points.front().second - pointer_y;
  return std::sqrt(dx * dx + dy * dy) < 40.0 / w;
}

// The circle is drawn in a unit square. Its radius is half the pen size over the mask width: pen
// 20 on a mask 1000 wide gives 0.01. In the painter's view the polygon tool shows no circle.
void ktv_bitmask::draw_pen_circle(bool on_output) {
  if (!on_output && tool == BITMASK_POLYGON) return;
  if (width_ <= 0 || height_ <= 0) return;
  const auto [ow, oh] = keystone2_output_size();
  const double radius = pen_size * 0.5 / width_;
  // At least 128 segments; larger pens get four per unit of size, so pen 50 is drawn with 200.
  const int segments = std::max(4 * pen_size, 128);
  const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  gl_set_color(0.6f, 0, 0, 1);
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_translate(static_cast<float>(pointer_x), static_cast<float>(1 - pointer_y), 0);
  // The unit square is stretched to the output's shape, so y is scaled by width over height to
  // keep the circle round: 1920 x 1080 gives about 1.78. A height of 0 is taken as 1.
  gl_scale(1, static_cast<float>(ow) / static_cast<float>(std::max(oh, 1)), 1);
  glLineWidth(3);
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < segments; ++i) {
    const double a = 2 * std::numbers::pi * i / segments;
    glVertex2d(radius * std::cos(a), radius * std::sin(a));
  }
  glEnd();
  glLineWidth(1);
  gl_pop_matrix();
}

void ktv_bitmask::grab_input(bool on) {
  // Both base classes have grab() and release(), so the casts choose which receiver is meant.
  auto& mouse = static_cast<ktv_mutual_exclusive_eventreceiver<wxMouseEvent>&>(*this);
  auto& keys = static_cast<ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>&>(*this);
  if (on) {
    mouse.grab();
    keys.grab();
  } else {
    mouse.release();
    keys.release();
  }
}

bool ktv_bitmask::is_input_enabled(const t_pointer_event& /*event*/) const {
  return !g_keystone2_surface || g_keystone2_surface->painter_takes_pointer();
}

t_eventreceiver_event_result ktv_bitmask::handle_event(wxMouseEvent event) {
  if (!g_keystone2_surface) return EVENT_PASSED_ON;
  // A grab that outlives the panel is given up at the next event, which is then passed on instead
  // of being consumed.
  if (!g_keystone2_surface->bitmask_panel_open) {
    grab_input(false);
    return EVENT_PASSED_ON;
  }
  g_keystone2_surface->forward_mouse_to_views(event);
  return EVENT_CONSUMED;
}

t_eventreceiver_event_result ktv_bitmask::handle_event(ktv_wxkeyevent event) {
  if (!g_keystone2_surface) return EVENT_PASSED_ON;
  if (!g_keystone2_surface->bitmask_panel_open) {
    grab_input(false);
    return EVENT_PASSED_ON;
  }
  g_keystone2_surface->forward_key_to_views(event);
  return EVENT_CONSUMED;
}

void ktv_bitmask::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (event.code == POINTER_MOVE) grab_input(true);
  if (event.code == POINTER_LEFT) grab_input(false);
  // A press or release where no move was seen before (a tap, a pointer that jumped there while the
  // GUI held the moves) still acts where it happens: the corner goes where the click was.
  if (event.code == POINTER_MOVE || event.code == POINTER_DRAG || event.code == POINTER_PRESS ||
      event.code == POINTER_RELEASE) {
    const t_bbox& r = screen_rect;
    const double w = r.width(), h = r.height();
    // Pointer positions from the rectangle's left and top edges.
    if (w > 0) pointer_x = std::clamp((event.x - std::min(r.x1, r.x2)) / w, 0.0, 1.0);
    if (h > 0) pointer_y = std::clamp((std::max(r.y1, r.y2) - event.y) / h, 0.0, 1.0);
  }
  if (event.code == POINTER_DOUBLE_CLICK) {
    double_click();
    return;
  }
  // The mask coordinate comes from the last draw(), while the pointer position was updated just
  // above from this event.
  if (event.code == POINTER_RELEASE) release(mask_u, mask_v, pointer_x, pointer_y, screen_rect.width());
  if (event.code != POINTER_DRAG && event.code != POINTER_RELEASE) return;
  // A press alone paints nothing; the brush leaves its dabs on drags and on the release.
  if (tool == BITMASK_BRUSH) paint_dab(mask_u, mask_v);
}
