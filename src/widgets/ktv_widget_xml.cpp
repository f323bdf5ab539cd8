// The "InnerWidget" element of every saved widget: its registry id, the bounding-box coordinates that
// differ from the default box (0, 0, 1, 1) and its routes. Numbers go through the XML attribute forms
// of the application core, so they use the point as decimal separator whatever the locale.
//
// Loading maps the saved id to the widget under the document's load tag, so that references inside
// the same document find the widget although it has a new registry id. What cannot be read (an
// element of another name, a coordinate that is no number, an id that is no registry id) is
// reported as a notice and skipped; the rest of the element and the document still load.

#include "widgets/ktv_widget.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "widgets/ktv_route_link.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>

namespace {

constexpr const char* kElementName = "InnerWidget";

struct box_attribute {
  const char* name;
  float t_bbox::*coordinate;
  float default_value;
};
constexpr box_attribute kBoxAttributes[] = {
    {"bboxx1", &t_bbox::x1, 0},
    {"bboxx2", &t_bbox::x2, 1},
    {"bboxy1", &t_bbox::y1, 0},
    {"bboxy2", &t_bbox::y2, 1},
};

void report(const std::string& what) { KTV_INFO("Widget document: " + what); }

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// The saved id: a whole number of a registry id's range; anything else maps as 0.
uint32_t read_saved_id(const TiXmlElement& e) {
  double saved = 0;
  const char* text = e.Attribute("id");
  if (!text) return 0;
  if (!xml_attr_read_double(e, "id", saved) || !std::isfinite(saved) || saved < 0 || saved > 4294967295.0) {
    report("the id " + quoted(text) + " of an " + kElementName + " element is no widget id; it is read as 000000");
    return 0;
  }
  return static_cast<uint32_t>(saved);
}

}  // namespace

void ktv_widget::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement element(kElementName);
  xml_attr_write_string(element, "id", widget_id_text(id));
  for (const box_attribute& a : kBoxAttributes) {
    const float v = bbox.*a.coordinate;
    if (!nearly_equal_float(v, a.default_value)) xml_attr_write_float(element, a.name, v);
  }
  // Outgoing routes are saved with their source; incoming ones only when the source has a registry
  // name, since named widgets are not saved in the documents of the widgets they drive.
  if (outgoing_routes) {
    for (const auto& route : *outgoing_routes)
      if (route) route->save_xml(&element);
  }
  if (incoming_routes) {
    for (const auto& route : *incoming_routes)
      if (route && route->source && route->source->has_registry_name()) route->save_xml(&element);
  }
  parent->InsertEndChild(element);
}

void ktv_widget::load_xml(const TiXmlElement* element, uint32_t tag) {
  load_tag = tag;
  if (!element) return;
  if (std::strcmp(element->Value(), kElementName) != 0) {
    report("an element " + quoted(element->Value()) + " stands where an " + kElementName +
           " element belongs; it is skipped");
    return;
  }
  const TiXmlElement& e = *element;
  for (const box_attribute& a : kBoxAttributes) {
    const char* text = e.Attribute(a.name);
    if (!text) continue;  // absent: the box the constructor or the parent gave stays
    double v = 0;
    if (xml_attr_read_double(e, a.name, v) && std::isfinite(v) && std::fabs(v) <= 3.4e38) {
      bbox.*a.coordinate = static_cast<float>(v);
    } else {
      report(std::string("the coordinate ") + a.name + "=" + quoted(text) + " of an " + kElementName +
             " element is not a number; it is skipped");
    }
  }
  if (g_widgetregistry) g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(this), read_saved_id(e), tag);

  for (const TiXmlElement* r = e.FirstChildElement("Route"); r; r = r->NextSiblingElement("Route"))
    if (widget_route_factory().load) widget_route_factory().load(*r, *this, tag);
}
