// The "InnerWidget" element of every saved widget: its id and the bounding-box coordinates that
// differ from the default box (0, 0, 1, 1). Numbers use the point as decimal separator whatever the
// locale.

#include "widgets/ktv_widget.h"

#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Six significant digits, the shorter of fixed and exponent notation.
std::string float_text(float v) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(v), std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

bool parse_double(const char* text, double& out) {
  if (!text) return false;
  const char* end = text + std::strlen(text);
  while (text < end && *text == ' ') ++text;
  if (text < end && *text == '+') ++text;
  return std::from_chars(text, end, out).ec == std::errc();
}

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

}  // namespace

void ktv_widget::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement element("InnerWidget");
  element.SetAttribute("id", widget_id_text(id));
  for (const box_attribute& a : kBoxAttributes) {
    const float v = bbox.*a.coordinate;
    if (!nearly_equal_float(v, a.default_value)) element.SetAttribute(a.name, float_text(v));
  }
  parent->InsertEndChild(element);
}

void ktv_widget::load_xml(const TiXmlElement* element, uint32_t tag) {
  load_tag = tag;
  if (!element) return;
  for (const box_attribute& a : kBoxAttributes) {
    double v;
    if (parse_double(element->Attribute(a.name), v)) bbox.*a.coordinate = static_cast<float>(v);
  }
  double saved = 0;
  if (!parse_double(element->Attribute("id"), saved) || !std::isfinite(saved) || saved < 0 || saved > 4294967295.0) {
    saved = 0;
  }
  if (g_widgetregistry) {
    g_widgetregistry->map_loaded_widget(ktv_wptr<ktv_widget>(this), static_cast<uint32_t>(saved), tag);
  }
}
