/*
 * Implements the draggable control points of a mapping element, with their texture coordinate
 * handles, animation keys, undo states, XML records and OSC replies. A change of position, colour,
 * UV or grid place ends in notify_owner_primary, which tells the parent element unless a sync
 * scope is open. Events of the UV handle come in through on_child_event and go up as a move of the
 * keystone pivot itself. Pivots are created through keystone2_make_pivot, which puts them in the
 * registry that owns them.
 */
#include "mapping/ktv_keystone2pivot.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/ktv_conversions.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2element.h"

std::set<std::shared_ptr<ktv_keystone2pivot>> g_keystone2_pivots;
int32_t g_keystone2_sync_depth = 0;

namespace {

// Lifts a handle slightly along z while it is drawn; each draw method takes the same step back
// afterwards, as it does not push the matrix.
constexpr float kHandleDepthStep = 0.0001f;
constexpr float kHandleSizePx = 9.0f;

t_col4f current_gl_colour() {
  const t_gl_color c = gl_get_color();
  return {c.r, c.g, c.b, c.a};
}

// One colour byte of an OSC RGBA colour.
uint32_t colour_byte(float component) { return static_cast<uint32_t>(std::trunc(component * 255.0f)) & 0xffu; }

}  // namespace

// The plain pointer returned stays valid only as long as the registry holds the pivot. A null
// owner is accepted; the pivot then has no element to tell of changes.
ktv_keystone2pivot* keystone2_make_pivot(ktv_keystone2element* owner, int32_t number) {
  auto pivot = std::make_shared<ktv_keystone2pivot>(owner, number);
  g_keystone2_pivots.insert(pivot);
  if (owner) owner->made_pivots.push_back(pivot);
  return pivot.get();
}

// ---- UV pivot ----

ktv_keystone2pivot_uv::ktv_keystone2pivot_uv(const ktv_wptr<ktv_keystone2pivot>& pivot) : keystone_pivot(pivot) {}

void ktv_keystone2pivot_uv::on_mouse(const t_pointer_event& event) {
  // Selects on press as well as on release, before the drag handling of the base class sees the
  // event.
  if (event.code == POINTER_PRESS || event.code == POINTER_RELEASE) select(this, true);
  ktv_pivot::on_mouse(event);
}

void ktv_keystone2pivot_uv::notify_owner_secondary(int32_t) {
  if (!keystone_pivot) throw std::runtime_error("Null pointer");
  keystone_pivot->mark_owner_changed();
}

// ---- keystone pivot ----

ktv_keystone2pivot::ktv_keystone2pivot(ktv_keystone2element* element, int32_t number)
    : owner(element), uv(ktv_wptr<ktv_keystone2pivot>(this)), color(current_gl_colour()) {
  // The UV handle's events carry this index, by which on_child_event recognises them.
  uv.set_parent(ktv_wptr<ktv_widget>(this), KEYSTONE2PIVOT_UV_CHILD);
  set_name(std::to_string(number));
}

ktv_keystone2pivot::~ktv_keystone2pivot() = default;

// ---- animation keys ----

t_keystone_pivot_animateable ktv_keystone2pivot::get_key_state() {
  return {static_cast<double>(x), static_cast<double>(y), color};
}

// Each coordinate and colour component is blended linearly. With three keys, t = 1.25 takes key 1
// and a quarter of the way to key 2, so an x of 10 and 20 gives 12.5. At t = 2.5 both indices are
// 2 and the last key is held; t = 3 changes nothing. UV and grid place are not animated.
void ktv_keystone2pivot::apply_at(float t) {
  if (t < 0 || keys.empty()) return;
  const auto n = static_cast<float>(keys.size());
  const auto lo = static_cast<size_t>(std::max(0.0f, std::floor(t)));
  const auto hi = static_cast<size_t>(std::min(n - 1.0f, std::ceil(t)));
  // Here only lo can be too large, as hi is already capped at the last key.
  if (std::max(lo, hi) >= keys.size()) return;
  const float f = t - static_cast<float>(lo);
  const t_keystone_pivot_animateable& a = keys[lo];
  const t_keystone_pivot_animateable& b = keys[hi];
  auto blend = [f](float p, float q) { return p + (q - p) * f; };
  color = {blend(a.color.r, b.color.r), blend(a.color.g, b.color.g), blend(a.color.b, b.color.b),
           blend(a.color.a, b.color.a)};
  x = blend(static_cast<float>(a.transX), static_cast<float>(b.transX));
  y = blend(static_cast<float>(a.transY), static_cast<float>(b.transY));
  notify_owner_primary();
}

void ktv_keystone2pivot::save_animation(TiXmlElement& parent) {
  TiXmlElement animateable("Animateable");
  for (const t_keystone_pivot_animateable& key : keys) {
    TiXmlElement state("AnimateableState");
    col4f_write_xml(key.color, state);
    xml_attr_write_double(state, "transX", key.transX);
    xml_attr_write_double(state, "transY", key.transY);
    animateable.InsertEndChild(state);
  }
  // Written even without keys, as an empty element.
  parent.InsertEndChild(animateable);
}

void ktv_keystone2pivot::load_animation(const TiXmlElement& element, uint32_t) {
  const TiXmlElement* animateable = element.FirstChildElement("Animateable");
  if (!animateable) return;
  for (const TiXmlElement* state = animateable->FirstChildElement("AnimateableState"); state;
       state = state->NextSiblingElement()) {
    t_keystone_pivot_animateable key;
    // A key stored without a colour takes the colour current in GL at load time, not the pivot's.
    key.color = current_gl_colour();
    if (const TiXmlElement* c = state->FirstChildElement("color")) col4f_read_xml(key.color, *c);
    // A missing or non-finite coordinate takes the pivot's own.
    key.transX = x;
    key.transY = y;
    double v = 0;
    if (xml_attr_read_double(*state, "transX", v) && std::isfinite(v)) key.transX = v;
    if (xml_attr_read_double(*state, "transY", v) && std::isfinite(v)) key.transY = v;
    keys.push_back(key);
  }
}

// ---- undo ----

std::shared_ptr<void> ktv_keystone2pivot::get_state() {
  auto state = std::make_shared<t_keystone_pivot_undoable>();
  std::tie(state->u, state->v) = uv.get_position();
  state->x = x;
  state->y = y;
  state->color = color;
  return state;
}

void ktv_keystone2pivot::set_state(std::shared_ptr<void> state) {
  if (!state) return;
  // The void pointer carries no type, so only a state made by get_state of this class may be
  // passed in.
  const auto& s = *static_cast<const t_keystone_pivot_undoable*>(state.get());
  {
    // The scope must close before the report below, which it would hold back too. If a caller has
    // a scope of its own open, the depth stays above 0 and that last report is held as well.
    ktv_keystone2_sync_scope sync;
    set_position({s.x, s.y});
    color = s.color;
    uv.set_position({s.u, s.v});
  }
  notify_owner_primary();
}

void ktv_keystone2pivot::notify_owner_primary(int32_t axis) {
  // The depth is a counter, so nested scopes work: reports resume when the outermost one ends.
  if (g_keystone2_sync_depth > 0) return;
  ktv_pivot::notify_owner_primary(axis);
}

void ktv_keystone2pivot::notify_owner_secondary(int32_t axis) {
  mark_owner_changed();
  ktv_pivot::notify_owner_secondary(axis);
}

// ---- widget ----

void ktv_keystone2pivot::on_mouse(const t_pointer_event& event) {
  if (event.code == POINTER_PRESS || event.code == POINTER_RELEASE) select(this, true);
  ktv_pivot::on_mouse(event);
  // Reported after the base class has handled the drag, so that the element reads the new
  // position.
  if (event.code == POINTER_DRAG) notify_owner_primary();
}

void ktv_keystone2pivot::draw() {
  gl_translate(0, 0, kHandleDepthStep);
  gl_set_color(0.45f, 0.45f, 0.45f, 1.0f);
  draw_handle(kHandleSizePx, kHandleSizePx, true);
  gl_translate(0, 0, -kHandleDepthStep);
}

void ktv_keystone2pivot::draw_uv_handle() {
  uv.set_bbox(bbox);
  gl_translate(0, 0, kHandleDepthStep);
  gl_set_color(0.0f, 1.0f, 0.0f, 1.0f);
  uv.draw_handle(kHandleSizePx, kHandleSizePx, true);
  gl_translate(0, 0, -kHandleDepthStep);
}

void ktv_keystone2pivot::on_child_event(const t_widget_event& event) {
  const t_widget_event_kind kind = event.kind;
  const int32_t index = event.child();
  // A changed value is left to the base class whichever child sent it; the tests below are for the
  // UV handle alone.
  if (kind == t_widget_event_kind::VALUE_CHANGED) {
    ktv_pivot::on_child_event(event);
    return;
  }
  if (index != KEYSTONE2PIVOT_UV_CHILD) return;
  if (kind != t_widget_event_kind::POINTER_DRAG && !button_event_is_click(kind) &&
      kind != t_widget_event_kind::PIVOT_MOVED)
    return;
  if (!parent) return;
  t_widget_event moved;
  // The element gets this pivot's index among its children, not the UV handle's index 8, which
  // would be the same for all pivots.
  moved.index = static_cast<float>(parent_index);
  moved.kind = t_widget_event_kind::PIVOT_MOVED;
  parent->on_child_event(moved);
}

void ktv_keystone2pivot::write_reply(osc::OutboundPacketStream& reply) {
  const auto [u, v] = uv.get_position();
  // The casts matter: oscpack writes an uncast double as an OSC double, and a receiver expecting
  // floats would misread the reply.
  reply << x << y << z << static_cast<float>(u) << static_cast<float>(v) << static_cast<float>(grid_s)
        << static_cast<float>(grid_t);
  // Red goes into the highest byte and fractions are cut off: (1, 0.5, 0, 1) becomes 0xff7f00ff.
  const uint32_t rgba =
      colour_byte(color.r) << 24 | colour_byte(color.g) << 16 | colour_byte(color.b) << 8 | colour_byte(color.a);
  reply << osc::RgbaColor(rgba);
}

void ktv_keystone2pivot::save_xml(TiXmlNode* parent_node) {
  if (!parent_node) return;
  TiXmlElement element("Keystone2Pivot");
  const auto [u, v] = uv.get_position();
  xml_attr_write_double(element, "u_coord", u);
  xml_attr_write_double(element, "v_coord", v);
  col4f_write_xml(color, element);
  // Adds the base class's record inside this element, where load_xml looks for a child named
  // Pivot.
  ktv_pivot::save_xml(&element);
  save_animation(element);
  parent_node->InsertEndChild(element);
}

void ktv_keystone2pivot::load_xml(const TiXmlElement* element, uint32_t tag) {
  if (!element) return;
  // A missing, unreadable or non-finite coordinate becomes 0. A missing colour, by contrast,
  // leaves the present one.
  auto coordinate = [&](const char* attribute) {
    double v = 0;
    if (!xml_attr_read_double(*element, attribute, v) || !std::isfinite(v)) return 0.0;
    return v;
  };
  uv.set_position({coordinate("u_coord"), coordinate("v_coord")});
  if (const TiXmlElement* c = element->FirstChildElement("color")) col4f_read_xml(color, *c);
  if (const TiXmlElement* pivot = element->FirstChildElement("Pivot")) ktv_pivot::load_xml(pivot, tag);
  // Read after the Pivot record, since a key without a coordinate falls back on the pivot's x and
  // y.
  load_animation(*element, tag);
  notify_owner_primary();
}

// ---- accessors ----

void ktv_keystone2pivot::set_u(double u) {
  uv.set_x(static_cast<float>(u));
  notify_owner_primary();
}

void ktv_keystone2pivot::set_v(double v) {
  uv.set_y(static_cast<float>(v));
  notify_owner_primary();
}

void ktv_keystone2pivot::set_uv_position(double u, double v) {
  uv.set_position({u, v});
  notify_owner_primary();
}

void ktv_keystone2pivot::move_uv_to(double u, double v) {
  uv.move_to_point({u, v});
  uv.notify_owner_primary();
  notify_owner_primary();
}

void ktv_keystone2pivot::set_grid_position(double s, double t) {
  grid_s = s;
  grid_t = t;
  notify_owner_primary();
}

void ktv_keystone2pivot::set_color(float r, float g, float b, float a) {
  color = {r, g, b, a};
  notify_owner_primary();
}

std::pair<double, double> ktv_keystone2pivot::get_absolute_position() const {
  // Without an owner the origin stands in. For an element at (100, 50) a pivot at (5, -2) lies at
  // (105, 48); set_absolute_position takes the element's position off again.
  const auto [ox, oy] = owner ? owner->get_position() : std::pair<double, double>{0, 0};
  return {ox + x, oy + y};
}

void ktv_keystone2pivot::set_absolute_position(const std::pair<double, double>& point) {
  const auto [ox, oy] = owner ? owner->get_position() : std::pair<double, double>{0, 0};
  set_position({point.first - ox, point.second - oy});
  notify_owner_primary();
}

bool ktv_keystone2pivot::is_owner_in_pivot_mode() const {
  return owner && owner->construction_mode == KEYSTONE2_MODE_PIVOT;
}

void ktv_keystone2pivot::mark_owner_changed() {
  if (owner) owner->mark_geometry_changed();
}
