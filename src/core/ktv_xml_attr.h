#pragma once
// How every document writes its values into XML attributes and reads them back: the text form of
// each value type, what counts as present, and what happens to the variable when the attribute is
// missing or malformed.
//
// Stream style, for whole lists of attributes in one expression:
//   element << xml_attr("speed", speed) << xml_attr("name", name);
//   element >> xml_attr("speed", speed) >> xml_attr("name", name);
// The named functions below do the same for one attribute. Numbers use "." as decimal point in
// every locale; texts are UTF-8.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

class TiXmlElement;

// Real numbers (six significant digits, shortest form). A reader changes the variable only when
// the attribute exists and its text starts with a number ("12kg" reads 12).
void xml_attr_write_double(TiXmlElement& element, const char* name, double value);
bool xml_attr_read_double(const TiXmlElement& element, const char* name, double& value);
void xml_attr_write_float(TiXmlElement& element, const char* name, float value);
bool xml_attr_read_float(const TiXmlElement& element, const char* name, float& value);

// Integers in decimal; read only when the text starts with a decimal number.
void xml_attr_write_int(TiXmlElement& element, const char* name, int value);
bool xml_attr_read_int(const TiXmlElement& element, const char* name, int& value);
void xml_attr_write_int32(TiXmlElement& element, const char* name, int32_t value);
bool xml_attr_read_int32(const TiXmlElement& element, const char* name, int32_t& value);

// 1 or 0; a number read gives true exactly when it is 1 (2 and -1 read false); other texts leave
// the variable unchanged.
void xml_attr_write_bool(TiXmlElement& element, const char* name, bool value);
bool xml_attr_read_bool(const TiXmlElement& element, const char* name, bool& value);

// An enumeration as its number. When the attribute exists the variable always takes its leading
// decimal number, 0 when the text has none.
void xml_attr_write_enum_value(TiXmlElement& element, const char* name, int32_t value);
bool xml_attr_read_enum_value(const TiXmlElement& element, const char* name, int32_t& value);
template <class E>
requires std::is_enum_v<E>
void xml_attr_write_enum(TiXmlElement& element, const char* name, E value) {
  xml_attr_write_enum_value(element, name, static_cast<int32_t>(value));
}
template <class E>
requires std::is_enum_v<E>
bool xml_attr_read_enum(const TiXmlElement& element, const char* name, E& value) {
  int32_t v = 0;
  if (!xml_attr_read_enum_value(element, name, v)) return false;
  value = static_cast<E>(v);
  return true;
}

// A document's "Version" attribute above the version this program writes: the error "M014: Warning:
// <kind> file was stored with a higher software version: <version>", and reading goes on. A missing
// or non-integer version says nothing.
void xml_attr_warn_newer_version(const TiXmlElement& root, int64_t written_version, const std::string& kind);

// Texts as they are; read whenever the attribute exists.
void xml_attr_write_string(TiXmlElement& element, const char* name, const std::string& value);
bool xml_attr_read_string(const TiXmlElement& element, const char* name, std::string& value);

// A time span in milliseconds, stored as whole seconds (truncated towards zero), the form the
// program's files have always held; read only when the whole text is a decimal integer.
void xml_attr_write_time_ms(TiXmlElement& element, const char* name, int64_t ms);
bool xml_attr_read_time_ms(const TiXmlElement& element, const char* name, int64_t& ms);

// A date and time as milliseconds since 1970-01-01 UTC, empty for the invalid date-time. Stored as
// whole seconds; -1 for the invalid date-time, a time before 1970 or seconds beyond 2147483646.
void xml_attr_write_datetime(TiXmlElement& element, const char* name, const std::optional<int64_t>& ms);
bool xml_attr_read_datetime(const TiXmlElement& element, const char* name, std::optional<int64_t>& ms);

// Integers joined by ",". Reading replaces the list with the attribute's numbers (an empty piece is
// skipped, a piece without a number reads 0); a missing attribute leaves the list unchanged.
void xml_attr_write_int_list(TiXmlElement& element, const char* name, const std::vector<int>& values);
bool xml_attr_read_int_list(const TiXmlElement& element, const char* name, std::vector<int>& values);

// Each value with six decimals followed by ";". Reading always empties the list first; every piece
// of an existing attribute reads as its leading number, 0 when it has none.
void xml_attr_write_float_list(TiXmlElement& element, const char* name, const std::vector<float>& values);
bool xml_attr_read_float_list(const TiXmlElement& element, const char* name, std::vector<float>& values);

// Points, vectors and matrices over suffixed attributes: name + ".x", ".y", ".z" (and ".w"); a
// 4 x 4 matrix as four vectors name + "_v1" .. "_v4" in storage order. Every component is read; a
// missing or malformed one becomes 0.
void xml_write_point3(TiXmlElement& element, const char* name, std::span<const float, 3> value);
void xml_read_point3(const TiXmlElement& element, const char* name, std::span<float, 3> value);
void xml_write_vec4(TiXmlElement& element, const char* name, std::span<const float, 4> value);
void xml_read_vec4(const TiXmlElement& element, const char* name, std::span<float, 4> value);
void xml_write_mat4(TiXmlElement& element, const char* name, std::span<const float, 16> value);
void xml_read_mat4(const TiXmlElement& element, const char* name, std::span<float, 16> value);

// ---- stream style ----

// An attribute name and the variable it belongs to.
template <class T>
struct t_xml_attr {
  const char* name;
  T& value;
};
template <class T>
t_xml_attr<T> xml_attr(const char* name, T& value) {
  return {name, value};
}

// A time span and a date-time are both milliseconds; their attributes are made by factories of
// their own: xml_attr_time_ms("delay", delay_ms), xml_attr_datetime("start", start).
template <class Ms>
struct t_xml_attr_ms {
  const char* name;
  Ms& ms;
};
inline t_xml_attr_ms<int64_t> xml_attr_time_ms(const char* name, int64_t& ms) { return {name, ms}; }
inline t_xml_attr_ms<std::optional<int64_t>> xml_attr_datetime(const char* name, std::optional<int64_t>& ms) {
  return {name, ms};
}

namespace ktv::xml_detail {
inline void write(TiXmlElement& e, const char* n, double v) { xml_attr_write_double(e, n, v); }
inline void write(TiXmlElement& e, const char* n, float v) { xml_attr_write_float(e, n, v); }
inline void write(TiXmlElement& e, const char* n, int v) { xml_attr_write_int(e, n, v); }
inline void write(TiXmlElement& e, const char* n, bool v) { xml_attr_write_bool(e, n, v); }
inline void write(TiXmlElement& e, const char* n, const std::string& v) { xml_attr_write_string(e, n, v); }
inline void write(TiXmlElement& e, const char* n, const std::vector<int>& v) { xml_attr_write_int_list(e, n, v); }
inline void write(TiXmlElement& e, const char* n, const std::vector<float>& v) { xml_attr_write_float_list(e, n, v); }
template <class E>
requires std::is_enum_v<E>
void write(TiXmlElement& e, const char* n, E v) { xml_attr_write_enum(e, n, v); }

inline void read(const TiXmlElement& e, const char* n, double& v) { xml_attr_read_double(e, n, v); }
inline void read(const TiXmlElement& e, const char* n, float& v) { xml_attr_read_float(e, n, v); }
inline void read(const TiXmlElement& e, const char* n, int& v) { xml_attr_read_int(e, n, v); }
inline void read(const TiXmlElement& e, const char* n, bool& v) { xml_attr_read_bool(e, n, v); }
inline void read(const TiXmlElement& e, const char* n, std::string& v) { xml_attr_read_string(e, n, v); }
inline void read(const TiXmlElement& e, const char* n, std::vector<int>& v) { xml_attr_read_int_list(e, n, v); }
inline void read(const TiXmlElement& e, const char* n, std::vector<float>& v) { xml_attr_read_float_list(e, n, v); }
template <class E>
requires std::is_enum_v<E>
void read(const TiXmlElement& e, const char* n, E& v) { xml_attr_read_enum(e, n, v); }
inline void write_ms(TiXmlElement& e, const char* n, int64_t ms) { xml_attr_write_time_ms(e, n, ms); }
inline void write_ms(TiXmlElement& e, const char* n, const std::optional<int64_t>& ms) {
  xml_attr_write_datetime(e, n, ms);
}
inline void read_ms(const TiXmlElement& e, const char* n, int64_t& ms) { xml_attr_read_time_ms(e, n, ms); }
inline void read_ms(const TiXmlElement& e, const char* n, std::optional<int64_t>& ms) {
  xml_attr_read_datetime(e, n, ms);
}
}  // namespace ktv::xml_detail

template <class T>
TiXmlElement& operator<<(TiXmlElement& element, const t_xml_attr<T>& attr) {
  ktv::xml_detail::write(element, attr.name, attr.value);
  return element;
}
template <class T>
const TiXmlElement& operator>>(const TiXmlElement& element, const t_xml_attr<T>& attr) {
  ktv::xml_detail::read(element, attr.name, attr.value);
  return element;
}
template <class Ms>
TiXmlElement& operator<<(TiXmlElement& element, const t_xml_attr_ms<Ms>& attr) {
  ktv::xml_detail::write_ms(element, attr.name, attr.ms);
  return element;
}
template <class Ms>
const TiXmlElement& operator>>(const TiXmlElement& element, const t_xml_attr_ms<Ms>& attr) {
  ktv::xml_detail::read_ms(element, attr.name, attr.ms);
  return element;
}
