/*
 * Stores typed values as text attributes of a TinyXML element and reads them back. Writers format
 * the value and hand it to set; readers fetch the text through text_of and mostly return false
 * when it is absent or does not parse, so a caller can keep its default. The enum, list and
 * component readers are more lenient and put 0 in place of a bad number. Points, vectors and
 * matrices are spread over several float attributes by write_components and read_components.
 */
#include "core/ktv_xml_attr.h"

#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"

#include <tinyxml.h>

#include <cmath>

namespace {

// Null when the element has no such attribute.
const char* text_of(const TiXmlElement& element, const char* name) { return element.Attribute(name); }

// TinyXML replaces the value of an attribute that already exists, so writing twice leaves one.
void set(TiXmlElement& element, const char* name, const std::string& text) { element.SetAttribute(name, text); }

}  // namespace

void xml_attr_write_double(TiXmlElement& element, const char* name, double value) {
  set(element, name, ktv::format_real(value));
}

bool xml_attr_read_double(const TiXmlElement& element, const char* name, double& value) {
  return ktv::scan_double_prefix(text_of(element, name), value);
}

void xml_attr_write_float(TiXmlElement& element, const char* name, float value) {
  xml_attr_write_double(element, name, static_cast<double>(value));
}

bool xml_attr_read_float(const TiXmlElement& element, const char* name, float& value) {
  // Scanned into a local, so a failed read leaves the caller's value as it was.
  double v = 0;
  if (!ktv::scan_double_prefix(text_of(element, name), v)) return false;
  value = static_cast<float>(v);
  return true;
}

void xml_attr_write_int(TiXmlElement& element, const char* name, int value) {
  set(element, name, std::to_string(value));
}

bool xml_attr_read_int(const TiXmlElement& element, const char* name, int& value) {
  int32_t v = 0;
  if (!ktv::scan_int_prefix(text_of(element, name), v)) return false;
  value = v;
  return true;
}

void xml_attr_write_int32(TiXmlElement& element, const char* name, int32_t value) {
  xml_attr_write_int(element, name, value);
}

bool xml_attr_read_int32(const TiXmlElement& element, const char* name, int32_t& value) {
  return xml_attr_read_int(element, name, value);
}

void xml_attr_write_bool(TiXmlElement& element, const char* name, bool value) { set(element, name, value ? "1" : "0"); }

bool xml_attr_read_bool(const TiXmlElement& element, const char* name, bool& value) {
  int32_t v = 0;
  if (!ktv::scan_int_prefix(text_of(element, name), v)) return false;
  // Only 1 is true; another number such as 2 reads as false and still counts as a successful read.
  value = v == 1;
  return true;
}

// The bare number is stored, so renumbering an enumeration changes what existing files mean.
void xml_attr_write_enum_value(TiXmlElement& element, const char* name, int32_t value) {
  xml_attr_write_int(element, name, value);
}

bool xml_attr_read_enum_value(const TiXmlElement& element, const char* name, int32_t& value) {
  const char* text = text_of(element, name);
  if (!text) return false;
  int32_t v = 0;
  // Unlike xml_attr_read_int, a present attribute that does not scan counts as read and gives 0;
  // only an absent one leaves value alone.
  value = ktv::scan_int_prefix(text, v) ? v : 0;
  return true;
}

void xml_attr_write_string(TiXmlElement& element, const char* name, const std::string& value) {
  set(element, name, value);
}

bool xml_attr_read_string(const TiXmlElement& element, const char* name, std::string& value) {
  const char* text = text_of(element, name);
  if (!text) return false;
  value = text;
  return true;
}

// Stored in whole seconds, the rest cut off toward zero: 1999 ms is written as 1 and comes back as
// 1000.
void xml_attr_write_time_ms(TiXmlElement& element, const char* name, int64_t ms) {
  set(element, name, std::to_string(ms / 1000));
}

bool xml_attr_read_time_ms(const TiXmlElement& element, const char* name, int64_t& ms) {
  const char* text = text_of(element, name);
  int64_t seconds = 0;
  if (!text || !ktv::parse_whole_integer(text, seconds)) return false;
  // Checked before multiplying, since overflow of a signed integer is undefined.
  if (seconds > INT64_MAX / 1000 || seconds < INT64_MIN / 1000) return false;
  ms = seconds * 1000;
  return true;
}

void xml_attr_write_datetime(TiXmlElement& element, const char* name, const std::optional<int64_t>& ms) {
  // -1 stands for no time. Times before 0 and those beyond 2147483646 seconds are written as -1
  // too, so they read back as empty.
  int64_t seconds = -1;
  if (ms && *ms >= 0 && *ms / 1000 <= 2147483646) seconds = *ms / 1000;
  set(element, name, std::to_string(seconds));
}

bool xml_attr_read_datetime(const TiXmlElement& element, const char* name, std::optional<int64_t>& ms) {
  const char* text = text_of(element, name);
  int64_t seconds = 0;
  if (!text || !ktv::parse_whole_integer(text, seconds)) return false;
  if (seconds > INT64_MAX / 1000 || seconds < INT64_MIN / 1000) return false;
  // Only -1 means empty; another negative number is taken as a time, -5 becoming -5000 ms.
  if (seconds == -1) {
    ms.reset();
  } else {
    ms = seconds * 1000;
  }
  return true;
}

void xml_attr_write_int_list(TiXmlElement& element, const char* name, const std::vector<int>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  set(element, name, text);
}

bool xml_attr_read_int_list(const TiXmlElement& element, const char* name, std::vector<int>& values) {
  const char* text = text_of(element, name);
  if (!text) return false;
  // The attribute holds the whole list: reading it again into a live object must not repeat it.
  values.clear();
  for (const std::string& piece : ktv::split_keep_empty(text, ',')) {
    // Empty pieces are skipped, so an empty attribute gives an empty list; a piece that does not
    // scan becomes 0 and keeps its place.
    if (piece.empty()) continue;
    int32_t v = 0;
    values.push_back(ktv::scan_int_prefix(piece.c_str(), v) ? v : 0);
  }
  return true;
}

void xml_attr_write_float_list(TiXmlElement& element, const char* name, const std::vector<float>& values) {
  std::string text;
  for (float v : values) text += ktv::format_fixed6(v) + ";";
  set(element, name, text);
}

bool xml_attr_read_float_list(const TiXmlElement& element, const char* name, std::vector<float>& values) {
  // Cleared before the attribute is looked up: a missing one returns false with the list emptied,
  // whereas xml_attr_read_int_list leaves its list untouched.
  values.clear();
  const char* text = text_of(element, name);
  if (!text) return false;
  for (const std::string& piece : ktv::split_keep_empty(text, ';')) {
    values.push_back(static_cast<float>(ktv::leading_double(piece.c_str())));
  }
  return true;
}

namespace {

// There are four suffixes, so v may hold at most four values. Three values under the name pos
// become pos.x, pos.y and pos.z.
void write_components(TiXmlElement& element, const std::string& name, std::span<const float> v) {
  static const char* const suffixes[] = {".x", ".y", ".z", ".w"};
  for (size_t i = 0; i < v.size(); ++i) xml_attr_write_float(element, (name + suffixes[i]).c_str(), v[i]);
}

void read_components(const TiXmlElement& element, const std::string& name, std::span<float> v) {
  static const char* const suffixes[] = {".x", ".y", ".z", ".w"};
  for (size_t i = 0; i < v.size(); ++i) {
    float c = 0;
    // A missing or unreadable component becomes 0 and is not reported; what v held before is
    // always overwritten.
    v[i] = xml_attr_read_float(element, (name + suffixes[i]).c_str(), c) ? c : 0.0f;
  }
}

}  // namespace

void xml_write_point3(TiXmlElement& element, const char* name, std::span<const float, 3> value) {
  write_components(element, name, value);
}

void xml_read_point3(const TiXmlElement& element, const char* name, std::span<float, 3> value) {
  read_components(element, name, value);
}

void xml_write_vec4(TiXmlElement& element, const char* name, std::span<const float, 4> value) {
  write_components(element, name, value);
}

void xml_read_vec4(const TiXmlElement& element, const char* name, std::span<float, 4> value) {
  read_components(element, name, value);
}

void xml_write_mat4(TiXmlElement& element, const char* name, std::span<const float, 16> value) {
  for (size_t row = 0; row < 4; ++row) {
    // Four consecutive floats go under _v1 to _v4: for the name m, value[0] is m_v1.x, value[4] is
    // m_v2.x and value[15] is m_v4.w. xml_read_mat4 must build the same names.
    write_components(element, std::string(name) + "_v" + std::to_string(row + 1), value.subspan(row * 4, 4));
  }
}

void xml_read_mat4(const TiXmlElement& element, const char* name, std::span<float, 16> value) {
  for (size_t row = 0; row < 4; ++row) {
    read_components(element, std::string(name) + "_v" + std::to_string(row + 1), value.subspan(row * 4, 4));
  }
}

// Only logs; the caller goes on loading. A Version that is absent or not a whole number passes
// silently, as does one equal to written_version.
void xml_attr_warn_newer_version(const TiXmlElement& root, int64_t written_version, const std::string& kind) {
  const char* version = root.Attribute("Version");
  int64_t v = 0;
  if (version && ktv::parse_whole_integer(version, v) && v > written_version)
    KTV_ERROR("M014: Warning: " + kind + " file was stored with a higher software version: " + version);
}
