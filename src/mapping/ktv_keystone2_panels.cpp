/*
 * Draws the side panels of the UV and mapping views with ImGui and writes edits straight into the
 * surface, its animation and the selected pivots. The two view functions choose the sections; the
 * pivot inspector serves both, and in the mapping view it takes the place of the element list
 * while a pivot is selected. Widgets are rebuilt on each call, so what must last between frames
 * lives in the static state from keystone2_panel_state. The free helpers hold the rules for
 * filters, grid flags, shared values and titles.
 */
#include "mapping/ktv_keystone2_panels.h"

#include <imgui.h>
#include <wx/intl.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "core/ktv_utf8_buffer.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_animation.h"
#include "mapping/ktv_keystone2_pivotcontrol.h"
#include "mapping/ktv_keystone2element_3D.h"

namespace {

// ImGui takes its text as UTF-8, so each translation is converted here.
std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }
// A translated label with its fixed hidden id.
std::string label(const char* text, int id) { return tr(text) + "##" + std::to_string(id); }

// One less than the 64 bytes of animator_title_buffer, which leaves room for the terminating zero.
constexpr size_t kTitleCharacters = 63;

// Whole pixels, halves away from zero.
int to_pixels(double v) { return static_cast<int>(std::lround(v)); }

// The set drops duplicates and lets the UV view merge in the pivots that it reaches through their
// uv pivots.
t_keystone2_pivot_set selected_keystone_pivots() {
  const auto selected = ktv_selectablepivot<ktv_keystone2pivot>::get_selected();
  return {selected.begin(), selected.end()};
}

void check(const ktv_wptr<ktv_keystone2pivot>& p) {
  if (!p) throw std::runtime_error("Null pointer");
}

}  // namespace

t_keystone2_panel_state& keystone2_panel_state() {
  static t_keystone2_panel_state state;
  // The rows are built on the first call, so their labels keep the language that is active then.
  if (state.element_type_filter.empty()) {
    const std::pair<const char*, int32_t> rows[] = {
        {"Video", 0}, {"Softedge", 2}, {"Black", 3}, {"DMX", 4}, {"Art-Net", 5}};
    for (const auto& [text, type] : rows) state.element_type_filter.push_back({tr(text), true, true, type});
  }
  return state;
}

void keystone2_apply_type_filter(ktv_keystone2& surface, const std::vector<t_keystone2_type_filter_row>& rows) {
  // Both sets are rebuilt from nothing, so a type without a row ends up in neither.
  surface.editor_visible_types.clear();
  surface.output_visible_types.clear();
  for (const auto& row : rows) {
    if (row.in_editor) surface.editor_visible_types.insert(row.type);
    if (row.in_output) surface.output_visible_types.insert(row.type);
  }
}

void keystone2_limit_grid_flags(std::pair<int32_t, int32_t> size, bool& softedge, bool& blacklevel) {
  // The order matters: black level is tested after soft edge may have been cleared. A 1 x 1 grid
  // with both flags set therefore loses both.
  if (size.first <= 1 && size.second <= 1) softedge = false;
  if (!softedge) blacklevel = false;
}

bool keystone2_pivots_share(const t_keystone2_pivot_set& pivots,
                            const std::function<double(const ktv_keystone2pivot&)>& value) {
  // An empty set shares nothing, so the caller shows no field for it.
  if (pivots.empty()) return false;
  check(*pivots.begin());
  const double first = value(**pivots.begin());
  for (const auto& p : pivots) {
    check(p);
    // The negated comparison also rejects NaN, which is never less than anything.
    if (!(std::fabs(value(*p) - first) < DBL_EPSILON)) return false;
  }
  return true;
}

std::string keystone2_title_for_field(const std::string& title) {
  size_t characters = 0, end = 0;
  while (end < title.size() && characters < kTitleCharacters) {
    // Steps over one character: its first byte here, then its continuation bytes (10xxxxxx) in the
    // loop below. A two-byte "é" thus counts once, and the cut never falls inside it. The byte
    // limit is applied separately at the end: 40 such characters pass the count but take 80 bytes.
    ++end;
    while (end < title.size() && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) ++end;
    ++characters;
  }
  return ktv::utf8_prefix(title.substr(0, end), kTitleCharacters);
}

std::vector<size_t> keystone2_creatable_kinds(const ktv_keystone2& surface) {
  // Every kind: the plain element, the 3D element, the soft edge, the black level and the two grabbers.
  std::vector<size_t> kinds;
  // A shorter name table drops the missing indices, so each returned index is valid in
  // element_kind_names.
  for (size_t i : {0, 1, 2, 3, 4, 5})
    if (i < surface.element_kind_names.size()) kinds.push_back(i);
  return kinds;
}

// ---- the two views' panels ----

void ktv_keystone2::imgui_uv_view_panel() {
  if (!ImGui::CollapsingHeader(label("Pivots", 300).c_str())) return;
  // A pivot counts as selected here when either it or its uv pivot is; the set holds it once if
  // both are.
  t_keystone2_pivot_set pivots = selected_keystone_pivots();
  for (const auto& uv : ktv_selectablepivot<ktv_keystone2pivot_uv>::get_selected())
    if (uv && uv->keystone_pivot) pivots.insert(uv->keystone_pivot);
  imgui_pivot_inspector(pivots, true, false, false);
}

void ktv_keystone2::imgui_mapping_view_panel() {
  if (ImGui::CollapsingHeader(label("Create", 301).c_str())) imgui_create_panel();
  if (ImGui::CollapsingHeader(label("Pivot Animation", 302).c_str())) imgui_pivot_animation_panel();
  bitmask_panel_open = ImGui::CollapsingHeader(label("Bitmap", 303).c_str());
  if (bitmask_panel_open) bitmask.imgui_panel();
  // While a keystone pivot is selected, the element list is not drawn at all, and its type filter
  // is not applied either.
  if (!ktv_selectablepivot<ktv_keystone2pivot>::get_selected().empty()) {
    if (ImGui::CollapsingHeader(label("Pivots", 304).c_str()))
      imgui_pivot_inspector(selected_keystone_pivots(), true, true, true);
  } else {
    imgui_elements_panel();
  }
}

void ktv_keystone2::imgui_create_panel() {
  t_keystone2_panel_state& state = keystone2_panel_state();
  const float s = main_window_scale_factor();
  ImGui::PushItemWidth(100 * s);
  ImGui::TextUnformatted(tr("Grid").c_str());
  ImGui::PushItemWidth(std::trunc(80 * s));
  int size[2] = {state.grid_size.first, state.grid_size.second};
  if (ImGui::DragInt2(label("Columns/Rows", 310).c_str(), size, 0.2f, 1, 8, "%d")) {
    // The drag limits do not bind a value typed in with Ctrl+click, so the result is clamped
    // again; the overlap below is treated the same way.
    state.grid_size = {std::clamp(size[0], 1, 8), std::clamp(size[1], 1, 8)};
  }
  ImGui::PopItemWidth();
  ImGui::PushItemWidth(50 * s);
  if (state.grid_size.first > 1 || state.grid_size.second > 1) {
    if (grid_softedge) ImGui::DragInt(label("Overlap", 311).c_str(), &grid_overlap_percent, 1, 0, 20, "%d%%");
    grid_overlap_percent = std::clamp(grid_overlap_percent, 0, 20);
    ImGui::Checkbox(label("Softedge", 312).c_str(), &grid_softedge);
    if (grid_softedge) ImGui::Checkbox(label("Blacklevel", 313).c_str(), &grid_blacklevel);
  }
  // Runs even when the checkboxes above are hidden, and before the button, so that create_grid
  // gets flags that fit the size. Shrinking from 2 x 1 to 1 x 1 clears both.
  keystone2_limit_grid_flags(state.grid_size, grid_softedge, grid_blacklevel);
  if (ImGui::Button(label("Create", 314).c_str()))
    create_grid(state.grid_size.first, state.grid_size.second, grid_softedge, grid_blacklevel);
  ImGui::PopItemWidth();
  ImGui::Separator();
  ImGui::TextUnformatted(tr("Single Element").c_str());
  const std::vector<size_t> kinds = keystone2_creatable_kinds(*this);
  if (!kinds.empty()) {
    // The index outlives the call and is shared by the surfaces, so it is fitted to this surface's
    // kinds before it is used as a subscript.
    state.single_element_kind_index =
        std::clamp(state.single_element_kind_index, 0, static_cast<int32_t>(kinds.size()) - 1);
    std::string items;
    // Combo expects the items separated by zero characters, with one more zero at the end: two
    // items A and B become "A\0B\0\0".
    for (size_t k : kinds) items += element_kind_names[k] + '\0';
    items += '\0';
    ImGui::Combo("##element_types_combo", &state.single_element_kind_index, items.c_str());
    // The combo index counts within kinds and must be mapped through it; kind 1 is the 3D element,
    // which has creation options of its own.
    if (kinds[static_cast<size_t>(state.single_element_kind_index)] == 1)
      ktv_keystone2element_3D::imgui_creation_panel();
    if (ImGui::Button(label("Create", 315).c_str()))
      add_element(element_kind_names[kinds[static_cast<size_t>(state.single_element_kind_index)]]);
  }
  ImGui::NewLine();
  ImGui::PopItemWidth();
}

void ktv_keystone2::imgui_pivot_animation_panel() {
  t_keystone2_panel_state& state = keystone2_panel_state();
  ktv_animationcontroller& a = *animation;
  const float s = main_window_scale_factor();
  // The buffer is refilled from the title on each call. ImGui edits a copy of its own while the
  // field is active, so typing survives this; text left without Enter is dropped.
  ktv::copy_utf8_bounded(state.animator_title_buffer, sizeof state.animator_title_buffer,
                         keystone2_title_for_field(a.title));
  if (ImGui::InputText(" ", state.animator_title_buffer, sizeof state.animator_title_buffer,
                       ImGuiInputTextFlags_EnterReturnsTrue))
    a.title = state.animator_title_buffer;
  ImGui::PushItemWidth(100 * s);
  float v = a.slider.getValue();
  if (ImGui::SliderFloat(label("State", 320).c_str(), &v, 0, 1, "%.3f")) a.slider.setValue(v);
  ImGui::PopItemWidth();
  if (ImGui::Button(label("State 1", 321).c_str())) a.store_state(0);
  ImGui::SameLine();
  if (ImGui::Button(label("State 2", 322).c_str())) a.store_state(1);
  if (ImGui::Button(label("Set Selection", 323).c_str())) a.set_animation_set();
  ImGui::SameLine();
  if (ImGui::Button(label("Show Selection", 324).c_str())) a.show_animation_set();
  ImGui::Checkbox(label("Show Animation Curve", 325).c_str(), &state.animation_curve_visible);
  if (state.animation_curve_visible) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(100, 100), ImVec2(800, 400));
    ImGui::SetNextWindowSize(ImVec2(300, 300), ImGuiCond_FirstUseEver);
    // The flag's address gives the window a close button that clears the checkbox above. End must
    // follow Begin even when Begin returns false.
    if (ImGui::Begin("Animation Curve", &state.animation_curve_visible))
      a.curve.imgui_editor("keystone_animation_curve", 0, 0, true, {});
    ImGui::End();
  }
}

void ktv_keystone2::imgui_elements_panel() {
  if (!ImGui::CollapsingHeader(label("Elements", 330).c_str())) return;
  t_keystone2_panel_state& state = keystone2_panel_state();
  if (ImGui::TreeNode(label("Editor Settings", 331).c_str())) {
    ImGui::Columns(3, nullptr, false);
    // Leaves the first header cell empty, above the column of row labels.
    ImGui::NextColumn();
    ImGui::TextUnformatted(tr("Editor").c_str());
    ImGui::NextColumn();
    ImGui::TextUnformatted(tr("Output").c_str());
    ImGui::NextColumn();
    for (auto& row : state.element_type_filter) {
      ImGui::TextUnformatted(row.label.c_str());
      ImGui::NextColumn();
      // The visible label is in the first column, so the checkboxes have hidden ids; the "Editor"
      // and "Output" prefixes keep the two of a row apart.
      ImGui::Checkbox(("##Editor" + row.label).c_str(), &row.in_editor);
      ImGui::NextColumn();
      ImGui::Checkbox(("##Output" + row.label).c_str(), &row.in_output);
      ImGui::NextColumn();
    }
    ImGui::Columns(1);
    ImGui::NewLine();
    ImGui::Checkbox(label("Autoscroll", 332).c_str(), &state.element_list_autoscroll);
    ImGui::Checkbox(label("Autoopen", 333).c_str(), &state.element_list_autoopen);
    ImGui::NewLine();
    ImGui::TreePop();
  }
  ImGui::Separator();
  // Comes after the checkboxes, so a tick takes effect in the same frame, and outside the tree
  // node, so it also runs while the settings are folded.
  keystone2_apply_type_filter(*this, state.element_type_filter);
  // The loop walks a copy, so its indices and references stay valid even if drawing an entry
  // changes elements.
  const t_keystone2_element_list listed = elements;
  // Runs backwards, so the last element is listed first. The test decrements i before the body:
  // three elements give 2, 1, 0, and an empty list gives no pass.
  for (size_t i = listed.size(); i-- > 0;) {
    const auto& e = listed[i];
    if (!e) throw std::runtime_error("Null pointer");
    if (!editor_visible_types.count(e->type)) continue;
    if (e->is_pressed()) {
      // Applies to the next item submitted, so it must come before the element's entry.
      if (state.element_list_autoopen) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
      if (state.element_list_autoscroll) ImGui::SetScrollHereY(0.2f);
    }
    // Passes the position in the list, not the row on screen; filtered elements leave gaps in the
    // numbers.
    e->imgui_list_entry(static_cast<int32_t>(i));
  }
}

void ktv_keystone2::imgui_pivot_inspector(const t_keystone2_pivot_set& pivots, bool show_uv, bool show_position,
                                          bool show_color) {
  if (pivots.empty()) return;
  const auto [w, h] = keystone2_output_size();
  const ktv_wptr<ktv_keystone2pivot>& first = *pivots.begin();
  check(first);
  auto u = static_cast<float>(first->get_u()), v = static_cast<float>(first->get_v());
  const auto [ax, ay] = first->get_absolute_position();
  // Positions are fractions of the output: 0.5 at a width of 1920 shows as 960, and an entry of
  // 960 is divided back to 0.5.
  int x_px = to_pixels(ax * w), y_px = to_pixels(ay * h);
  const float s = main_window_scale_factor();
  ImGui::PushItemWidth(90 * s);
  if (show_position) {
    // The sharing test comes first, so the field is not even drawn when the pivots differ. An edit
    // replaces x alone, and each pivot keeps its own y.
    if (keystone2_pivots_share(pivots, [](const ktv_keystone2pivot& p) { return p.get_absolute_position().first; }) &&
        imgui_input_int(label("X Position", 340).c_str(), x_px)) {
      for (const auto& p : pivots)
        p->set_absolute_position({static_cast<float>(x_px) / static_cast<float>(w), p->get_absolute_position().second});
    }
    if (keystone2_pivots_share(pivots, [](const ktv_keystone2pivot& p) { return p.get_absolute_position().second; }) &&
        imgui_input_int(label("Y Position", 341).c_str(), y_px)) {
      for (const auto& p : pivots)
        p->set_absolute_position({p->get_absolute_position().first, static_cast<float>(y_px) / static_cast<float>(h)});
    }
  }
  if (show_uv) {
    const auto set_all = [&](bool along_u, double value) {
      for (const auto& p : pivots) {
        if (along_u) {
          p->set_uv_position(value, p->get_v());
        } else {
          p->set_uv_position(p->get_u(), value);
        }
      }
    };
    const std::pair<bool, float*> axes[] = {{true, &u}, {false, &v}};
    for (const auto& [along_u, value] : axes) {
      // The init-capture is needed because C++17 does not let a lambda capture a structured
      // binding by name.
      const bool shared = keystone2_pivots_share(
          pivots, [on_u = along_u](const ktv_keystone2pivot& p) { return on_u ? p.get_u() : p.get_v(); });
      if (!shared) continue;
      if (ImGui::DragFloat(label(along_u ? "uv (u)" : "uv (v)", along_u ? 342 : 344).c_str(), value, 0.001f, 0, 1,
                           "%.4f"))
        set_all(along_u, *value);
      const int size = along_u ? w : h;
      // Computed after the drag field, which edits *value in place, so the pixel field follows a
      // drag in the same frame. Adding 0.5 before truncating rounds to the nearest pixel: 0.2502 *
      // 1920 = 480.38 gives 480.
      int px = static_cast<int>(std::trunc(*value * size + 0.5));
      if (imgui_input_int(label(along_u ? "uv (u in px)" : "uv (v in px)", along_u ? 343 : 345).c_str(), px))
        set_all(along_u, static_cast<double>(px) / size);
    }
  }
  ImGui::PopItemWidth();
  if (show_color) {
    // The pivot inspector's colour picker edits the colour: it shows the first pivot's colour, and
    // an edit gives every pivot the picker's colour, opaque (the picker answers alpha 1).
    ktv_colorpicker& picker = pivot_control->color_picker;
    const t_col4f c = first->get_color();
    const std::array<float, 4> shown = picker.get_colour();
    // The picker's value slider keeps a value of at least 0.001: a colour that close counts as shown.
    constexpr float kShown = 0.002f;
    // Alpha is left out of the comparison, so a difference in alpha alone does not reload the
    // picker.
    if (std::fabs(shown[0] - c.r) > kShown || std::fabs(shown[1] - c.g) > kShown || std::fabs(shown[2] - c.b) > kShown)
      picker.set_colour(c.r, c.g, c.b, c.a);
    ImGui::PushItemWidth(130 * s);
    if (picker.imgui_draw("346", ImVec2(130 * s, 0))) {
      const std::array<float, 4> edited = picker.get_colour();
      for (const auto& p : pivots) p->set_color(edited[0], edited[1], edited[2], edited[3]);
    }
    ImGui::PopItemWidth();
  }
}
