/*
 * Keeps five lists of selected pivots, one per editable value, and moves values between them and
 * the child controls. refresh() fills the lists and the controls from the selection; a child's
 * event reaches on_child_event, which passes edits to apply(). That writes the pivots in the
 * matching list, calls refresh() again and then stores the undo steps. Both functions hold a sync
 * scope, and apply() returns at once while one is open, so filling the controls cannot write back
 * into the pivots. draw() shows one of three pages, chosen by the combo.
 */
#include "mapping/ktv_keystone2_pivotcontrol.h"

#include <wx/intl.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>

#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2element.h"

namespace {

// Width of the combo and of the column to its right. With the 0.2 offset and 0.1 gap in draw, the
// two end at 28.8 of the panel's 29.
constexpr float kControlWidth = 14.25f;
// Depth offset that draw applies to the panel's contents.
constexpr float kStep = 0.0001f;

using t_pivot_list = ktv_keystone2pivotcontrol::t_pivot_list;

// All selected pivots when the value of every one lies closer than the double epsilon to the first
// one's; else none.
t_pivot_list sharing(const std::function<double(const ktv_keystone2pivot&)>& value) {
  t_pivot_list all = ktv_selectablepivot<ktv_keystone2pivot>::get_selected();
  // An empty result means either no selection or differing values; callers treat both as "not
  // editable".
  if (all.empty()) return all;
  if (!all.front()) throw std::runtime_error("Null pointer");
  const double first = value(*all.front());
  for (const auto& p : all) {
    if (!p) throw std::runtime_error("Null pointer");
    if (!(std::fabs(value(*p) - first) < DBL_EPSILON)) return {};
  }
  return all;
}

// Rounds to the nearest pixel, so that a pixel value divided by the output size on writing reads
// back the same: 640 / 1920 * 1920 shows as 640 again.
int pixels(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

ktv_keystone2pivotcontrol::ktv_keystone2pivotcontrol() {
  bbox.x2 = 29;
  bbox.y2 = 7;
  for (const char* page : {"Pos", "UV", "Color"}) page_names.Add(wxGetTranslation(page));
  const ktv_wptr<ktv_widget> self(this);
  // The combo is given the address of the member, which is declared before it and so is destroyed
  // after it.
  page_combo.set_elements(&page_names);
  page_combo.set_visible_rows(3);
  page_combo.set_selection(0);
  page_combo.bbox = t_bbox(0, 0, kControlWidth, 1);
  u_button.bbox = t_bbox(0, 0, 1.5f, 1);
  v_button.bbox = t_bbox(0, 0, 1.5f, 1);
  // Leaves room for the U and V buttons beside it: 11.25 + 2 * 1.5 fills the 14.25 column.
  spin.bbox = t_bbox(0, 0, kControlWidth - 2 * 1.5f, 1);
  const std::pair<ktv_intcontrol*, std::pair<const char*, const char*>> fields[] = {
      {&pixel_u, {"Pixel U", "The u pixel uv"}},
      {&pixel_v, {"Pixel V", "The v pixel uv"}},
      {&pixel_x, {"Pixel X", "The x pixel position"}},
      {&pixel_y, {"Pixel Y", "The y pixel position"}}};
  for (const auto& [field, texts] : fields) {
    field->set_caption(wxGetTranslation(texts.first));
    field->set_name(texts.second);
    field->bbox = t_bbox(0, 0, kControlWidth - 2, 1);
  }
  // These numbers come back as event.child() and select the case in apply(). The page combo gets
  // none, since draw reads its text each time.
  u_button.set_parent(self, PIVOTCONTROL_U);
  v_button.set_parent(self, PIVOTCONTROL_V);
  spin.set_parent(self, PIVOTCONTROL_SPIN);
  pixel_x.set_parent(self, PIVOTCONTROL_PIXEL_X);
  pixel_y.set_parent(self, PIVOTCONTROL_PIXEL_Y);
  pixel_u.set_parent(self, PIVOTCONTROL_PIXEL_U);
  pixel_v.set_parent(self, PIVOTCONTROL_PIXEL_V);
  color_picker.set_parent(self, PIVOTCONTROL_COLOR);
  // Its name is the label the inspector shows beside it.
  color_picker.set_name(wxGetTranslation("Color").utf8_string());
}

void ktv_keystone2pivotcontrol::target_spin(int32_t mode) {
  spin_mode = mode;
  // The buttons hold the U and V fractions and the spin control works on one of them, so apply()
  // reads the edited value from the button, not from the spin.
  spin.set_target(ktv_wptr<ktv_widget>(mode == 0 ? static_cast<ktv_widget*>(&u_button) : &v_button), 0, 1.0f);
}

void ktv_keystone2pivotcontrol::refresh() {
  u_list = sharing([](const ktv_keystone2pivot& p) { return p.get_u(); });
  v_list = sharing([](const ktv_keystone2pivot& p) { return p.get_v(); });
  x_list = sharing([](const ktv_keystone2pivot& p) { return p.get_absolute_position().first; });
  y_list = sharing([](const ktv_keystone2pivot& p) { return p.get_absolute_position().second; });
  color_list = ktv_selectablepivot<ktv_keystone2pivot>::get_selected();
  // The setters below may report changes; while this scope is open apply() ignores them. Otherwise
  // the rounded pixel values could replace the exact ones in the pivots.
  ktv_keystone2_sync_scope sync;
  const auto [w, h] = keystone2_output_size();
  // Positions may lie up to a fifth of the output outside it: a width of 1920 gives -384 to 2304.
  // Texture coordinates stay within 0 to the output size.
  pixel_x.set_range(static_cast<int32_t>(w * -0.2), static_cast<int32_t>(w * 1.2), 1);
  pixel_y.set_range(static_cast<int32_t>(h * -0.2), static_cast<int32_t>(h * 1.2), 1);
  pixel_u.set_range(0, w, 1);
  pixel_v.set_range(0, h, 1);
  u_button.set_enabled(!u_list.empty());
  v_button.set_enabled(!v_list.empty());
  pixel_x.set_enabled(!x_list.empty());
  pixel_y.set_enabled(!y_list.empty());
  color_picker.set_enabled(!color_list.empty());
  u_button.set_text("--");
  v_button.set_text("--");
  if (!u_list.empty()) {
    // Any entry would do, because the pivots in this list agree on the value.
    const double u = u_list.back()->get_u();
    u_button.set_text(wxGetTranslation("U"));
    u_button.setValue(static_cast<float>(u));
    target_spin(0);
    pixel_u.set_value(pixels(u * w));
  }
  if (!v_list.empty()) {
    const double v = v_list.back()->get_v();
    v_button.set_text(wxGetTranslation("V"));
    v_button.setValue(static_cast<float>(v));
    // Runs after the U branch, so when both values are shared the spin ends up on V.
    target_spin(1);
    pixel_v.set_value(pixels(v * h));
  }
  if (!x_list.empty()) pixel_x.set_value(pixels(x_list.back()->get_absolute_position().first * w));
  if (!y_list.empty()) pixel_y.set_value(pixels(y_list.back()->get_absolute_position().second * h));
  if (!color_list.empty()) {
    // Colours need not agree: the last selected pivot's colour is shown, and an edit goes to the
    // whole selection.
    const t_col4f c = color_list.back()->get_color();
    color_picker.set_colour(c.r, c.g, c.b, c.a);
  }
}

void ktv_keystone2pivotcontrol::on_child_event(const t_widget_event& event) {
  const int32_t index = event.child();
  const t_widget_event_kind kind = event.kind;
  // A click on U or V only redirects the spin control and changes no pivot. A button whose value
  // is not shared is ignored.
  if (button_event_is_click(kind) && index == PIVOTCONTROL_U && !u_list.empty()) {
    target_spin(0);
  } else if (button_event_is_click(kind) && index == PIVOTCONTROL_V && !v_list.empty()) {
    target_spin(1);
  } else if (kind == t_widget_event_kind::COLOR_RELEASED || kind == t_widget_event_kind::NUMBER_CHANGED ||
             kind == t_widget_event_kind::SPIN_EDITED) {
    apply(index);
  }
}

void ktv_keystone2pivotcontrol::apply(int32_t k) {
  if (g_keystone2_sync_depth >= 1) return;
  // Held to the end of the function, so events raised by the writes and by refresh() cannot start
  // a second apply().
  ktv_keystone2_sync_scope sync;
  const auto [w, h] = keystone2_output_size();
  // Only the field that reported is written, and only into the pivots that shared its value: the
  // other values of the pivots (their colours, their exact positions) stay as they are.
  t_pivot_list touched;
  const auto check = [](const ktv_wptr<ktv_keystone2pivot>& p) {
    if (!p) throw std::runtime_error("Null pointer");
  };
  switch (k) {
    case PIVOTCONTROL_PIXEL_X:
      for (const auto& p : x_list) {
        check(p);
        // The cast keeps the fraction, which integer division would lose: 480 / 1920 is 0.25. The
        // pivot's own y is passed back unchanged.
        p->set_absolute_position({static_cast<double>(pixel_x.get_value()) / w, p->get_absolute_position().second});
      }
      touched = x_list;
      break;
    case PIVOTCONTROL_PIXEL_Y:
      for (const auto& p : y_list) {
        check(p);
        p->set_absolute_position({p->get_absolute_position().first, static_cast<double>(pixel_y.get_value()) / h});
      }
      touched = y_list;
      break;
    case PIVOTCONTROL_SPIN:
    case PIVOTCONTROL_PIXEL_U:
    case PIVOTCONTROL_PIXEL_V: {
      const bool along_u = k == PIVOTCONTROL_PIXEL_U || (k == PIVOTCONTROL_SPIN && spin_mode == 0);
      // For the spin control the button's fraction is the final value; the two pixel fields
      // replace it with their pixels divided by the output size.
      double value = along_u ? u_button.getValue() : v_button.getValue();
      if (k == PIVOTCONTROL_PIXEL_U) value = static_cast<double>(pixel_u.get_value()) / w;
      if (k == PIVOTCONTROL_PIXEL_V) value = static_cast<double>(pixel_v.get_value()) / h;
      touched = along_u ? u_list : v_list;
      for (const auto& p : touched) {
        check(p);
        if (along_u) {
          p->uv.set_x(static_cast<float>(value));
        } else {
          p->uv.set_y(static_cast<float>(value));
        }
      }
      break;
    }
    case PIVOTCONTROL_COLOR: {
      const auto c = color_picker.get_colour();
      for (const auto& p : color_list) {
        check(p);
        // The picker has no alpha of its own: each pivot keeps its alpha.
        p->set_color(c[0], c[1], c[2], p->get_color().a);
      }
      touched = color_list;
      break;
    }
    default:
      return;
  }
  // Rebuilds the five lists, which is why touched holds a copy of the one that was written.
  refresh();
  // refresh() may have left the spin on V; after an edit of the U pixels it goes back to U.
  if (k == PIVOTCONTROL_PIXEL_U && !u_list.empty()) target_spin(0);
  if (k == PIVOTCONTROL_PIXEL_V && !v_list.empty()) target_spin(1);
  // A pivot listed twice still gets a single undo step. The owners are marked in a loop of their
  // own, before the first step is stored.
  const std::set<ktv_wptr<ktv_keystone2pivot>> distinct(touched.begin(), touched.end());
  for (const auto& p : distinct)
    if (p->owner) p->owner->mark_geometry_changed();
  for (const auto& p : distinct) p->store_undo_step(UNDO_MODE_NORMAL);
}

void ktv_keystone2pivotcontrol::draw() {
  gl_push_matrix();
  gl_translate(0.2f, -0.2f, kStep);
  // Y grows upwards, so each row is reached by moving down before it is drawn.
  gl_translate(0, -page_combo.bbox.height(), 0);
  page_combo.draw();
  // The page is recognised by its translated text, so these strings must match the names given to
  // the combo in the constructor. Whatever matches neither is drawn as the colour page.
  const wxString page = page_combo.get_text();
  const float right = page_combo.bbox.width() + 0.1f;
  gl_push_matrix();
  if (page == wxGetTranslation("Pos")) {
    gl_translate(right, 0, 0);
    gl_set_color(0.45f, 0.45f, 0.45f, 1);
    if (!x_list.empty()) pixel_x.draw();
    // Moves on even when the X field was not drawn, so Y keeps its row.
    gl_translate(0, -(pixel_x.bbox.height() + 0.1f), 0);
    if (!y_list.empty()) pixel_y.draw();
  } else if (page == wxGetTranslation("UV")) {
    gl_translate(right, 0, 0);
    gl_set_color(0.45f, 0.45f, 0.45f, 1);
    spin.draw();
    gl_push_matrix();
    gl_translate(spin.bbox.width(), 0, 0);
    // The button that the spin control currently edits is drawn red, the other one grey.
    gl_set_color(spin_mode == 0 ? 0.6f : 0.45f, spin_mode == 0 ? 0 : 0.45f, spin_mode == 0 ? 0 : 0.45f, 1);
    u_button.draw();
    gl_translate(u_button.bbox.width(), 0, 0);
    gl_set_color(spin_mode == 1 ? 0.6f : 0.45f, spin_mode == 1 ? 0 : 0.45f, spin_mode == 1 ? 0 : 0.45f, 1);
    v_button.draw();
    gl_pop_matrix();
    gl_set_color(0.45f, 0.45f, 0.45f, 1);
    gl_translate(0, -(spin.bbox.height() + 0.1f), 0);
    if (!u_list.empty()) pixel_u.draw();
    gl_translate(0, -(pixel_u.bbox.height() + 0.1f), 0);
    if (!v_list.empty()) pixel_v.draw();
  } else {
    gl_translate(0, -0.1f - color_picker.bbox.height(), 0);
    // Fits the picker to the panel: a width of 29 gives 27.4.
    color_picker.bbox.x2 = color_picker.bbox.x1 + bbox.width() - 1 - 0.6f;
    color_picker.draw();
  }
  gl_pop_matrix();
  gl_pop_matrix();
}
