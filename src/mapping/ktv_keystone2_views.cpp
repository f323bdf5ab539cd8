// The surface as an editor: the UV View (the picture before mapping with the elements' UV side)
// above the Mapping View (the output with the warped elements), their layout and divider, the view
// matrix that shows the output square in each, and the element under the pointer.
//
// Overlapping drawings are separated by small z steps that each matrix push takes back.

#include <GL/glew.h>

#include <algorithm>
#include <stdexcept>

#include "core/ktv_configuration.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_controlbar.h"
#include "mapping/ktv_keystone2grabbercontrol_dmx.h"
#include "output/ktv_render.h"

namespace {

// Each element or layer is shifted by one of these steps along z before the next is drawn, so that
// drawings in the same plane do not compete for the same depth.
constexpr float kStep = 0.0001f;
constexpr float kElementStep = 0.0003f;
constexpr float kUvElementStep = 0.0005f;
// Height kept free above both views: layout_views puts the UV View's top edge at the surface
// height less this value.
constexpr double kTopBar = 1.5;
constexpr double kMinUvHeight = 0.25;
constexpr double kMinMappingHeight = 0.5;
constexpr int32_t kChildMappingView = 4;
constexpr int32_t kChildUvView = 5;

t_gl_matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// a x b, both column-major.
t_gl_matrix times(const t_gl_matrix& a, const t_gl_matrix& b) {
  t_gl_matrix r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      // Entry (row, c) sits at index c * 4 + row. The sum goes into a separate r, so m = times(m,
      // x) may read m while the result is built. In a chain of products the rightmost matrix acts
      // on a point first.
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = v;
    }
  return r;
}
t_gl_matrix translation(double x, double y) {
  t_gl_matrix m = identity();
  // In column-major order the fourth column, indices 12 to 14, holds the offset.
  m[12] = static_cast<float>(x);
  m[13] = static_cast<float>(y);
  return m;
}
t_gl_matrix scaling(double x, double y) {
  t_gl_matrix m = identity();
  m[0] = static_cast<float>(x);
  m[5] = static_cast<float>(y);
  return m;
}

// The corners run once around the square, so the same four vertices serve as a filled quad and as
// a closed line. Texture coordinates equal the positions, which shows a bound texture upright and
// whole.
void draw_unit_square(bool outline) {
  glBegin(outline ? GL_LINE_LOOP : GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(1, 0);
  glVertex2f(1, 0);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(0, 1);
  glEnd();
}

}  // namespace

void ktv_keystone2::layout_views() {
  const ktv_wptr<ktv_widget> self(this);
  uv_view.bbox = bbox;
  uv_view.border_sides = 2;
  uv_view.set_parent(self, kChildUvView);
  mapping_view.bbox = bbox;
  mapping_view.set_parent(self, kChildMappingView);
  uv_view.panel_content = [this] { imgui_uv_view_panel(); };
  mapping_view.panel_content = [this] { imgui_mapping_view_panel(); };
  mapping_view.help_addition = keystone2_mode_help();
  // The filter answers true only for a key that handle_key has not consumed, so the surface's own
  // shortcuts come before the view's.
  for (ktv_draggeablearea_navigatable* view : {&uv_view, &mapping_view})
    view->key_filter = [this](const ktv_wxkeyevent& event) { return handle_key(event) != EVENT_CONSUMED; };
  const double h = bbox.height(), w = bbox.width();
  const double top = h - kTopBar;
  uv_view.set_option_bit(OPTION_RESIZE_Y1);
  uv_view.set_bbox_limits(t_bbox(0, static_cast<float>(top - 0.5), static_cast<float>(w), static_cast<float>(top)),
                          t_bbox(0, 0, static_cast<float>(w), static_cast<float>(top)));
  uv_view.bbox.y2 = static_cast<float>(top);
  double uv_height = 1.5;
  {
    ktv_singleton_ref<ktv_configuration> config;
    uv_height = config->get_double("/keystone/", "uv_view_height", 1.5);
  }
  // With a surface height of 10 and the default of 1.5, top is 8.5 and the divider lands at 7. The
  // stored height may not fit the present window, hence the clamp that follows, which also sets
  // the Mapping View's top edge.
  uv_view.bbox.y1 = static_cast<float>(top - uv_height);
  clamp_view_divider();
}

// Keeps the divider within both minimum heights and the two views edge to edge. The Mapping View's
// limit is applied last, so it wins when the surface is too low for both. With a surface from 0
// and a UV View top at 8.5, the divider stays between 0.5 and 8.25.
void ktv_keystone2::clamp_view_divider() {
  double y1 = std::min<double>(uv_view.bbox.y1, uv_view.bbox.y2 - kMinUvHeight);
  y1 = std::max<double>(y1, bbox.y1 + kMinMappingHeight);
  uv_view.bbox.y1 = static_cast<float>(y1);
  mapping_view.bbox.y2 = uv_view.bbox.y1;
}

void ktv_keystone2::on_child_event(const t_widget_event& event) {
  const int32_t source = event.child();
  const t_widget_event_kind kind = event.kind;
  const bool from_view = source == kChildMappingView || source == kChildUvView;
  if (from_view && (kind == t_widget_event_kind::EDGE_DRAGGED || kind == t_widget_event_kind::EDGE_DRAG_END))
    clamp_view_divider();
  // A view passes its pointer codes on: a release ends its rectangle drag. A number field's change
  // selects too, though no view sends it.
  if (from_view && (kind == t_widget_event_kind::POINTER_RELEASE || kind == t_widget_event_kind::NUMBER_CHANGED))
    select_in_rectangle();
  // A pivot of an element moved.
  if (!from_view && kind == t_widget_event_kind::PIVOT_MOVED && on_pivot_selection_changed)
    on_pivot_selection_changed();
}

// Maps the unit output square into a view. Read from the last factor back: the square is centred
// on the origin, flattened to the output's aspect, enlarged by k, zoomed and panned by the user,
// then moved to the view's middle. The order matters, since zoom has to act about the centre.
t_gl_matrix ktv_keystone2::view_matrix(const ktv_draggeablearea_navigatable& view) const {
  const auto [w, h] = keystone2_output_size();
  const double a = static_cast<double>(h) / w;
  const double view_height = view.bbox.height();
  // The longer side of the output takes two thirds of the view height. In a view 6 high, a 1920 x
  // 1080 output has a = 0.5625 and k = 4, so it appears 4 x 2.25; a 1080 x 1920 output gets k =
  // 2.25 and appears 2.25 x 4.
  const double k = (2.0 / 3.0 * view_height) / std::max(1.0, a);
  const double screen_h = screen_rect.height();
  const double d = screen_h > 0 ? screen_rect.width() / screen_h : 1;
  const double view_screen_w = view.screen_rect.width();
  const double p = view.get_panel_width();
  // Moves the centre by half the panel's share of the width: a panel of 200 in a view 1000 wide
  // gives 0.6, halfway between 200 and 1000. A view without a screen size yet uses the plain
  // middle.
  const double tx = view.bbox.width() * (0.5 + (view_screen_w > 0 ? p / (2 * view_screen_w) : 0));
  const double ty = view.bbox.y1 + view_height * 0.5;
  t_gl_matrix zoom = identity();
  view.apply_view_to_matrix(zoom);
  t_gl_matrix m = translation(tx, ty);
  m = times(m, zoom);
  m = times(m, scaling(k, k));
  m = times(m, scaling(1, a));
  m = times(m, translation(-0.5, -0.5));
  m = times(m, scaling(1, d));
  return m;
}

// Leaves the matrix two z steps further on, so that what the caller draws next is separated from
// the frame; the caller's own push and pop take the steps back.
void ktv_keystone2::draw_output_frame() {
  gl_translate(0, 0, kStep);
  gl_set_color(0.45f, 0.45f, 0.45f, 1);
  draw_unit_square(false);
  gl_translate(0, 0, kStep);
  gl_set_color(0.75f, 0.75f, 0.75f, 1);
  draw_unit_square(true);
}

void ktv_keystone2::pick_hovered_element() {
  // Cleared first, so a pointer outside the Mapping View leaves no element hovered.
  hovered_element = {};
  const auto [px, py] = mouse_position_gl_pixels();
  // The corners of the screen rectangle may come in either order, so each axis is compared with
  // its smaller and larger value.
  const t_bbox& r = mapping_view.screen_rect;
  const bool inside = px >= std::min(r.x1, r.x2) && px <= std::max(r.x1, r.x2) && py >= std::min(r.y1, r.y2) &&
                      py <= std::max(r.y1, r.y2);
  if (!inside) return;
  hovered_element = pick_element_at(px, py);
}

void ktv_keystone2::draw_mapping_view() {
  pick_hovered_element();
  gl_push_matrix();
  draw_output_frame();
  gl_translate(0, 0, kStep);
  // Iterates over a copy: drawing an element includes its popup, whose buttons can delete or
  // duplicate elements and so change the surface's list during the loop.
  const t_keystone2_element_list listed = elements;
  for (const auto& e : listed) {
    if (!e) throw std::runtime_error("Null pointer");
    if (!editor_visible_types.count(e->type)) continue;
    // The element fills its patch with whatever texture is bound, so the binding has to come
    // before draw().
    e->bind_view_texture();
    e->draw();
    gl_translate(0, 0, kElementStep);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_pop_matrix();
}

void ktv_keystone2::draw() {
  // A right release on an element or its UV base pivot asked for its popup.
  if (const char* pending = imgui_pending_window_name(nullptr)) popup_request = pending;
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_translate(0, 0, kStep);
  gl_set_color(0, 0, 0, 1);
  ktv_widget::draw();
  gl_translate(0, 0, kStep);
  mapping_view.draw_area(true);
  uv_view.draw_area(true);
  {
    // Without the depth test the border shows over both view areas; the scope restores the former
    // state at the closing brace.
    const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
    gl_translate(0, 0, kStep);
    gl_set_color(0.25f, 0.25f, 0.25f, 1);
    uv_view.draw_borders(uv_view.get_border_thickness());
  }
  if (mapping_view.is_tall_enough()) {
    ktv_navigatable_content_scope scope(mapping_view);
    gl_push_matrix();
    gl_mult_matrix(view_matrix(mapping_view));
    // The open bitmask panel takes the place of the elements and, further down, of the control
    // bar.
    if (bitmask_panel_open) {
      draw_output_frame();
      bitmask.bbox = t_bbox(0, 0, 1, 1);
      bitmask.draw();
    } else {
      draw_mapping_view();
    }
    gl_pop_matrix();
    if (!bitmask_panel_open && element_control && !element_control->element_list.empty()) {
      // The control bar in the Mapping View's lower right corner.
      gl_push_matrix();
      gl_translate(mapping_view.bbox.x2 - element_control->bbox.width() * 0.55f, mapping_view.bbox.y1 + 7.2f,
                   2 * kStep);
      element_control->draw();
      // The grabbers' two buttons just above the bar.
      if (dmx_grabber_control && dmx_grabber_control->shown()) {
        gl_translate(0.2f, 1.1f, 0.05f);
        dmx_grabber_control->draw_buttons();
      }
      gl_pop_matrix();
    }
  }
  if (uv_view.is_tall_enough()) {
    ktv_navigatable_content_scope scope(uv_view);
    gl_push_matrix();
    gl_mult_matrix(view_matrix(uv_view));
    // A second push holds the z steps of the picture and the elements, apart from the view matrix;
    // the two pops at the end undo them in turn.
    gl_push_matrix();
    gl_translate(0, 0, kStep);
    if (g_render) {
      const ktv_gl_enable_scope texturing(GL_TEXTURE_2D, true);
      glBindTexture(GL_TEXTURE_2D, g_render->get_output_texture(true));
      gl_set_color(1, 1, 1, 0.5f);
      draw_unit_square(false);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl_translate(0, 0, kStep);
    for (const auto& e : elements) {
      if (!e) throw std::runtime_error("Null pointer");
      e->draw_uv_view();
      gl_translate(0, 0, kUvElementStep);
    }
    gl_pop_matrix();
    gl_pop_matrix();
  }
  gl_pop_matrix();
}
