// The widget base: lifetime, value protocol, names, the widget tree, clipboard and routes.

#include "widgets/ktv_widget.h"

#include "core/ktv_log.h"
#include "widgets/ktv_eventlistener.h"
#include "core/ktv_muparser.h"
#include "widgets/ktv_route_link.h"
#include "widgets/ktv_widget_condition_regex.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A child is found by the part of its name before the first ":"; the rest is free for display.
std::string name_key(const std::string& name) { return name.substr(0, name.find(':')); }

}  // namespace

ktv_widget::ktv_widget() {
  if (g_widgetregistry) {
    id = g_widgetregistry->register_widget(this);
  } else {
    // Marks a widget that no registry knows. Other members test g_widgetregistry before using it,
    // so such a widget still works, without updates or lookup by name.
    id = UINT32_MAX;
    KTV_DEBUG("widget constructed while no widget registry exists");
  }
}

ktv_widget::~ktv_widget() {
  // Routes end with either of their widgets: the other end forgets them, and they are destroyed at
  // the start of the next update pass.
  if (outgoing_routes) {
    // A copy, because a detach can lead back to remove_route on this widget, which erases from the
    // member lists. This widget is the source here, so each route is asked to drop its target, the
    // end that lives on.
    const auto routes = *outgoing_routes;
    for (const auto& r : routes)
      if (r) r->detach_from_target();
  }
  if (incoming_routes) {
    // The mirror case: this widget is the target, so the surviving end that must forget the route
    // is the source.
    const auto routes = *incoming_routes;
    for (const auto& r : routes)
      if (r) r->detach_from_source();
  }
  outgoing_routes.reset();
  incoming_routes.reset();
  animation.reset();
  clear_conditions();
  children.reset();
  // Comes last, once routes, conditions and children have been let go.
  if (g_widgetregistry) g_widgetregistry->unregister_widget(this);
}

std::string ktv_widget::get_id_string() const { return std::to_string(id); }

// ---- geometry ----

void ktv_widget::set_bbox_x2(float x2) { bbox.x2 = x2; }
void ktv_widget::set_bbox_y2(float y2) { bbox.y2 = y2; }
float ktv_widget::get_bbox_width() const { return bbox.x2 - bbox.x1; }
float ktv_widget::get_bbox_height() const { return bbox.y2 - bbox.y1; }

t_bbox& ktv_widget::set_bbox(const t_bbox& box) {
  bbox = box;
  return bbox;
}

void ktv_widget::set_layout_rect(const t_bbox& r) {
  // Written as a negation so that a NaN size is refused too. An empty or inverted rectangle leaves
  // the previous bbox in place.
  if (!(r.width() > 0 && r.height() > 0)) return;
  // The outer limit cuts first and the inner limit is added afterwards, so the inner one wins
  // where the two conflict.
  bbox = r.intersect(bbox_outer_limit).united(bbox_inner_limit);
}

void ktv_widget::set_bbox_limits(const t_bbox& inner, const t_bbox& outer) {
  bbox_inner_limit = inner;
  bbox_outer_limit = outer;
}

// ---- value ----

float ktv_widget::getValue() const { return static_cast<float>(value); }

void ktv_widget::setValue(float v) {
  // The comparisons let a NaN through; it is then stored as 0.
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  value = v;
  if (std::isnan(value)) {
    KTV_DEBUG("NaN in ktv_widget::setValue");
    value = 0;
  }
  // Listeners run after clamping and therefore see the stored value. They are told on every call,
  // even if the value did not change.
  const auto& listeners = g_eventlisteners();
  if (listeners.empty()) return;
  const ktv_wptr<ktv_widget> self(this);
  for (ktv_eventlistener* listener : listeners) listener->on_condition(WIDGET_EVENT_VALUE_SET, self);
}

void ktv_widget::set_value_from_io(const t_widget_io_value& v) { setValue(v.value); }
float ktv_widget::get_default_value() const { return default_value; }
void ktv_widget::set_default_value(float v) { default_value = v; }
void ktv_widget::reset_to_default() { setValue(default_value); }

void ktv_widget::set_value_range(double a, double b) {
  // Keeps minimum <= maximum, which the clamp in set_scaled_value relies on. The normalised value
  // is left alone, so a new range changes what get_scaled_value returns.
  if (a > b) std::swap(a, b);
  value_range_min = a;
  value_range_max = b;
}

std::pair<double, double> ktv_widget::get_value_range() const { return {value_range_min, value_range_max}; }

float ktv_widget::get_value_range_width() const { return static_cast<float>(value_range_max - value_range_min); }

float ktv_widget::get_scaled_value() const {
  const float width = get_value_range_width();
  // With a range of 20 to 220, a value of 0.25 gives 20 + 200 * 0.25 = 70.
  return static_cast<float>(value_range_min + width * value);
}

void ktv_widget::set_scaled_value(double x, bool call_virtual) {
  // Limits x to the range before normalising: in a range of 20 to 220, 250 becomes 220 and is
  // stored as 1, and 70 becomes 0.25.
  x = std::min(value_range_max, std::max(value_range_min, x));
  // A range of zero width gives NaN, which setValue stores as 0.
  const double n = (x - value_range_min) / get_value_range_width();
  if (call_virtual) {
    setValue(static_cast<float>(n));
  } else {
    // Stores at once and skips any override, such as that of the IO receiver, which would delay
    // the value. Listeners are still told, since the base version calls them.
    ktv_widget::setValue(static_cast<float>(n));
  }
}

t_widget_io_value widget_index_value_from_float(int32_t count, double x) {
  double index;
  if (x < 0) {
    index = 0;
  } else if (x < 1) {
    // Below 1, x is a share of count: 0.5 with a count of 8 gives 4.
    index = std::round(count * x);  // halves away from zero
  } else {
    // From 1 upwards, x is a one-based number, limited to count and turned into a zero-based
    // index. With a count of 8, 1 gives 0, 5 gives 4 and 20 gives 7.
    index = std::min(x, static_cast<double>(count)) - 1;
  }
  t_widget_io_value v;
  v.value = static_cast<float>(index);
  // The index goes into both fields because the base's set_value_from_io passes on value, which
  // setValue clamps to 1; a receiver that needs the full index reads raw_value.
  v.raw_value = v.value;
  return v;
}

// ---- names ----

void ktv_widget::set_name(const std::string& text) {
  // The type comes from a virtual call, so during construction it is that of the class whose
  // constructor is running, not of the final class.
  switch (get_type()) {
    case WIDGET_TYPE_BUTTON:
    case WIDGET_TYPE_SLIDER:
    case WIDGET_TYPE_CHOICE:
    case WIDGET_TYPE_COMBO:
    case WIDGET_TYPE_IORECEIVER:
      // Addressing keys and user texts: verbatim.
      name = text;
      break;
    default:
      // The stored name is the translated text, and that is what get_name returns and find_child
      // compares with.
      name = wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
  }
}

std::string ktv_widget::get_name() const { return name; }
std::string ktv_widget::get_label() const { return name; }
void ktv_widget::set_label(const std::string& text) { set_name(text); }

std::string ktv_widget::get_registry_name() const { return registry_name; }

void ktv_widget::set_registry_name(const std::string& text) {
  registry_name = text;
  // The registry is told of an empty text as well. With an empty name, get_ref_id goes back to the
  // numeric id.
  if (g_widgetregistry) g_widgetregistry->set_widget_name(ktv_wptr<ktv_widget>(this), text);
}

bool ktv_widget::has_registry_name() const { return !registry_name.empty(); }

std::string widget_id_text(uint32_t id) {
  char text[16];
  // The precision pads with zeros to at least six digits: 42 becomes 000042, while 1234567 keeps
  // its seven. The largest id has ten digits and fits the buffer.
  std::snprintf(text, sizeof text, "%.6u", id);
  return text;
}

std::string ktv_widget::get_ref_id() const { return registry_name.empty() ? widget_id_text(id) : registry_name; }

// ---- tree ----

void ktv_widget::set_parent(const ktv_wptr<ktv_widget>& p, int32_t index) {
  // The parent is where events go, with the index telling it which child sent them. It is separate
  // from the owner, which add_child sets.
  parent = p;
  parent_index = index;
}

void ktv_widget::on_child_event(const t_widget_event&) {}
void ktv_widget::set_owner(const ktv_wptr<ktv_widget>& o) { owner = o; }
ktv_wptr<ktv_widget> ktv_widget::get_owner() const { return owner; }

// Lists the child and makes this widget its owner, but sets no parent; adopt_child does both.
// Names are not checked for duplicates, and find_child returns the first match.
void ktv_widget::add_child(const std::string& child_name, ktv_widget* child) {
  child->set_name(child_name);
  if (!children) children = std::make_unique<std::vector<ktv_wptr<ktv_widget>>>();
  children->emplace_back(child);
  child->set_owner(ktv_wptr<ktv_widget>(this));
}

void ktv_widget::adopt_child(const std::string& child_name, ktv_widget& child, int32_t index) {
  // Without a strong reference to this widget, the child gets its name and nothing else: no list
  // entry, owner or parent, so find_child does not find it here.
  if (strong_count() == 0) {
    child.set_name(child_name);
    return;
  }
  add_child(child_name, &child);
  child.set_parent(ktv_wptr<ktv_widget>(this), index);
}

ktv_wptr<ktv_widget> ktv_widget::get_child(uint32_t index) const {
  // An index past the end gives an empty pointer rather than an error, so callers can count up
  // until nothing comes back.
  if (!children || index >= children->size()) return {};
  return (*children)[index];
}

ktv_wptr<ktv_widget> ktv_widget::find_child(const std::string& wanted) const {
  if (!children) return {};
  for (const auto& child : *children) {
    // A child named "xposition:left" is found as "xposition". The wanted text is not cut, so one
    // that contains a colon matches nothing.
    if (child && name_key(child->get_name()) == wanted) return child;
  }
  return {};
}

std::vector<std::string> ktv_widget::get_child_names() const {
  std::vector<std::string> names;
  if (!children) return names;
  // Children that no longer exist are skipped, so a position in this list can differ from the
  // index get_child takes.
  for (const auto& child : *children)
    if (child) names.push_back(name_key(child->get_name()));
  return names;
}

// ---- clipboard, drops, undo ----

bool ktv_widget::can_paste() const {
  if (!g_widgetregistry) return false;
  const ktv_widget* source = g_widgetregistry->clipboard_widget.raw();
  // Only a different widget of the same type can be pasted from.
  return source && source != this && source->get_type() == get_type();
}

bool ktv_widget::paste() {
  if (!can_paste()) return false;
  // Goes through the virtual getValue and setValue, so subclasses decide what is handed over and
  // how it is taken.
  setValue(g_widgetregistry->clipboard_widget->getValue());
  return true;
}

bool ktv_widget::copy() { return true; }
bool ktv_widget::cut() { return true; }
void ktv_widget::set_drop_delegate(const ktv_wptr<ktv_widget>& delegate) { drop_delegate = delegate; }

bool ktv_widget::drop_files(const std::vector<std::string>& files) {
  if (!drop_delegate) return false;
  return drop_delegate->drop_files(files);
}

bool ktv_widget::drop_widget(const ktv_wptr<ktv_widget>&, uint32_t) { return false; }
void ktv_widget::undo() {}
void ktv_widget::redo() {}

// ---- simple state ----

bool ktv_widget::is_pressed() const { return pressed; }
void ktv_widget::set_enabled(bool on) { enabled = on; }
void ktv_widget::set_draggable(bool on) { draggable = on; }
bool ktv_widget::is_input_enabled(const t_pointer_event&) const { return true; }
bool ktv_widget::is_other_widget(const ktv_wptr<ktv_widget>& other) const { return other.raw() != this; }
t_bbox ktv_widget::get_screen_rect() const { return screen_rect; }
void ktv_widget::set_option_bit(unsigned bit) { option_bits.set(bit); }
void ktv_widget::clear_option_bit(unsigned bit) { option_bits.reset(bit); }

void ktv_widget::add_to_draw_list() {
  if (g_widgetregistry) g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(this));
}

// ---- routes ----

ktv_wptr<ktv_route_link> ktv_widget::get_outgoing_route(uint32_t index) const {
  if (!outgoing_routes || index >= outgoing_routes->size()) return {};
  return (*outgoing_routes)[index];
}

ktv_wptr<ktv_route_link> ktv_widget::get_incoming_route(uint32_t index) const {
  if (!incoming_routes || index >= incoming_routes->size()) return {};
  return (*incoming_routes)[index];
}

void ktv_widget::add_route(ktv_route_link* route, bool incoming) {
  // Incoming means that this widget is the route's target. Only this end's list is changed, so the
  // caller must enter the route at the other end too.
  auto& list = incoming ? incoming_routes : outgoing_routes;
  if (!list) list = std::make_unique<std::vector<ktv_wptr<ktv_route_link>>>();
  list->emplace_back(route);
  // Routes are evaluated from the source's update, so a widget with routes has to be in the update
  // set.
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
}

void ktv_widget::remove_route(const ktv_route_link* route) {
  // Searches both lists, so the caller need not say which end this is, and a route that leads from
  // a widget to itself disappears from both. A route that is not listed changes nothing.
  for (auto* list : {outgoing_routes.get(), incoming_routes.get()}) {
    if (list) std::erase_if(*list, [&](const ktv_wptr<ktv_route_link>& r) { return r.raw() == route; });
  }
}

namespace {
// Initialised at compile time, so a factory installed while other files' globals are being
// constructed is not overwritten later.
constinit t_route_factory g_route_factory;  // set before main by the route's own file
}  // namespace

void widget_set_route_factory(t_route_factory factory) { g_route_factory = factory; }
const t_route_factory& widget_route_factory() { return g_route_factory; }

void ktv_widget::store_w(const ktv_wptr<ktv_widget>& target) {
  ktv_widget& to = *target;  // "Null pointer" before anything is made
  if (outgoing_routes) {
    for (const auto& r : *outgoing_routes) {
      // One route per target is allowed from this widget; a second request leaves the existing
      // route as it is.
      if (r && r->target == target) {
        KTV_DEBUG("cowardly refusing to add duplicate route");
        return;
      }
    }
  }
  // Owned by the registry's strong reference like every widget; ends through delete_later.
  if (!widget_route_factory().make) return;
  ktv_route_link* route = widget_route_factory().make(*this, target);
  // The factory's make leaves the lists to its caller, so both ends are entered here. Each needs
  // its entry for its destructor to detach the route.
  add_route(route, false);
  to.add_route(route, true);
  if (g_widgetregistry) g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(route));
  KTV_DEBUG("appended route");
}
