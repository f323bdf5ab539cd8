/*
 * Builds and reshapes the pivot grid of a warp element, routes the events of its child widgets,
 * and handles its undo states and copies. Grid changes start from the settings block:
 * rebuild_pivots replaces the pivots, while rotation and scale move the existing ones by the
 * difference between the wanted and the applied value. These paths raise geometry_changed instead
 * of touching the mesh, which is rebuilt when the output is next drawn. The program-wide
 * registries emptied here own elements and pivots, so the elements themselves hold only weak
 * handles to their grid.
 */
#include "mapping/ktv_keystone2element.h"

#include <GL/glew.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/ktv_configuration.h"
#include "core/ktv_host.h"
#include "core/ktv_text_scan.h"
#include "mapping/ktv_keystone2.h"
#include "widgets/ktv_widgetregistry.h"

std::set<std::shared_ptr<ktv_keystone2element>> g_keystone2_elements;
ktv_keystone2element_panel* g_keystone2_element_control = nullptr;
std::vector<std::string> g_keystone2_helper_resolutions;

namespace {

constexpr int32_t kReceiverDelayMs = 10;
const t_bbox kPivotHandle{-0.013f, -0.02f, 0.013f, 0.02f};
constexpr double kNameLabelOffset = 0.11;

// One grid entry while a grid is built: position, UV and colour.
struct t_grid_entry {
  double x = 0, y = 0, u = 0, v = 0;
  t_col4f color{1, 1, 1, 1};
};

// Linear blend of every component: f = 0 gives a and f = 1 gives b, with 0.5 halfway between.
t_grid_entry mix(const t_grid_entry& a, const t_grid_entry& b, double f) {
  auto m = [f](double p, double q) { return p + (q - p) * f; };
  auto mf = [f](float p, float q) { return static_cast<float>(p + (q - p) * f); };
  return {m(a.x, b.x),
          m(a.y, b.y),
          m(a.u, b.u),
          m(a.v, b.v),
          {mf(a.color.r, b.color.r), mf(a.color.g, b.color.g), mf(a.color.b, b.color.b), mf(a.color.a, b.color.a)}};
}

t_grid_entry entry_of(const ktv_keystone2pivot& p) {
  const auto [u, v] = p.get_uv_position();
  return {p.x, p.y, u, v, p.color};
}

// A whole number of an address token; false for anything else.
bool token_number(const std::string& token, int64_t& out) { return ktv::parse_whole_integer(token, out); }

}  // namespace

// ---- program-wide state ----

ktv_keystone2element* keystone2_make_default_element() {
  return keystone2_make_element<ktv_keystone2element>(t_bbox(-0.5f, -0.5f, 0.5f, 0.5f), t_bbox(0, 0, 1, 1), 2, 10,
                                                      KEYSTONE2_ELEMENT);
}

void keystone2_set_element_control(ktv_keystone2element_panel* panel) { g_keystone2_element_control = panel; }

void keystone2_clear_element_control() {
  if (g_keystone2_element_control) g_keystone2_element_control->clear_elements();
}

void keystone2_clear_element_registry() {
  // Elements that go may not find the set half emptied.
  auto doomed = std::move(g_keystone2_elements);
  // A moved-from set is valid but its content is unspecified; clearing it makes sure that
  // destructors running in the next line meet an empty registry.
  g_keystone2_elements.clear();
  doomed.clear();
}

void keystone2_clear_pivot_registry() {
  auto doomed = std::move(g_keystone2_pivots);
  g_keystone2_pivots.clear();
  doomed.clear();
  g_keystone2_element_control = nullptr;
}

std::pair<int, int> keystone2_output_size() {
  int w = 0, h = 0;
  if (ktv_host* host = ktv_get_host()) {
    host->host_render_size(w, h);
  } else {
    ktv_singleton_ref<ktv_configuration> config;
    w = config->get_int("/windows/out/", "sizeX", 480);
    h = config->get_int("/windows/out/", "sizeY", 270);
  }
  // Callers divide by the width and height, so a host that reports 0 x 0 yields 1 x 1 here.
  return {std::max(w, 1), std::max(h, 1)};
}

// ---- construction ----

ktv_keystone2element::ktv_keystone2element(const t_bbox& position, const t_bbox& uv, int32_t pivots_per_side,
                                           int32_t precision, int32_t element_type)
    : type(element_type),
      track_receiver(kReceiverDelayMs),
      layer_receiver(kReceiverDelayMs),
      bshow_in_uv(element_type == KEYSTONE2_ELEMENT),
      uv_pivot(this) {
  // The bounds and counts must be set before rebuild_pivots below, which reads them.
  position_bounds = position;
  uv_bounds = uv;
  inumpivots = pivots_per_side;
  iprecision = precision;
  // During this constructor the virtual get_type_name resolves to this class's version, not to an
  // override. A kind other than a plain element or a soft edge therefore starts out named
  // "Unknown" until something later sets its name.
  keystone_element_name = translated_type_name();

  const ktv_wptr<ktv_widget> self(this);
  name_pivot.set_parent(self, KEYSTONE2_CHILD_NAME);
  name_pivot.set_owner(self);
  uv_pivot.set_parent(self, KEYSTONE2_CHILD_UV);
  uv_pivot.set_owner(self);
  uv_pivot.store_undo_step(UNDO_MODE_FORCED);

  // The control bar fills this list; an element made before that keeps an empty resolution.
  if (!g_keystone2_helper_resolutions.empty()) helper_texture_size = g_keystone2_helper_resolutions.front();

  add_child("video_track_number", &track_receiver);
  track_receiver.set_parent(self, KEYSTONE2_CHILD_TRACK);
  add_child("video_layer_number", &layer_receiver);
  layer_receiver.set_parent(self, KEYSTONE2_CHILD_LAYER);
  set_name("Mapping Element");

  // There are no pivots yet, so even with fresh false the grid is spread over the bounds.
  rebuild_pivots(false);
  geometry_changed = true;
}

ktv_keystone2element::~ktv_keystone2element() {
  clear_pivots();
  // Pivots outlive their element until the pivot registry is emptied; they forget it here.
  for (const std::weak_ptr<ktv_keystone2pivot>& made : made_pivots) {
    // A pivot already destroyed fails to lock, and one that has since been given another owner
    // keeps it.
    if (const std::shared_ptr<ktv_keystone2pivot> p = made.lock(); p && p->owner == this) p->owner = nullptr;
  }
  // The mesh names exist only once a mesh was built, with a GL context current.
  vao.reset();
  vertex_buffer.reset();
  index_buffer.reset();
}

std::string ktv_keystone2element::translated_type_name() {
  return wxGetTranslation(wxString::FromUTF8(get_type_name())).utf8_string();
}

std::string ktv_keystone2element::get_type_name() {
  switch (type) {
    case KEYSTONE2_ELEMENT:
      return "Element";
    case KEYSTONE2_SOFTEDGE:
      return "Softedge";
    default:
      return "Unknown";
  }
}

void ktv_keystone2element::set_construction_mode(int32_t mode) {
  t_ktv_keystone2element_base::set_construction_mode(mode);
  uv_pivot.drag_blocked = mode == KEYSTONE2_MODE_LOCK;
}

// ---- geometry ----

void ktv_keystone2element::get_pivots(std::vector<ktv_wptr<ktv_keystone2pivot>>& out) const {
  out.insert(out.end(), pivots.begin(), pivots.end());
}

ktv_wptr<ktv_keystone2pivot> ktv_keystone2element::find_pivot(t_address_elements tokens) const {
  // The path must begin with exactly these words in this order; tokens after the fourth are
  // ignored.
  if (tokens.size() < 4 || tokens[0] != "col" || tokens[2] != "row") return {};
  int64_t c = 0, r = 0;
  if (!token_number(tokens[1], c) || !token_number(tokens[3], r)) return {};
  const int64_t n = inumpivots;
  if (c < 1 || c > n || r < 1 || r > n) return {};
  // Pivots are stored column by column: with 3 per side, "col 2 row 3" gives (2 - 1) * 3 + (3 - 1)
  // = 5.
  const auto index = static_cast<size_t>((c - 1) * n + (r - 1));
  // inumpivots is a setting that can change before the grid is rebuilt, so the index is also
  // checked against the pivots that exist.
  if (index >= pivots.size()) return {};
  return pivots[index];
}

ktv_wptr<ktv_keystone2pivot> ktv_keystone2element::find_pivot(wxStringTokenizer& tokens) const {
  std::vector<std::string> words;
  while (words.size() < 4 && tokens.HasMoreTokens()) words.push_back(tokens.GetNextToken().utf8_string());
  return find_pivot(t_address_elements(words));
}

// Works in three passes: a table from the bounds, the same table overwritten by samples of the old
// grid, then new pivots made from it. The table has to be complete before clear_pivots, because
// sampling reads the old pivots.
void ktv_keystone2element::rebuild_pivots(bool fresh) {
  // The mesh evaluators hold 8 x 8 control points, and the grid needs two per side.
  inumpivots = std::clamp(inumpivots, KEYSTONE2_PIVOTS_MIN, KEYSTONE2_PIVOTS_MAX);
  const int32_t n = inumpivots;
  // At least 1 after the clamp, so the divisions by it are defined.
  const double last = n - 1;

  std::vector<t_grid_entry> table(static_cast<size_t>(n * n));
  const t_bbox& pb = position_bounds;
  const t_bbox& ub = uv_bounds;
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) {
      t_grid_entry& e = table[static_cast<size_t>(r + c * n)];
      // With bounds from -0.5 to 0.5 and 3 pivots per side, the columns fall on -0.5, 0 and 0.5.
      e.x = pb.x1 + (static_cast<double>(pb.x2) - pb.x1) * c / last;
      e.y = pb.y1 + (static_cast<double>(pb.y2) - pb.y1) * r / last;
      e.u = ub.x1 + (static_cast<double>(ub.x2) - ub.x1) * c / last;
      e.v = ub.y1 + (static_cast<double>(ub.y2) - ub.y1) * r / last;
    }

  if (!pivots.empty() && !fresh) {
    // inumpivots already holds the new count, so the old side length comes from the list itself: 9
    // pivots make 3 per side.
    const auto d = static_cast<int32_t>(std::sqrt(static_cast<double>(pivots.size())));
    auto old = [&](int32_t column, int32_t row) { return entry_of(*pivots[static_cast<size_t>(row + column * d)]); };
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        // Multiplied before dividing, so that the last column and row land on the old ones exactly.
        const double h = static_cast<double>(c) * (d - 1) / last;
        const double g = static_cast<double>(r) * (d - 1) / last;
        const auto l = static_cast<int32_t>(h), i = static_cast<int32_t>(g);
        // On the last column or row the next neighbour would lie outside the old grid; it is held
        // at the edge, where its weight is 0. Going from 2 to 3 per side, column 1 has h = 0.5 and
        // blends old columns 0 and 1 equally.
        const int32_t l1 = std::min(l + 1, d - 1), i1 = std::min(i + 1, d - 1);
        const t_grid_entry low = mix(old(l, i), old(l1, i), h - l);
        const t_grid_entry high = mix(old(l, i1), old(l1, i1), h - l);
        table[static_cast<size_t>(r + c * n)] = mix(low, high, g - i);
      }
  }

  clear_pivots();

  const ktv_wptr<ktv_widget> self(this);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) {
      const t_grid_entry& e = table[static_cast<size_t>(r + c * n)];
      // The number handed to the pivot counts from 1, while its child index below counts from 0.
      ktv_keystone2pivot* p = keystone2_make_pivot(this, c * n + r + 1);
      p->set_owner(self);
      p->set_parent(self, r + c * n);
      p->set_bbox(kPivotHandle);
      p->set_color(e.color);
      p->move_uv_to(e.u, e.v);
      p->move_to(static_cast<float>(e.x), static_cast<float>(e.y));
      p->set_grid_position(c / last, r / last);
      pivots.emplace_back(p);
    }

  // Index n - 1 is the last row of the first column, the upper left corner of an unwarped grid;
  // the label is placed a little above it.
  const ktv_keystone2pivot& corner = *pivots[static_cast<size_t>(n - 1)];
  name_pivot.set_position({corner.x, corner.y + kNameLabelOffset});
  geometry_changed = true;
}

void ktv_keystone2element::apply_rotation() {
  // Only the difference from the applied angle is turned, in radians: frotation 9000 with 0
  // applied is 90 degrees, or pi / 2.
  const double e = (static_cast<double>(frotation) - applied_rotation) / 100.0 * std::numbers::pi / 180.0;
  if (std::fabs(e) < DBL_EPSILON) return;
  applied_rotation = frotation;
  const auto [w, h] = keystone2_output_size();
  const double a = static_cast<double>(h) / w;
  for (const auto& p : pivots) {
    // Dividing x by the aspect puts both axes in units of the output height, so the turn keeps
    // shapes in pixels. On 1920 x 1080, a quarter turn takes (0, 0.5) to (0.28125, 0): 540 pixels
    // from the centre before and after.
    const double px = p->x / a, py = p->y;
    const double radius = std::sqrt(px * px + py * py);
    // The angle is measured from the y axis towards x, so a positive rotation turns clockwise.
    const double angle = std::atan2(px, py) + e;
    p->set_position({std::sin(angle) * radius * a, std::cos(angle) * radius});
  }
  geometry_changed = true;
}

void ktv_keystone2element::apply_scale() {
  // A scale of 0 would leave nothing to scale back from.
  iscale = std::clamp(iscale, KEYSTONE2_SCALE_MIN, KEYSTONE2_SCALE_MAX);
  // An unusable applied scale is replaced by the wanted one, which gives a factor of 1 and leaves
  // the pivots where they are.
  if (applied_scale < KEYSTONE2_SCALE_MIN) applied_scale = iscale;
  // Relative to the scale already in the positions: going from 100 to 50 halves them, and from 50
  // to 200 multiplies them by 4.
  const double factor = static_cast<double>(iscale) / applied_scale;
  applied_scale = iscale;
  for (const auto& p : pivots) p->set_position({p->x * factor, p->y * factor});
  geometry_changed = true;
}

void ktv_keystone2element::store_undo_step(bool force) {
  const int32_t mode = force ? UNDO_MODE_FORCED : UNDO_MODE_NORMAL;
  ktv_pivot::store_undo_step(mode);
  for (const auto& p : pivots) p->store_undo_step(mode);
}

// ---- undo ----

std::shared_ptr<void> ktv_keystone2element::get_state() {
  // The copied block holds handles to the pivots, not their positions. The element position is not
  // part of the block and is added separately.
  auto state = std::make_shared<t_ktv_keystone2element_undoable>(*this);
  state->x = x;
  state->y = y;
  return state;
}

void ktv_keystone2element::set_state(std::shared_ptr<void> state) {
  if (!state) return;
  // The cast is unchecked, so the state must be one that get_state made.
  const auto& s = *static_cast<const t_ktv_keystone2element_undoable*>(state.get());
  {
    ktv_keystone2_sync_scope sync;
    set_position({s.x, s.y});
    // Assigns the settings block alone; the name, the track and layer numbers and the helper image
    // are outside it and survive an undo.
    static_cast<t_ktv_keystone2element_base&>(*this) = s;
    // The assignment restored only the stored mode; the setter also brings the UV pivot's drag
    // lock into line with it.
    set_construction_mode(construction_mode);
  }
  geometry_changed = true;
  // Reported after the sync scope has closed, once the whole state is in place.
  ktv_pivot::notify_owner_primary();
  if (g_keystone2_element_control) g_keystone2_element_control->refresh();
}

// ---- widget ----

void ktv_keystone2element::on_child_event(const t_widget_event& event) {
  const int32_t index = event.child();
  const t_widget_event_kind kind = event.kind;
  // An IO value as a source number; a value that is no number changes nothing.
  auto source_number = [&](int32_t& target) {
    // Clamped before the cast, because converting a float beyond the int32_t range is undefined:
    // 5e12 becomes 1000000000.
    if (std::isfinite(event.value)) target = static_cast<int32_t>(std::clamp(event.value, -1.0e9f, 1.0e9f));
  };
  // The position receivers belong to the pivot part of the element, so their values are passed on
  // to the base class.
  if ((index == PIVOT_RECEIVER_X || index == PIVOT_RECEIVER_Y) && kind == t_widget_event_kind::VALUE_CHANGED) {
    ktv_pivot::on_child_event(event);
    return;
  }
  if (index == KEYSTONE2_CHILD_TRACK && kind == t_widget_event_kind::VALUE_CHANGED) {
    source_number(video_track_number);
    return;
  }
  if (index == KEYSTONE2_CHILD_LAYER && kind == t_widget_event_kind::VALUE_CHANGED) {
    source_number(video_layer_number);
    return;
  }
  if (index == KEYSTONE2_CHILD_NAME && kind == t_widget_event_kind::POINTER_DOUBLE_CLICK) {
    rename_dialog();
    return;
  }
  if (index == KEYSTONE2_CHILD_DELETE && button_event_is_click(kind)) {
    if (can_delete() && g_keystone2_surface) g_keystone2_surface->delete_element(ktv_wptr<ktv_keystone2element>(this));
    return;
  }
  if (index == KEYSTONE2_CHILD_UV && kind == t_widget_event_kind::POINTER_DRAG) {
    geometry_changed = true;
    return;
  }
  if (index == KEYSTONE2_CHILD_UV && kind == t_widget_event_kind::POINTER_DOUBLE_CLICK) {
    // Toggles between two modes only: Pivot Mode goes to Lock, while Lock and Element Mode both go
    // to Pivot Mode.
    set_construction_mode(construction_mode == KEYSTONE2_MODE_PIVOT ? KEYSTONE2_MODE_LOCK : KEYSTONE2_MODE_PIVOT);
    return;
  }
  if (index >= 0 && index <= inumpivots * inumpivots && kind == t_widget_event_kind::PIVOT_MOVED) {
    geometry_changed = true;
    // A finished pivot move is also passed to the parent; a move still in progress falls through
    // to the last line and only marks the geometry.
    if (parent) parent->on_child_event(event);
    return;
  }
  if (kind == t_widget_event_kind::PIVOT_MOVING || kind == t_widget_event_kind::PIVOT_MOVED) geometry_changed = true;
}

// The values are positional, so their order is part of the reply's format. The pivot count goes
// out twice, and the rotation in hundredths of a degree.
void ktv_keystone2element::write_reply(osc::OutboundPacketStream& reply) {
  reply << keystone_element_name.c_str() << get_type_name().c_str() << video_track_number << video_layer_number
        << iprecision << inumpivots << inumpivots << iscale << fopacity << frotation;
}

ktv_wptr<ktv_keystone2element> ktv_keystone2element::duplicate() {
  try {
    TiXmlElement dummy("dummy");
    // The call is virtual, so a derived kind writes its own record here, yet the copy made below
    // is a plain element.
    save_xml(&dummy);
    ktv_keystone2element* copy = keystone2_make_default_element();
    // Without a widget registry the record is read with tag 0.
    const uint32_t tag = g_widgetregistry ? g_widgetregistry->new_load_tag() : 0;
    copy->load_xml(dummy.FirstChildElement(), tag);
    // Gives the copy and its pivots a first undo state that holds the loaded geometry.
    copy->store_undo_step(true);
    return ktv_wptr<ktv_keystone2element>(copy);
  } catch (...) {
    // Whatever was thrown while writing, making or reading is replaced by this one message.
    throw std::runtime_error("M010: Cannot duplicate keystone2 element");
  }
}
