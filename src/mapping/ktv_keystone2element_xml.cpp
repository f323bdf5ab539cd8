// The "Keystone2Element" record of a mapping element.

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "mapping/ktv_keystone2element.h"

namespace {

// An integer of a record brought into its range, with a notice when it was outside.
void clamp_read_value(const std::string& element_name, const char* attribute, int32_t& value, int32_t low,
                      int32_t high) {
  // Both bounds are inclusive: a value equal to low or high returns here without a notice. With
  // bounds 2..10, a read 1 becomes 2 and is logged.
  const int32_t clamped = std::clamp(value, low, high);
  if (clamped == value) return;
  KTV_INFO("Keystone2Element \"" + element_name + "\": " + attribute + " " + std::to_string(value) + " is outside " +
           std::to_string(low) + ".." + std::to_string(high) + ", " + std::to_string(clamped) + " is used");
  value = clamped;
}

// A real attribute taken only when it holds a finite number.
void read_finite(const TiXmlElement& element, const char* attribute, float& value) {
  // The check runs on the double before it is narrowed. A missing attribute, a NaN or an infinity
  // leaves the field with the value it had before the load.
  double v = 0;
  if (xml_attr_read_double(element, attribute, v) && std::isfinite(v)) value = static_cast<float>(v);
}

// The "Pivot" child of a holder element ("BasePivotUV", "BasePivotName"), or null.
const TiXmlElement* held_pivot(const TiXmlElement& element, const char* holder) {
  const TiXmlElement* h = element.FirstChildElement(holder);
  return h ? h->FirstChildElement("Pivot") : nullptr;
}

// The holder keeps this pivot's record one level down, so the search for the element's own "Pivot"
// child cannot hit it. InsertEndChild stores a copy, so the local element may go out of scope.
void save_held_pivot(TiXmlElement& element, const char* holder, ktv_pivot& pivot) {
  TiXmlElement h(holder);
  pivot.save_xml(&h);
  element.InsertEndChild(h);
}

}  // namespace

// The attribute names must match those in read_record. A null parent writes nothing.
void ktv_keystone2element::save_xml(TiXmlNode* parent_node) {
  if (!parent_node) return;
  TiXmlElement e("Keystone2Element");
  xml_attr_write_float(e, "frotation", frotation);
  xml_attr_write_float(e, "fopacity", fopacity);
  xml_attr_write_int32(e, "iprecision", iprecision);
  xml_attr_write_int32(e, "inumpivots", inumpivots);
  xml_attr_write_int32(e, "iscale", iscale);
  xml_attr_write_int32(e, "video_track_number", video_track_number);
  xml_attr_write_int32(e, "video_layer_number", video_layer_number);
  xml_attr_write_string(e, "keystone_element_name", keystone_element_name);
  xml_attr_write_string(e, "helper_texture", helper_texture);
  xml_attr_write_string(e, "helper_texture_size", helper_texture_size);
  xml_attr_write_bool(e, "bshow_in_uv", bshow_in_uv);
  xml_attr_write_int32(e, "construction_mode", construction_mode);
  xml_attr_write_int32(e, "type", type);

  ktv_pivot::save_xml(&e);
  // These records are written in one run: read_record finds the first by name, then steps to the
  // next sibling whatever its name is. An element inserted between them would be loaded as a
  // pivot.
  for (const auto& p : pivots) p->save_xml(&e);
  save_held_pivot(e, "BasePivotUV", uv_pivot);
  save_held_pivot(e, "BasePivotName", name_pivot);
  parent_node->InsertEndChild(e);
}

// Nothing thrown by a bad record leaves this method; it is logged, and the fields read before the
// throw keep their new values.
void ktv_keystone2element::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  try {
    read_record(*element, load_tag);
  } catch (const std::exception& e) {
    KTV_ERROR(e.what());
  } catch (...) {
    KTV_ERROR("cannot load keystone2 element");
  }
}

// Throws when the record has too few pivots, so callers need their own try block. Loaders of
// derived elements call this rather than load_xml, so that a failure ends their load too.
void ktv_keystone2element::read_record(const TiXmlElement& e, uint32_t load_tag) {
  read_finite(e, "frotation", frotation);
  read_finite(e, "fopacity", fopacity);
  xml_attr_read_int32(e, "iprecision", iprecision);
  xml_attr_read_int32(e, "inumpivots", inumpivots);
  xml_attr_read_int32(e, "iscale", iscale);
  xml_attr_read_int32(e, "video_track_number", video_track_number);
  xml_attr_read_int32(e, "video_layer_number", video_layer_number);
  xml_attr_read_string(e, "keystone_element_name", keystone_element_name);
  xml_attr_read_string(e, "helper_texture", helper_texture);
  xml_attr_read_string(e, "helper_texture_size", helper_texture_size);
  xml_attr_read_bool(e, "bshow_in_uv", bshow_in_uv);

  // The grid, the mesh and the scale step cannot work outside these ranges.
  clamp_read_value(keystone_element_name, "inumpivots", inumpivots, KEYSTONE2_PIVOTS_MIN, KEYSTONE2_PIVOTS_MAX);
  clamp_read_value(keystone_element_name, "iprecision", iprecision, KEYSTONE2_PRECISION_MIN, KEYSTONE2_PRECISION_MAX);
  clamp_read_value(keystone_element_name, "iscale", iscale, KEYSTONE2_SCALE_MIN, KEYSTONE2_SCALE_MAX);

  // Both need the final values of frotation and iscale, so they follow the reads and the clamps.
  apply_rotation();
  apply_scale();

  // The lock mode stands in for a missing attribute.
  int32_t mode = KEYSTONE2_MODE_LOCK;
  xml_attr_read_int32(e, "construction_mode", mode);
  set_construction_mode(mode);

  if (keystone_element_name.empty()) keystone_element_name = translated_type_name();
  if (helper_texture.empty()) helper_texture = "Video";

  if (const TiXmlElement* own = e.FirstChildElement("Pivot")) ktv_pivot::load_xml(own, load_tag);
  if (const TiXmlElement* uv = held_pivot(e, "BasePivotUV")) uv_pivot.load_xml(uv, load_tag);

  // The pivots must exist before the loop below, which fills the ones in place and creates none.
  rebuild_pivots(false);

  // Loaded after the rebuild, so the position from the record has the last word.
  if (const TiXmlElement* label = held_pivot(e, "BasePivotName")) name_pivot.load_xml(label, load_tag);

  // The pivot records stand together from the first "Keystone2Pivot" on.
  const TiXmlElement* record = e.FirstChildElement("Keystone2Pivot");
  for (const auto& p : pivots) {
    // A grid of 6 pivots with 4 records throws at the fifth; records beyond the grid are ignored.
    if (!record) throw std::runtime_error("Null pointer at xml_pivot");
    p->load_xml(record, load_tag);
    record = record->NextSiblingElement();
  }

  // The boxes start inside out, low corner at 10 and high corner at -10, so the first pivot within
  // that span sets both corners.
  t_bbox positions(10, 10, -10, -10), uvs(10, 10, -10, -10);
  for (const auto& p : pivots) {
    positions.extend_to_point(p->x, p->y);
    const auto [u, v] = p->get_uv_position();
    uvs.extend_to_point(u, v);
  }
  // Assigned only after every pivot has loaded, so a throw above leaves the old bounds.
  position_bounds = positions;
  uv_bounds = uvs;
  geometry_changed = true;
}
