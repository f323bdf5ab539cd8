/*
 * Converts 3D points to and from XML, compares and transforms them, and derives projection
 * parameters and compressed image sizes by plain arithmetic. The functions keep no state. Both
 * comparisons rest on the same tolerance, so two points that vec3_nearly_equal accepts have no
 * order for vec3_less.
 */
#include "gl/ktv_gl_geometry.h"

#include "core/ktv_values.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

std::string format_double(double v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The number must start at the first character, since from_chars skips no blanks and takes no plus
// sign; text after it is ignored, so "1.5mm" reads as 1.5.
void read_double(const TiXmlElement* element, const char* name, float& into) {
  const char* text = element->Attribute(name);
  if (!text) return;
  const std::string_view s(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc() && end != s.data()) into = static_cast<float>(value);
}

// -1 when a is less, 1 when b is less, 0 when nearly equal.
int compare_coordinate(float a, float b) {
  if (nearly_equal_float(a, b)) return 0;
  return a < b ? -1 : 1;
}

}  // namespace

void vertex3d_save_xml(const glm::vec3& p, TiXmlElement* parent) {
  if (!parent) return;
  // A local element is enough, because InsertEndChild stores a copy.
  TiXmlElement child("Vertex3D");
  child.SetAttribute("x", format_double(p.x).c_str());
  child.SetAttribute("y", format_double(p.y).c_str());
  child.SetAttribute("z", format_double(p.z).c_str());
  parent->InsertEndChild(child);
}

void vertex3d_read_xml(glm::vec3& p, const TiXmlElement* element) {
  if (!element) return;
  read_double(element, "x", p.x);
  read_double(element, "y", p.y);
  read_double(element, "z", p.z);
}

bool vec3_nearly_equal(const glm::vec3& a, const glm::vec3& b) {
  return nearly_equal_float(a.x, b.x) && nearly_equal_float(a.y, b.y) && nearly_equal_float(a.z, b.z);
}

bool vec3_less(const glm::vec3& a, const glm::vec3& b) {
  for (const int order : {compare_coordinate(a.z, b.z), compare_coordinate(a.y, b.y), compare_coordinate(a.x, b.x)}) {
    if (order != 0) return order < 0;
  }
  return false;
}

void vec3_transform(glm::vec3& p, const t_gl_matrix& m) {
  // The old coordinates are copied because p is overwritten while later rows still need them.
  const float x = p.x, y = p.y, z = p.z;
  p.x = m[0] * x + m[4] * y + m[8] * z + m[12];
  p.y = m[1] * x + m[5] * y + m[9] * z + m[13];
  p.z = m[2] * x + m[6] * y + m[10] * z + m[14];
}

t_perspective_params gl_perspective_params(const t_gl_matrix& m) {
  t_perspective_params r;
  r.fov_y_radians = 2 * std::atan(1.0 / m[5]);
  r.aspect = static_cast<double>(m[5]) / m[0];
  // For a standard GL perspective matrix this ratio is far / near. With near 1 and far 3, m[10] is
  // -2 and m[14] is -3, so e = -3 / -1 = 3, near_z = -2 * -3 / 6 = 1 and far_z = 3.
  const double e = (m[10] - 1.0) / (m[10] + 1.0);
  r.near_z = (1 - e) * m[14] / (2 * e);
  r.far_z = r.near_z * e;
  return r;
}

size_t gl_compressed_image_size(int width, int height, unsigned internal_format) {
  // A side of 5 becomes 8, so 5 x 5 counts as 64 pixels: 32 or 64 bytes by format. An empty or
  // negative size still yields one block.
  const size_t w = static_cast<size_t>(std::max(width, 0) + 3) & ~size_t(3);
  const size_t h = static_cast<size_t>(std::max(height, 0) + 3) & ~size_t(3);
  const size_t pixels = w * h;
  switch (internal_format) {
    case 0x83A0:
    case 0x83A1:
    case 0x83F0:
    case 0x83F1:  // DXT1 kinds
    case 0x8DBB:  // RGTC1
      return std::max<size_t>(pixels / 2, 8);
    case 0x83A2:
    case 0x83A3:
    case 0x83F2:
    case 0x83F3:  // DXT3, DXT5 kinds
    case 0x8E8C:  // BPTC
      return std::max<size_t>(pixels, 16);
    default:
      return 0;
  }
}
