/*
 * Carries XML records through loading and saving by keeping a copy of the element as it was read.
 * t_keystone2_kept_record does this for one child of the root, ktv_keystone2element_kept for a
 * list element, which also loads the base fields from the record so that it can take part in the
 * list. If nothing was read, both write an empty element with their tag.
 */
#include "mapping/ktv_keystone2_records.h"

#include <tinyxml.h>

#include <stdexcept>
#include <vector>

#include "core/ktv_log.h"

// ---- a kept record ----

t_keystone2_kept_record::t_keystone2_kept_record(std::string tag) : tag_(std::move(tag)) {}

// Destroying record_ needs the complete TiXmlElement type, which tinyxml.h provides here.
t_keystone2_kept_record::~t_keystone2_kept_record() = default;

void t_keystone2_kept_record::read_from_root(const TiXmlElement& root) {
  const TiXmlElement* child = root.FirstChildElement(tag_.c_str());
  // The deep copy does not depend on the document it came from; a missing child clears an earlier
  // record.
  record_ = child ? std::make_unique<TiXmlElement>(*child) : nullptr;
}

void t_keystone2_kept_record::write_to_root(TiXmlNode& root) const {
  if (record_) {
    // InsertEndChild adds a copy, so record_ stays here and can be written again.
    root.InsertEndChild(*record_);
  } else {
    root.InsertEndChild(TiXmlElement(tag_.c_str()));
  }
}

// ---- kinds kept as records ----

int32_t keystone2_kept_kind_type(const std::string& tag) {
  if (tag == "Keystone2ElementSoftedge") return KEYSTONE2_SOFTEDGE;
  if (tag == "Keystone2ElementBlacklevel") return KEYSTONE2_BLACKLEVEL;
  if (tag == "Keystone2Grabber_DMX") return KEYSTONE2_GRABBER_DMX;
  if (tag == "Keystone2Grabber_ARTNET") return KEYSTONE2_GRABBER_ARTNET;
  if (tag == "Keystone2Element3D") return KEYSTONE2_ELEMENT;
  return -1;
}

ktv_keystone2element_kept::ktv_keystone2element_kept(std::string tag, int32_t element_type)
    : ktv_keystone2element(t_bbox(-0.25f, -0.5f, 0, 0.5f), t_bbox(0, 0, 1, 1), 2, 2, element_type),
      tag_(std::move(tag)) {
  bshow_in_uv = false;
  // The base constructor has already set type, on which this name depends.
  keystone_element_name = get_type_name();
}

std::string ktv_keystone2element_kept::get_type_name() {
  switch (type) {
    case KEYSTONE2_SOFTEDGE:
      return "Softedge";
    case KEYSTONE2_BLACKLEVEL:
      return "Black Level";
    case KEYSTONE2_GRABBER_DMX:
      return "Grabber DMX";
    case KEYSTONE2_GRABBER_ARTNET:
      return "Grabber Art-Net";
    default:
      return "Element";
  }
}

ktv_wptr<ktv_keystone2element> ktv_keystone2element_kept::duplicate() {
  // duplicate_selected catches this, logs it and goes on with the next element.
  throw std::runtime_error("M011: Cannot duplicate this type of keystone2 element");
}

void ktv_keystone2element_kept::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  if (whole_) {
    parent->InsertEndChild(*whole_);
  } else {
    parent->InsertEndChild(TiXmlElement(tag_.c_str()));
  }
}

void ktv_keystone2element_kept::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  whole_ = std::make_unique<TiXmlElement>(*element);
  // The kind's own record holds the base record, or is it (old files).
  const TiXmlElement* base = element->FirstChildElement("Keystone2Element");
  if (!base && element->ValueStr() == "Keystone2Element") base = element;
  if (!base) return;
  // The base load may overwrite both: the kind is always put back, the name only if the record
  // gives none.
  const int32_t kind = type;
  const std::string name = keystone_element_name;
  ktv_keystone2element::load_xml(base, load_tag);
  type = kind;
  if (keystone_element_name.empty()) keystone_element_name = name;
}
