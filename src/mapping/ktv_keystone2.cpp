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
#include "mapping/ktv_keystone2_animation.h"
#include "mapping/ktv_keystone2_blacklevel.h"
#include "mapping/ktv_keystone2_controlbar.h"
#include "mapping/ktv_keystone2_pivotcontrol.h"
#include "mapping/ktv_keystone2_softedge.h"
#include "mapping/ktv_keystone2grabber_artnet.h"
#include "mapping/ktv_keystone2element_3D.h"
#include "mapping/ktv_keystone2grabber_dmx.h"
#include "mapping/ktv_keystone2grabbercontrol_dmx.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

// Precision handed to the element maker: grid cells get 16, a plain element added on its own gets
// 10.
constexpr int32_t kGridPrecision = 16;
constexpr int32_t kSinglePrecision = 10;

// The initial value of the message_box member, which the constructor installs.
void show_message_box(const std::string& text) {
  ktv_messagebox box(nullptr, wxString::FromUTF8(text), wxGetTranslation("Message"), wxOK);
  box.ShowModal();
}

}  // namespace

// Points to the first surface constructed while none is registered. A further surface does not
// replace it, and only the registered one clears it on destruction.
ktv_keystone2* g_keystone2_surface = nullptr;

// Builds the surface in dependency order: names and receivers, then the controls, then a 1 x 1
// grid. It calls build_grid() rather than create_grid(), so the starting grid stores no undo
// snapshot of its own.
ktv_keystone2::ktv_keystone2()
    : ktv_filesaveable("keystone2", "*.ktvkeystone2", wxGetTranslation("Select a Keystone File").utf8_string()),
      message_box(show_message_box) {
  bbox.x2 = 30;
  bbox.y2 = 31;
  {
    ktv_singleton_ref<ktv_configuration> config;
    // A negative setting is treated as 0.
    multisample_samples = std::max(0, config->get_int("/performance/", "keystone_multisampling_size", 0));
  }
  // The order is a contract with add_element(), which picks the kind by index: 0 plain, 1 3D, 2
  // soft edge, 3 black level, 4 DMX grabber, 5 Art-Net grabber. New kinds belong at the end.
  for (const char* kind : {"Keystone", "Keystone 3D", "Softedge", "Blacklevel", "DMX Grabber", "Art-Net Grabber"})
    element_kind_names.push_back(wxGetTranslation(kind).utf8_string());
  layout_views();
  const std::pair<ktv_ioreceiver_widget_indexed*, const char*> receivers[] = {
      {&select_elements_receiver, "select_elements_indexed"},
      {&select_softedges_receiver, "select_softedges_indexed"},
      {&select_grabbers_receiver, "select_grabbers_indexed"},
      {&select_blacklevel_receiver, "select_blacklevel_indexed"}};
  // The position in the array is also the index passed to set_parent(), so reordering the entries
  // changes the index each receiver is given.
  for (int32_t i = 0; i < 4; ++i) {
    add_child(receivers[i].second, receivers[i].first);
    receivers[i].first->set_parent(ktv_wptr<ktv_widget>(this), i);
  }
  animation = std::make_unique<ktv_animationcontroller>();
  pivot_control = std::make_unique<ktv_keystone2pivotcontrol>();
  element_control = std::make_unique<ktv_keystone2elementcontrol>();
  keystone2_set_element_control(element_control.get());
  dmx_grabber_control = std::make_unique<ktv_keystone2grabbercontrol_dmx>();
  // The callback uses pivot_control without a check, so it is installed only after that control
  // exists.
  on_pivot_selection_changed = [this] { pivot_control->refresh(); };
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  build_grid(1, 1, false, false);
  if (!g_keystone2_surface) g_keystone2_surface = this;
}

ktv_keystone2::~ktv_keystone2() {
  if (g_keystone2_surface == this) g_keystone2_surface = nullptr;
  // Unregisters the element control only if it is this surface's own. The control is still alive
  // here, as members are destroyed after the destructor's body.
  if (g_keystone2_element_control == element_control.get()) keystone2_set_element_control(nullptr);
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_double("/keystone/", "uv_view_height", uv_view.bbox.y2 - uv_view.bbox.y1);
  }
  // The surface drops its own references to the elements before the element and pivot registries
  // are cleared.
  hovered_element = {};
  elements.clear();
  selected_elements.clear();
  keystone2_clear_element_registry();
  keystone2_clear_pivot_registry();
  release_multisample_targets();
  // The GL names exist only once an output frame was drawn, with the context current.
  surface_texture.reset();
  composition_texture.reset();
  dome_texture.reset();
}

// ---- elements ----

void ktv_keystone2::append_plain_element(const t_bbox& corners, const t_bbox& uv, int32_t precision,
                                         const std::string& name) {
  ktv_keystone2element* e = keystone2_make_element<ktv_keystone2element>(corners, uv, 2, precision, KEYSTONE2_ELEMENT);
  // An empty name leaves the name the element was made with.
  if (!name.empty()) e->keystone_element_name = name;
  elements.push_back(ktv_wptr<ktv_keystone2element>(e));
}

// Replaces all elements by a grid over a surface that runs from 0 to 1 in both directions. Each
// cell is built around its own origin and then moved to its centre: with 2 x 1 cells the first has
// corners from -0.25 to 0.25 across, takes uv 0 to 0.5 and is moved to (0.25, 0.5). Counts below 1
// are raised to 1.
void ktv_keystone2::build_grid(int columns, int rows, bool softedge, bool blacklevel) {
  grid_softedge = softedge;
  grid_blacklevel = blacklevel;
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  remove_all_elements();
  // Percent to fraction: 10 becomes 0.1.
  const float o = static_cast<float>(grid_overlap_percent) * 0.01f;
  const double cw = 1.0 / columns, ch = 1.0 / rows;
  const std::string base_name = wxGetTranslation("Element").utf8_string();
  // Black levels first, soft edges last: a soft edge multiplies what was drawn before it.
  enum { kLevels, kPlain, kEdges };
  t_keystone2_element_list groups[3];
  for (int i = 0; i < columns; ++i) {
    // Cells run column by column, from the highest row index down. In a 2 x 2 grid, numbers 1 to 4
    // go to column 0 row 1, column 0 row 0, column 1 row 1 and column 1 row 0.
    for (int r = rows - 1; r >= 0; --r) {
      t_bbox uv(static_cast<float>(i * cw), static_cast<float>(r * ch), static_cast<float>((i + 1) * cw),
                static_cast<float>((r + 1) * ch));
      const t_bbox corners(static_cast<float>(-cw / 2), static_cast<float>(-ch / 2), static_cast<float>(cw / 2),
                           static_cast<float>(ch / 2));
      // Taken before the plain element is added, so the soft edges, black level and plain element
      // of one cell share the same number.
      const std::string number = std::to_string(groups[kPlain].size() + 1);
      // Remembers where each group ended before this cell; everything from there on belongs to the
      // cell and is moved to its centre below.
      const size_t first[3] = {groups[0].size(), groups[1].size(), groups[2].size()};
      t_bbox inner = corners;  // the cell without its soft-edge strips
      if (softedge) {
        // A side is set only where a neighbouring cell exists, so the outer border of the grid
        // gets none. The middle cell of a 3 x 1 grid has the two column sides set and the two row
        // sides clear.
        const t_keystone2_grid_sides sides{i > 0, i<columns - 1, r> 0, r < rows - 1};
        keystone2_add_grid_softedges(sides, o, static_cast<float>(cw), static_cast<float>(ch), corners, uv, inner,
                                     number, groups[kEdges]);
      }
      // Has to follow the soft-edge step, which reduces inner; without soft edges, inner is still
      // the full cell.
      if (blacklevel) groups[kLevels].push_back(keystone2_make_grid_blacklevel(inner, number));
      ktv_keystone2element* e =
          keystone2_make_element<ktv_keystone2element>(corners, uv, 2, kGridPrecision, KEYSTONE2_ELEMENT);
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
  // The groups are joined in enum order, which fixes the drawing order across the whole grid and
  // not just within a cell.
  for (const t_keystone2_element_list& group : groups) elements.insert(elements.end(), group.begin(), group.end());
  // Counts the elements, not the cells: a 1 x 1 grid with a black level has two and is left alone.
  if (elements.size() == 1) elements.front()->set_construction_mode(KEYSTONE2_MODE_ELEMENT);
  // A new grid starts with a white mask; the mask is made with the first output frame.
  if (surface_texture) bitmask.fit_to_output();
}

// The inner block ends the undo suspension before the snapshot is stored, so the finished grid is
// recorded as one state without the steps in between.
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

// The kind is the translated name, compared with element_kind_names. The new element goes to the
// end of the list and is therefore drawn after the existing ones. The size checks guard the
// indexed names.
void ktv_keystone2::add_element(const std::string& kind) {
  if (!element_kind_names.empty() && kind == element_kind_names.front()) {
    append_plain_element(t_bbox(-0.5f, -0.5f, 0.5f, 0.5f), t_bbox(0, 0, 1, 1), kSinglePrecision, {});
    // Corners from -0.5 to 0.5 moved to (0.5, 0.5) cover the whole surface from 0 to 1.
    elements.back()->set_xy(0.5f, 0.5f);
    elements.back()->mark_geometry_changed();
  }
  if (element_kind_names.size() > 3 && (kind == element_kind_names[2] || kind == element_kind_names[3])) {
    elements.push_back(kind == element_kind_names[2] ? keystone2_make_softedge() : keystone2_make_blacklevel());
    elements.back()->set_xy(0.5f, 0.5f);
    elements.back()->mark_geometry_changed();
  }
  if (element_kind_names.size() > 5 && kind == element_kind_names[4]) {
    elements.push_back(ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2grabber_dmx>()));
    elements.back()->set_xy(0.4f, 0.4f);
    elements.back()->mark_geometry_changed();
  }
  if (element_kind_names.size() > 5 && kind == element_kind_names[5]) {
    auto* grabber = keystone2_make_element<ktv_keystone2grabber_artnet>();
    // The grabber enters the list only when its setup succeeds.
    if (grabber->init_new()) {
      elements.push_back(ktv_wptr<ktv_keystone2element>(grabber));
      elements.back()->set_xy(0.4f, 0.4f);
      elements.back()->mark_geometry_changed();
    }
  }
  if (element_kind_names.size() > 1 && kind == element_kind_names[1]) {
    elements.push_back(ktv_wptr<ktv_keystone2element>(ktv_keystone2element_3D::create()));
    elements.back()->mark_geometry_changed();
  }
  store_undo_snapshot(UNDO_MODE_NORMAL);
}

void ktv_keystone2::activate() {
  keystone_tab_active = true;
  ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::grab();
  // The group has to be open while the snapshot is stored, so it is declared first and lasts to
  // the end of the function.
  ktv_undo_group_scope group(0);
  store_undo_snapshot(UNDO_MODE_NORMAL);
}

// A linear search by reference, for telling whether an element held elsewhere is still part of the
// surface.
bool ktv_keystone2::is_unlisted_element(const ktv_wptr<ktv_keystone2element>& e) const {
  return std::find(elements.begin(), elements.end(), e) == elements.end();
}

// Renders the source of every element before the selection is followed and the base class updates.
// An empty entry throws, which leaves sources_rendered_ and the later steps untouched for that
// call.
void ktv_keystone2::update() {
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    e->render_source();
  }
  sources_rendered_ = true;
  follow_element_selection();
  ktv_widget::update();
}

// ---- picking ----

ktv_wptr<ktv_keystone2element> ktv_keystone2::pick_element_at(int x, int y) {
  if (!pick_renderer_) pick_renderer_ = std::make_unique<ktv_object_selection_render_helper>();
  // Ids are encoded as colours, so blending would mix two of them into a wrong one. Without the
  // depth test, the element drawn last wins, which is the later one in the list.
  const ktv_gl_enable_scope no_depth(GL_DEPTH_TEST, false);
  const ktv_gl_enable_scope no_blend(GL_BLEND, false);
  gl_matrix_mode_modelview();
  gl_push_matrix();
  pick_renderer_->use_id_shader();
  int i = 0;
  for (const auto& e : elements) {
    // Counts hidden elements too, so that id - 1 stays an index into elements. If the second of
    // three is filtered out, the third still draws with id 3 and is found at index 2.
    ++i;
    if (!e) throw std::runtime_error("Null pointer");
    if (!editor_visible_types.count(e->type)) continue;
    // Pending geometry changes are applied first, so the pick tests the element's current shape.
    if (e->geometry_changed) e->rebuild_mesh();
    pick_renderer_->set_pick_id(i);
    e->draw_triangle_mesh();
  }
  const int id = pick_renderer_->read_pick_id(x, y);
  gl_pop_matrix();
  const int a = id - 1;
  // Id 0 gives a = -1 and returns an empty pointer, as does an id beyond the end of the list.
  if (id == ktv_object_selection_render_helper::kNothingPicked || a < 0 || a >= static_cast<int>(elements.size()))
    return {};
  return elements[static_cast<size_t>(a)];
}
