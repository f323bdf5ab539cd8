// The surface itself: construction, grids and single elements, the per-frame update, addressing and
// picking.

#include "mapping/ktv_keystone2.h"

#include <wx/intl.h>

#include <algorithm>
#include <stdexcept>

#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "dialogs/ktv_messagebox.h"
#include "gl/ktv_object_selection_render_helper.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2_blacklevel.h"
#include "mapping/ktv_keystone2_softedge.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

constexpr int32_t kGridPrecision = 16;
constexpr int32_t kSinglePrecision = 10;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The kind name up to its first blank.
std::string group_word(const std::string& kind_name) { return kind_name.substr(0, kind_name.find(' ')); }

void show_message_box(const std::string& text) {
  ktv_messagebox box(nullptr, wxString::FromUTF8(text), wxGetTranslation("Message"), wxOK | wxCENTRE);
  box.ShowModal();
}

}  // namespace

ktv_keystone2::ktv_keystone2()
    : ktv_filesaveable("keystone2", "*.ktvkeystone2", wxGetTranslation("Select a Keystone File").utf8_string()),
      message_box(show_message_box) {
  bbox.x2 = 30;
  bbox.y2 = 31;
  {
    ktv_singleton_ref<ktv_configuration> config;
    multisample_samples = std::max(0, config->get_int("/performance/", "keystone_multisampling_size", 0));
  }
  for (const char* kind : {"Keystone", "Keystone 3D", "Softedge", "Blacklevel", "DMX Grabber", "Art-Net Grabber"})
    element_kind_names.push_back(wxGetTranslation(kind).utf8_string());
  layout_views();
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  build_grid(1, 1, false, false);
}

ktv_keystone2::~ktv_keystone2() {
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_double("/keystone/", "uv_view_height", uv_view.bbox.y2 - uv_view.bbox.y1);
  }
  hovered_element = {};
  elements.clear();
  selected_elements.clear();
  keystone2_clear_element_registry();
  keystone2_clear_pivot_registry();
  release_multisample_targets();
  // The GL names exist only once an output frame was drawn, with the context current.
  if (surface_texture) glDeleteTextures(1, &surface_texture);
  if (composition_texture) glDeleteTextures(1, &composition_texture);
  if (dome_texture) glDeleteTextures(1, &dome_texture);
}

// ---- elements ----

void ktv_keystone2::append_plain_element(const t_bbox& corners, const t_bbox& uv, int32_t precision,
                                         const std::string& name) {
  ktv_keystone2element* e =
      keystone2_make_element<ktv_keystone2element>(corners, uv, 2, precision, KEYSTONE2_ELEMENT);
  if (!name.empty()) e->keystone_element_name = name;
  elements.push_back(ktv_wptr<ktv_keystone2element>(e));
}

void ktv_keystone2::build_grid(int columns, int rows, bool softedge, bool blacklevel) {
  grid_softedge = softedge;
  grid_blacklevel = blacklevel;
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  remove_all_elements();
  const float o = static_cast<float>(grid_overlap_percent) * 0.01f;
  const double cw = 1.0 / columns, ch = 1.0 / rows;
  const std::string base_name = wxGetTranslation("Element").utf8_string();
  // Black levels first, soft edges last: a soft edge multiplies what was drawn before it.
  enum { kLevels, kPlain, kEdges };
  t_keystone2_element_list groups[3];
  for (int i = 0; i < columns; ++i) {
    for (int r = rows - 1; r >= 0; --r) {
      t_bbox uv(static_cast<float>(i * cw), static_cast<float>(r * ch), static_cast<float>((i + 1) * cw),
                static_cast<float>((r + 1) * ch));
      const t_bbox corners(static_cast<float>(-cw / 2), static_cast<float>(-ch / 2), static_cast<float>(cw / 2),
                           static_cast<float>(ch / 2));
      const std::string number = std::to_string(groups[kPlain].size() + 1);
      const size_t first[3] = {groups[0].size(), groups[1].size(), groups[2].size()};
      t_bbox inner = corners;  // the cell without its soft-edge strips
      if (softedge) {
        const t_keystone2_grid_sides sides {i > 0, i < columns - 1, r > 0, r < rows - 1};
        keystone2_add_grid_softedges(sides, o, static_cast<float>(cw), static_cast<float>(ch), corners, uv, inner,
                                     number, groups[kEdges]);
      }
      if (blacklevel) groups[kLevels].push_back(keystone2_make_grid_blacklevel(inner, number));
      ktv_keystone2element* e = keystone2_make_element<ktv_keystone2element>(corners, uv, 2, kGridPrecision,
                                                                             KEYSTONE2_ELEMENT);
      e->keystone_element_name = base_name + " " + number;
      groups[kPlain].emplace_back(e);
      // Every element of the cell sits at the cell's centre.
      for (int g = 0; g < 3; ++g)
        for (size_t k = first[g]; k < groups[g].size(); ++k) {
          groups[g][k]->set_xy(static_cast<float>((i + 0.5) * cw), static_cast<float>((r + 0.5) * ch));
          groups[g][k]->mark_geometry_changed();
        }
    }
  }
  for (const t_keystone2_element_list& group : groups) elements.insert(elements.end(), group.begin(), group.end());
  if (elements.size() == 1) elements.front()->set_construction_mode(KEYSTONE2_MODE_ELEMENT);
  // A new grid starts with a white mask; the mask is made with the first output frame.
  if (surface_texture != 0) bitmask.fit_to_output();
}

void ktv_keystone2::create_grid(int columns, int rows, bool softedge, bool blacklevel) {
  {
    ktv_undo_suspend_scope suspended;
    build_grid(columns, rows, softedge, blacklevel);
  }
  store_undo_snapshot(UNDO_MODE_NORMAL);
}

void ktv_keystone2::reset() {
  {
    ktv_undo_suspend_scope suspended;
    build_grid(1, 1, false, false);
  }
  store_undo_snapshot(UNDO_MODE_NORMAL);
}

void ktv_keystone2::add_element(const std::string& kind) {
  if (!element_kind_names.empty() && kind == element_kind_names.front()) {
    append_plain_element(t_bbox(-0.5f, -0.5f, 0.5f, 0.5f), t_bbox(0, 0, 1, 1), kSinglePrecision, {});
    elements.back()->set_xy(0.5f, 0.5f);
    elements.back()->mark_geometry_changed();
  }
  if (element_kind_names.size() > 3 && (kind == element_kind_names[2] || kind == element_kind_names[3])) {
    elements.push_back(kind == element_kind_names[2] ? keystone2_make_softedge() : keystone2_make_blacklevel());
    elements.back()->set_xy(0.5f, 0.5f);
    elements.back()->mark_geometry_changed();
  }
  // The other kinds are added by their own parts of the program; the snapshot is stored anyway.
  store_undo_snapshot(UNDO_MODE_NORMAL);
}

void ktv_keystone2::activate() {
  ktv_undo_group_scope group(0);
  store_undo_snapshot(UNDO_MODE_NORMAL);
}

bool ktv_keystone2::is_unlisted_element(const ktv_wptr<ktv_keystone2element>& e) const {
  return std::find(elements.begin(), elements.end(), e) == elements.end();
}

void ktv_keystone2::update() {
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    e->render_source();
  }
  ktv_widget::update();
}

// ---- addressing ----

ktv_wptr<ktv_widget> ktv_keystone2::find_element(const std::string& kind, const std::string& id) {
  const std::string word = lower(kind);
  std::vector<ktv_wptr<ktv_keystone2element>> group;
  for (const auto& e : elements)
    if (e && lower(group_word(e->get_type_name())) == word) group.push_back(e);
  if (lower(id) == "active") {
    for (const auto& e : group)
      if (ktv_keystone2element::is_selected(e.get())) return ktv_wptr<ktv_widget>(e.get());
    return {};
  }
  int64_t n = 0;
  if (!ktv::parse_whole_integer(id, n) || n < 1 || n > static_cast<int64_t>(group.size())) return {};
  return ktv_wptr<ktv_widget>(group[static_cast<size_t>(n - 1)].get());
}

ktv_wptr<ktv_widget> ktv_keystone2::find_pivot(const ktv_wptr<ktv_widget>& element, t_address_elements position) {
  for (const auto& e : elements) {
    if (!e || static_cast<ktv_widget*>(e.get()) != element.get()) continue;
    const ktv_wptr<ktv_keystone2pivot> p = e->find_pivot(position);
    return p ? ktv_wptr<ktv_widget>(p.get()) : ktv_wptr<ktv_widget>();
  }
  return {};
}

ktv_wptr<ktv_widget> ktv_keystone2::resolve_path(t_address_elements e) {
  if (e.empty()) return ktv_wptr<ktv_widget>(this);
  if (e.size() == 1) return find_child(e[0]);
  const ktv_wptr<ktv_widget> element = find_element(e[0], e[1]);
  if (!element || e.size() == 2) return element;
  if (e[2] != "pivot") return element->find_child(e[2]);
  constexpr size_t kPosition = 4;
  const ktv_wptr<ktv_widget> pivot = find_pivot(element, e.subspan(3, std::min(kPosition, e.size() - 3)));
  if (!pivot || e.size() <= 3 + kPosition) return pivot;
  return pivot->find_child(e[3 + kPosition]);
}

// ---- picking ----

ktv_wptr<ktv_keystone2element> ktv_keystone2::pick_element_at(int x, int y) {
  if (!pick_renderer_) pick_renderer_ = std::make_unique<ktv_object_selection_render_helper>();
  const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  const ktv_gl_enable_scope no_blend(GL_BLEND, false);
  gl_matrix_mode_modelview();
  gl_push_matrix();
  pick_renderer_->use_id_shader();
  int i = 0;
  for (const auto& e : elements) {
    ++i;
    if (!e) throw std::runtime_error("Null pointer");
    if (!editor_visible_types.count(e->type)) continue;
    if (e->geometry_changed) e->rebuild_mesh();
    pick_renderer_->set_pick_id(i);
    e->draw_triangle_mesh();
  }
  const int id = pick_renderer_->read_pick_id(x, y);
  gl_pop_matrix();
  const int a = id - 1;
  if (id == ktv_object_selection_render_helper::kNothingPicked || a < 0 || a >= static_cast<int>(elements.size()))
    return {};
  return elements[static_cast<size_t>(a)];
}
