#include "widgets/ktv_route.h"

#include "core/ktv_frame_clock.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_attr.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>

#include <limits>
#include <stdexcept>

ktv_route::ktv_route(const ktv_wptr<ktv_widget>& s, const ktv_wptr<ktv_widget>& t) : source(s), target(t) { init(); }

ktv_route::ktv_route(const ktv_wptr<ktv_widget>& s, uint32_t target_id, uint32_t load_tag)
    : source(s), saved_target_id(target_id), saved_load_tag(load_tag) {
  init();
}

ktv_route::~ktv_route() {
  if (source) source->remove_route(this);
  if (target) target->remove_route(this);
}

void ktv_route::init() { set_name("expression route - doubleclick to edit formula"); }

void ktv_route::evaluate() {
  if (!target) {
    if (g_widgetregistry) target = g_widgetregistry->find_loaded_widget(saved_target_id, saved_load_tag);
    if (!target) return;  // idle until the target is loaded
    target->add_route(this, true);
  }
  if (!source) throw std::runtime_error("Null pointer");
  x = source->value;
  millis = g_frame_clock.millis_exact.load();
  const double a = 1.0 * x;
  if (x > previous_x) delta += x - previous_x;
  previous_x = x;
  if (hold) return;
  const double clamped = a > 1 ? 1 : (a < 0 ? 0 : a);
  target->setValue(static_cast<float>(clamped));
}

void ktv_route::detach_from_source() {
  if (source) source->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

void ktv_route::detach_from_target() {
  if (target) target->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

void ktv_route::detach() {
  if (source) source->remove_route(this);
  if (target) target->remove_route(this);
  if (g_widgetregistry) g_widgetregistry->delete_later(ktv_wptr<ktv_widget>(this));
}

// ---- persistence ----

namespace {

// A reference text that is a registry id ("000042"), as opposed to a registry name.
bool read_saved_id(const char* text, uint32_t& id) {
  int64_t value = 0;
  if (!text || !ktv::parse_whole_integer(text, value) || value < 0 ||
      value > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  id = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

void ktv_route::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement element("Route");
  xml_attr_write_string(element, "Function", expression);
  if (source) xml_attr_write_string(element, "from_id", source->get_ref_id());
  // A loaded route whose target has not been looked up yet still names it.
  ktv_wptr<ktv_widget> to = target;
  if (!to && g_widgetregistry) to = g_widgetregistry->find_loaded_widget(saved_target_id, saved_load_tag);
  if (to) xml_attr_write_string(element, "to_id", to->get_ref_id());
  parent->InsertEndChild(element);
}

ktv_route* ktv_route::load_xml_route(const TiXmlElement& e, ktv_widget& w, uint32_t tag) {
  if (!g_widgetregistry) return nullptr;
  const ktv_wptr<ktv_widget> self(&w);
  const char* from_text = e.Attribute("from_id");
  const char* to_text = e.Attribute("to_id");
  ktv_route* route = nullptr;
  uint32_t from_id = 0;
  if (read_saved_id(from_text, from_id)) {
    // Saved with its source w (an unnamed widget: its reference is its id, which may be 000000).
    uint32_t to_id = 0;
    if (read_saved_id(to_text, to_id)) {
      route = new ktv_route(self, to_id, tag);
    } else {
      const ktv_wptr<ktv_widget> named = to_text ? g_widgetregistry->find_by_name(to_text) : ktv_wptr<ktv_widget>();
      if (!named) return nullptr;
      route = new ktv_route(self, named);
      named->add_route(route, true);
    }
    w.add_route(route, false);
  } else {
    // Saved with its target w; the source is a named widget that exists outside the document. The
    // copy a named source keeps in its own element names the source itself and is left to the copy
    // in its target's element.
    const ktv_wptr<ktv_widget> from = from_text ? g_widgetregistry->find_by_name(from_text) : ktv_wptr<ktv_widget>();
    if (!from || from.raw() == &w) return nullptr;
    route = new ktv_route(from, self);
    w.add_route(route, true);
    from->add_route(route, false);
  }
  xml_attr_read_string(e, "Function", route->expression);
  g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(route));
  return route;
}
