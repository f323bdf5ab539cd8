/*
 * Keeps a rectangle of the mapped output, samples it into a small picture and prepares that
 * picture for a subclass to send. A subclass's frame runs through grab_corrected: the output
 * texture is bound and grabbed, the bytes that have come back are copied out, the colour matrix
 * changes them in place, and the result is uploaded as a preview. draw later shows that preview in
 * the mapping view. The corner pivots are the shared state: dragging and the inspector both end in
 * square_rectangle, and the grab reads only pivots 0 and 3.
 */
#include "mapping/ktv_keystone2grabber.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/ktv_globals.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_globalmediacache.h"
#include "output/ktv_render.h"

namespace {

// Depth distance between layers of draw; without it the picture, the outline and the label would
// lie in one plane and fight in the depth test.
constexpr float kStep = 0.0001f;
constexpr float kHandleStep = 0.05f;

// Returns 0 while there is no media cache to take a texture from.
unsigned int lend_grab_texture(int width, int height) {
  if (!g_globalmediacache) return 0;
  return g_globalmediacache->get_pooled_texture(width, height, t_pool_owner::frame_temporary, t_pool_kind::uncompressed,
                                                GL_RGBA8);
}

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

}  // namespace

unsigned int keystone2_grabber_source_texture() { return g_render ? g_render->get_output_texture(false) : 0; }

ktv_keystone2grabber::ktv_keystone2grabber(int32_t element_type)
    : ktv_keystone2element(t_bbox(-0.05f, -0.05f, 0.05f, 0.05f), t_bbox(0, 0, 1, 1), 2, 3, element_type),
      frame_grabber(lend_grab_texture) {
  fopacity = 0.8f;
  bshow_in_uv = false;
  // Four bytes per pixel are assumed by the size of corrected_, by the preview upload and by the
  // packing in subclasses.
  frame_grabber.set_rgba_output(true);
}

ktv_keystone2grabber::~ktv_keystone2grabber() = default;

// Nothing is drawn here, but the mesh must be current because draw evaluates it.
void ktv_keystone2grabber::draw_output_mesh() {
  if (geometry_changed) rebuild_mesh();
}

std::pair<t_texture_point, t_texture_point> ktv_keystone2grabber::get_grab_rectangle() const {
  if (pivots.size() < 4 || !pivots[0] || !pivots[3]) throw std::runtime_error("Null pointer");
  // Pivots are relative to the element: at position 0.5, pivots at -0.05 and 0.05 give a rectangle
  // from 0.45 to 0.55.
  const double px = x, py = y;
  return {{pivots[0]->x + px, pivots[0]->y + py}, {pivots[3]->x + px, pivots[3]->y + py}};
}

void ktv_keystone2grabber::square_rectangle() {
  if (pivots.size() < 4 || !pivots[0] || !pivots[1] || !pivots[2] || !pivots[3])
    throw std::runtime_error("Null pointer");
  // With pivot 0 at (0.1, 0.2) and pivot 3 at (0.6, 0.8), pivot 1 becomes (0.1, 0.8) and pivot 2
  // becomes (0.6, 0.2).
  pivots[1]->set_x(pivots[0]->x);
  pivots[1]->set_y(pivots[3]->y);
  pivots[2]->set_x(pivots[3]->x);
  pivots[2]->set_y(pivots[0]->y);
}

void ktv_keystone2grabber::render_source() { render_source_grab(); }

void ktv_keystone2grabber::render_source_grab() {
  const auto [from, to] = get_grab_rectangle();
  frame_grabber.grab(from, to);
}

// The buffer must hold frame_grabber.output_bytes() bytes. last_grabbed_ gets the picture as read
// back, before a colour matrix touches it, and a failed copy leaves it unchanged.
bool ktv_keystone2grabber::copy_grabbed(uint8_t* bytes) {
  if (!bytes) return false;
  if (!frame_grabber.copy_out(bytes)) return false;
  last_grabbed_.assign(bytes, bytes + frame_grabber.output_bytes());
  return true;
}

void ktv_keystone2grabber::set_grab_size(int32_t width, int32_t height) {
  frame_grabber.set_size(std::max(width, 0), std::max(height, 0));
  // The old picture no longer matches the new size, so it is dropped.
  last_grabbed_.clear();
}

ktv_wptr<ktv_keystone2element> ktv_keystone2grabber::duplicate() {
  throw std::runtime_error("M011: Cannot duplicate this type of keystone2 element");
}

void ktv_keystone2grabber::on_child_event(const t_widget_event& event) {
  if (event.kind == t_widget_event_kind::PIVOT_MOVED) {
    if (pivots.size() != 4) return;
    // Squared before the base class handles the event, so that it sees a true rectangle. A move
    // while there are not exactly four pivots is dropped altogether.
    square_rectangle();
  }
  ktv_keystone2element::on_child_event(event);
}

void ktv_keystone2grabber::set_pixel_bounds(int left, int right, int bottom, int top, int width, int height) {
  if (pivots.size() < 4 || !pivots[0] || !pivots[3]) throw std::runtime_error("Null pointer");
  // Keeps the divisions below away from zero.
  width = std::max(width, 1);
  height = std::max(height, 1);
  // An empty or reversed span becomes one pixel: left 100 and right 40 give 100..101.
  right = std::max(right, left + 1);
  top = std::max(top, bottom + 1);
  // With the element at the origin, the pivots hold output positions directly: pixel 480 of 1920
  // is stored as 0.25.
  set_xy(0, 0);
  pivots[0]->set_xy(static_cast<float>(left) / static_cast<float>(width),
                    static_cast<float>(bottom) / static_cast<float>(height));
  pivots[3]->set_xy(static_cast<float>(right) / static_cast<float>(width),
                    static_cast<float>(top) / static_cast<float>(height));
  square_rectangle();
  mark_geometry_changed();
}

void ktv_keystone2grabber::imgui_inspector() {
  ImGui::TextUnformatted("Grabber Base");
  const auto [w, h] = keystone2_output_size();
  const auto [from, to] = get_grab_rectangle();
  // Rounded, not truncated: a bound stored as 100/1920 in a float may come back slightly below 100
  // and would otherwise show as 99.
  int horizontal[2] = {static_cast<int>(std::lround(w * from.x)), static_cast<int>(std::lround(w * to.x))};
  int vertical[2] = {static_cast<int>(std::lround(h * from.y)), static_cast<int>(std::lround(h * to.y))};
  ImGui::PushItemWidth(80 * main_window_scale_factor());
  bool changed = ImGui::DragInt2(tr("Left/Right").c_str(), horizontal, 1, 0, w, "%d");
  changed |= ImGui::DragInt2(tr("Bottom/Top").c_str(), vertical, 1, 0, h, "%d");
  // Written only after an edit, since set_pixel_bounds also moves the element position to (0, 0).
  if (changed) set_pixel_bounds(horizontal[0], horizontal[1], vertical[0], vertical[1], w, h);
  ImGui::PopItemWidth();
}

void ktv_keystone2grabber::size_color_matrix_box(ktv_colormatrix_control& matrix) {
  matrix.set_bbox_x2(2 * 14.25f + 0.1f);
  matrix.set_bbox_y2(5.8f - 1 - 0.1f);
}

bool ktv_keystone2grabber::bind_own_texture() {
  glBindTexture(GL_TEXTURE_2D, own_texture);
  return true;
}

// The order is fixed: the grab samples whatever texture is bound, and the matrix may run only on
// bytes that were really copied.
bool ktv_keystone2grabber::grab_corrected(ktv_colormatrix_control& matrix) {
  const auto [w, h] = get_grab_size();
  if (w <= 0 || h <= 0) return false;
  {
    const ktv_gl_enable_scope texturing(GL_TEXTURE_2D, true);
    glBindTexture(GL_TEXTURE_2D, keystone2_grabber_source_texture());
    render_source_grab();
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Every byte is written by the copy; the bytes of a failed one are never handed out.
  corrected_.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // Nothing goes to the lights before the first real pixels are back.
  if (!copy_grabbed(corrected_.data())) return false;
  // process takes the raw picture; get_output then overwrites the same buffer with the corrected
  // one.
  matrix.process(corrected_.data());
  matrix.get_output(corrected_.data());
  upload_preview(corrected_.data(), w, h);
  return true;
}

void ktv_keystone2grabber::upload_preview(const uint8_t* rgba, int32_t width, int32_t height) {
  if (!g_globalmediacache || width <= 0 || height <= 0) return;
  own_texture = g_globalmediacache->get_pooled_texture(width, height, t_pool_owner::frame_temporary,
                                                       t_pool_kind::uncompressed, GL_BGRA);
  // With own_texture at 0, draw leaves the picture out and shows just the outline and the label.
  if (!own_texture) return;
  glBindTexture(GL_TEXTURE_2D, own_texture);
  // Nearest filtering shows each grabbed pixel as a hard block. It also needs no mipmaps, which
  // the default minifying filter does.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // 4 is GL's initial alignment, put back for later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ktv_keystone2grabber::draw() {
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_set_color(0, 0, 0, 0);
  draw_transformed(false);
  {
    gl_translate(0, 0, kStep);
    // The evaluator states last until the end of this block, so the label is drawn without them.
    const ktv_gl_enable_scope vertex_map(GL_MAP2_VERTEX_3, true);
    const ktv_gl_enable_scope normals(GL_AUTO_NORMAL, true);
    const ktv_gl_enable_scope texture_map(GL_MAP2_TEXTURE_COORD_2, true);
    setup_evaluators(true, false);
    gl_translate(0, 0, kStep);
    const ktv_gl_enable_scope colour_map(GL_MAP2_COLOR_4, true);
    // The base class binds nothing and returns false; a subclass must override
    // bind_grabbed_texture for its picture to appear.
    if (own_texture && bind_grabbed_texture()) {
      const ktv_gl_enable_scope texture(GL_TEXTURE_2D, true);
      const GLint p = mesh_precision_for_build();
      glEvalMesh2(GL_FILL, 0, p, 0, p);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl_set_color(0.55f, 0.55f, 0.55f, 1.0f);
    gl_translate(0, 0, kStep);
    draw_outline(false);
    gl_translate(0, 0, kStep);
    // Handles appear only for the two master corners, since a drag of the others would be undone
    // by square_rectangle.
    if (construction_mode == KEYSTONE2_MODE_PIVOT && pivots.size() == 4) {
      gl_translate(0, 0, kHandleStep);
      if (pivots[0]) pivots[0]->draw();
      if (pivots[3]) pivots[3]->draw();
      gl_translate(0, 0, -kHandleStep);
    }
  }
  gl_translate(0, 0, kStep);
  draw_name_label();
  imgui_popup();
  // Undoes all the depth steps taken above.
  gl_pop_matrix();
}
