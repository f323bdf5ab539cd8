// The projection-mapping file (".ktvkeystone2"): root "LumerantaKeystone2File" with its "Version",
// one child per element in list order, then "Bitmask" and "AnimationController". Elements are
// rebuilt in document order, so that the drawing order survives saving and loading; records of the
// old numbering (a "type" of 5 to 10 on the record itself) are read as the kinds they stood for.

#include <tinyxml.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_attr.h"
#include "core/ktv_xml_reader.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_animation.h"
#include "mapping/ktv_keystone2_blacklevel.h"
#include "mapping/ktv_keystone2element_3D.h"
#include "mapping/ktv_keystone2_softedge.h"
#include "mapping/ktv_keystone2grabber_artnet.h"
#include "mapping/ktv_keystone2grabber_dmx.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

constexpr const char* kRoot = "LumerantaKeystone2File";
constexpr const char* kPlainTag = "Keystone2Element";

bool is_element_tag(const std::string& tag) {
  return tag == kPlainTag || tag == "Keystone2ElementSoftedge" || tag == "Keystone2ElementBlacklevel" ||
         tag == "Keystone2Grabber_DMX" || tag == "Keystone2Grabber_ARTNET" || tag == "Keystone2Element3D";
}

// The class a record of the old numbering is read as; the tag itself when its "type" is not one of
// them, empty for a kind that is no longer supported.
std::string class_of_record(const TiXmlElement& child) {
  const std::string tag = child.ValueStr();
  const char* type = child.Attribute("type");
  int64_t t = 0;
  if (!type || !ktv::parse_whole_integer(type, t) || t < 5 || t > 10) return tag;
  switch (t) {
    case 5:
    case 6:
      return "Keystone2ElementSoftedge";
    case 8:
      return "Keystone2Grabber_DMX";
    case 10:
      return "Keystone2Grabber_ARTNET";
    default:
      return {};
  }
}

// The grid and mesh grade a record asks for: its own attributes as the reader clamps them, the
// defaults of its kind where it has none (the 3D element's grid is the largest).
std::pair<int64_t, int64_t> record_grid(const TiXmlElement& child, const std::string& name) {
  const TiXmlElement* base = child.ValueStr() == kPlainTag ? &child : child.FirstChildElement(kPlainTag);
  int32_t pivots = name == "Keystone2Element3D" ? 8 : 2, precision = name == "Keystone2Element3D" ? 20 : 10;
  if (base) {
    xml_attr_read_int32(*base, "inumpivots", pivots);
    xml_attr_read_int32(*base, "iprecision", precision);
  }
  pivots = std::clamp(pivots, KEYSTONE2_PIVOTS_MIN, KEYSTONE2_PIVOTS_MAX);
  precision = std::clamp(precision, KEYSTONE2_PRECISION_MIN, KEYSTONE2_PRECISION_MAX);
  return {int64_t(pivots) * pivots, int64_t(precision + 1) * (precision + 1)};
}

// Refuses a file whose elements would cost more together than a mapping may: the count, the pivots
// and the mesh vertices, all looked at before any element is made.
void check_element_records(const TiXmlElement& root) {
  size_t count = 0;
  int64_t pivots = 0, vertices = 0;
  for (const TiXmlElement* child = root.FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (!is_element_tag(child->ValueStr())) continue;
    const std::string name = class_of_record(*child);
    if (name.empty()) continue;
    if (++count > KEYSTONE2_FILE_MAX_ELEMENTS) {
      throw std::runtime_error("M016: Keystone file holds more than " + std::to_string(KEYSTONE2_FILE_MAX_ELEMENTS) +
                               " elements");
    }
    const auto [grid, mesh] = record_grid(*child, name);
    pivots += grid;
    vertices += mesh;
  }
  if (pivots > KEYSTONE2_FILE_MAX_PIVOTS) {
    throw std::runtime_error("M016: Keystone file elements ask for " + std::to_string(pivots) +
                             " pivots together, more than the " + std::to_string(KEYSTONE2_FILE_MAX_PIVOTS) +
                             " a mapping may have");
  }
  if (vertices > KEYSTONE2_FILE_MAX_MESH_VERTICES) {
    throw std::runtime_error("M016: Keystone file elements ask for " + std::to_string(vertices) +
                             " mesh vertices ((grade + 1) x (grade + 1) each) together, more than the " +
                             std::to_string(KEYSTONE2_FILE_MAX_MESH_VERTICES) + " a mapping may have");
  }
}

uint32_t new_load_tag() { return g_widgetregistry ? g_widgetregistry->new_load_tag() : 0; }

}  // namespace

ktv_wptr<ktv_keystone2element> keystone2_create_element(const std::string& name) {
  if (name == kPlainTag) return ktv_wptr<ktv_keystone2element>(keystone2_make_default_element());
  if (name == "Keystone2ElementSoftedge")
    return ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2element_softedge>());
  if (name == "Keystone2ElementBlacklevel")
    return ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2element_blacklevel>());
  if (name == "Keystone2Grabber_DMX")
    return ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2grabber_dmx>());
  if (name == "Keystone2Element3D")
    return ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2element_3D>());
  if (name == "Keystone2Grabber_ARTNET")
    return ktv_wptr<ktv_keystone2element>(keystone2_make_element<ktv_keystone2grabber_artnet>());
  throw std::runtime_error("M012: Unknown element type in keystone file: " + name);
}

// ---- saving ----

void ktv_keystone2::write_xml(TiXmlDocument& document) {
  TiXmlElement root(kRoot);
  root.SetAttribute("Version", KEYSTONE2_FILE_VERSION);
  for (const auto& e : elements) {
    if (!e) throw std::runtime_error("Null pointer");
    e->save_xml(&root);
  }
  bitmask.save_xml(&root);
  animation->save_xml(&root);
  document.InsertEndChild(root);
}

bool ktv_keystone2::save_to_path(const std::string& path) {
  try {
    TiXmlDocument document;
    write_xml(document);
    std::string error;
    if (ktv::write_xml_file(path, document, &error)) return true;
    KTV_ERROR("Could not save keystone: " + error);
    return false;
  } catch (const std::exception& e) {
    KTV_ERROR(std::string("Could not save keystone: ") + e.what());
  } catch (...) {
    KTV_ERROR("Could not save keystone");
  }
  return false;
}

// ---- loading ----

void ktv_keystone2::read_elements(const TiXmlElement& root, uint32_t load_tag) {
  check_element_records(root);
  t_keystone2_element_list loaded;
  for (const TiXmlElement* child = root.FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (!is_element_tag(child->ValueStr())) continue;
    const std::string name = class_of_record(*child);
    if (name.empty()) {
      KTV_INFO("M015: Warning: V5 keystone element not supported");
      continue;
    }
    const ktv_wptr<ktv_keystone2element> e = keystone2_create_element(name);
    e->load_xml(child, load_tag);
    loaded.push_back(e);
  }
  remove_all_elements();
  elements = std::move(loaded);
}

bool ktv_keystone2::read_xml(const TiXmlDocument& document) {
  const TiXmlElement* root = document.FirstChildElement(kRoot);
  if (!root) return false;
  xml_attr_warn_newer_version(*root, KEYSTONE2_FILE_VERSION, "keystone");
  const uint32_t load_tag = new_load_tag();
  read_elements(*root, load_tag);
  bitmask.load_xml(root, load_tag);
  animation->load_xml(root, load_tag);
  return true;
}

bool ktv_keystone2::load_from_path(const std::string& path) {
  const ktv_render_pause_scope paused;
  TiXmlDocument document;
  ktv::xml_read_options options;
  options.root = kRoot;
  const ktv::xml_read_result read = ktv::read_xml_file(path, document, options);
  if (!read.ok()) {
    KTV_ERROR("M016: Cannot load keystone file " + path + ": " + read.reason);
    return false;
  }
  try {
    {
      ktv_undo_suspend_scope suspended;
      if (!read_xml(document)) return false;
    }
    store_undo_snapshot(UNDO_MODE_NORMAL);
    return true;
  } catch (const std::exception& e) {
    KTV_ERROR(std::string("M016: Cannot load keystone file ") + path + ": " + e.what());
  } catch (...) {
    KTV_ERROR("M016: Cannot load keystone file " + path);
  }
  return false;
}
