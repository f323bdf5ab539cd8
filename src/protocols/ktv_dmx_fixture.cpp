/*
 * Turns pixels into DMX levels and converts a fixture to and from XML. A pixel buffer enters at
 * map_rgb_pixels, directly or through map_rgba_pixels, which first strips the alpha. Each cell in
 * turn takes three bytes, and send_pixel walks its channels while level_of picks or computes the
 * level for each. The levels land in the first universe of the global DMX device, which is looked
 * up for each pixel. On the XML side the fixture, its cells and their channels nest in the same
 * order in both directions, so the writers and readers must agree on element and attribute names.
 */
#include "protocols/ktv_dmx_fixture.h"

#include <tinyxml.h>

#include <algorithm>

#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "core/ktv_xml_reader.h"
#include "io/ktv_iobase.h"
#include "protocols/ktv_iodmx.h"

static constexpr ktv_logger logger{"DMX fixture"};

t_rgbw::t_rgbw(uint32_t red, uint32_t green, uint32_t blue)
    : r(std::min(red, 255u)), g(std::min(green, 255u)), b(std::min(blue, 255u)), w(0) {
  // The inputs are already limited to 255, so w is at most 255 and fits a byte. Black has high 0
  // and would divide by zero, hence the special case. For 200, 150, 100 the mean is 150 and the
  // saturation (200 - 100) * 100 / 200 = 50, which gives w = 150 * 50 / 100 = 75.
  const uint32_t high = std::max({r, g, b}), low = std::min({r, g, b});
  const uint32_t mean = (r + g + b) / 3;
  const uint32_t saturation = high == 0 ? 0 : (high - low) * 100 / high;
  w = mean * (100 - saturation) / 100;
}

// ---- channels and cells ----

bool KTV_DMX_FixtureChannel::level_of(uint8_t red, uint8_t green, uint8_t blue, uint8_t& level) const {
  // The name matters for types 4 and 5 only; red, green and blue work for any channel. When the
  // result is false, level is left untouched.
  const bool white_kind = name == "rgbw";
  switch (value_type) {
    case 1:
      level = red;
      return true;
    case 2:
      level = green;
      return true;
    case 3:
      level = blue;
      return true;
    case 4:
      if (!white_kind) return false;
      level = static_cast<uint8_t>(t_rgbw(red, green, blue).w);
      return true;
    case 5:
      if (white_kind) return false;
      // The sum is formed as int, so it cannot overflow a byte: 10, 20, 40 gives 70 / 3 = 23.
      level = static_cast<uint8_t>((red + green + blue) / 3);
      return true;
    default:
      return false;
  }
}

namespace {

std::string text_of(const TiXmlElement& e, const char* name) {
  // Attribute returns null for a missing attribute, and a std::string must not be built from null.
  const char* v = e.Attribute(name);
  return v ? v : "";
}

// A missing number reads as 0, because v starts there.
int32_t int_of(const TiXmlElement& e, const char* name) {
  int32_t v = 0;
  xml_attr_read_int32(e, name, v);
  return v;
}

// The attribute names must match those in read_channel, including "HiliteValue" for
// highlight_value. Flags are stored as 1 or 0, and any nonzero number reads back as true.
void write_channel(TiXmlNode& parent, const KTV_DMX_FixtureChannel& c) {
  TiXmlElement e("KTV_DMX_FixtureChannel");
  e.SetAttribute("Name", c.name);
  e.SetAttribute("ValueType", c.value_type);
  e.SetAttribute("DefaultValue", c.default_value);
  e.SetAttribute("HiliteValue", c.highlight_value);
  e.SetAttribute("DeflectionValue", c.deflection_value);
  e.SetAttribute("Is16Bit", c.is_16bit ? 1 : 0);
  e.SetAttribute("LowByte", c.low_byte);
  e.SetAttribute("FixtureType", c.fixture_type);
  e.SetAttribute("RangeName", c.range_name);
  e.SetAttribute("Start", c.start);
  e.SetAttribute("End", c.end);
  e.SetAttribute("UseForAutoMenus", c.use_for_auto_menus ? 1 : 0);
  e.SetAttribute("Centre", c.centre ? 1 : 0);
  parent.InsertEndChild(e);
}

KTV_DMX_FixtureChannel read_channel(const TiXmlElement& e) {
  KTV_DMX_FixtureChannel c;
  c.name = text_of(e, "Name");
  c.range_name = text_of(e, "RangeName");
  c.value_type = int_of(e, "ValueType");
  c.default_value = int_of(e, "DefaultValue");
  c.highlight_value = int_of(e, "HiliteValue");
  c.deflection_value = int_of(e, "DeflectionValue");
  c.is_16bit = int_of(e, "Is16Bit") != 0;
  c.low_byte = int_of(e, "LowByte");
  c.fixture_type = int_of(e, "FixtureType");
  c.start = int_of(e, "Start");
  c.end = int_of(e, "End");
  c.use_for_auto_menus = int_of(e, "UseForAutoMenus") != 0;
  c.centre = int_of(e, "Centre") != 0;
  return c;
}

}  // namespace

void KTV_DMX_SubFixture::write_xml(TiXmlNode* parent) const {
  if (!parent) return;
  TiXmlElement e("KTV_DMX_SubFixture");
  e.SetAttribute("Name", name);
  for (const auto& c : channels) write_channel(e, c);
  parent->InsertEndChild(e);
}

void KTV_DMX_SubFixture::read_xml(const TiXmlElement* element) {
  if (!element) return;
  name = text_of(*element, "Name");
  channels.clear();
  // From the first channel element on, every following element is a channel.
  for (const TiXmlElement* c = element->FirstChildElement("KTV_DMX_FixtureChannel"); c; c = c->NextSiblingElement())
    channels.push_back(read_channel(*c));
}

void KTV_DMX_SubFixture::send_pixel(uint8_t red, uint8_t green, uint8_t blue, int32_t first_channel) const {
  // The cast gives null both when there is no device and when the global one is of another class;
  // the pixel is then dropped.
  auto* device = dynamic_cast<ktv_iodmx*>(g_iodmx);
  if (!device) return;
  int32_t c = first_channel;
  for (const auto& channel : channels) {
    uint8_t level = 0;
    // Channels past the universe are refused once, where the fixture is set up, not on every pixel.
    if (c >= 0 && c < kDmxChannels && channel.level_of(red, green, blue, level)) device->send_raw(0, c, level);
    // Counted outside the condition, so that a channel which sends nothing still takes up its
    // index and the channels after it keep their place.
    ++c;
  }
}

// ---- the fixture ----

void KTV_DMX_Fixture::write_xml(TiXmlNode* parent) const {
  if (!parent) return;
  TiXmlElement e("KTV_DMX_Fixture");
  e.SetAttribute("Name", name);
  e.SetAttribute("Manufacturer", manufacturer);
  e.SetAttribute("Homepage", homepage);
  e.SetAttribute("Shortname", short_name);
  e.SetAttribute("Comment", comment);
  e.SetAttribute("IdCode", id_code);
  e.SetAttribute("Weight", weight);
  e.SetAttribute("Power", power);
  e.SetAttribute("Matrix_XSiyze", matrix_columns);
  e.SetAttribute("Matrix_YSiyze", matrix_rows);
  e.SetAttribute("Matrix_DMX_Start", dmx_start);
  for (const auto& cell : cells) cell.write_xml(&e);
  // InsertEndChild stores a copy of the element, so the cells have to be added to it before this
  // call.
  parent->InsertEndChild(e);
}

void KTV_DMX_Fixture::read_xml(const TiXmlElement* element) {
  if (!element) return;
  name = text_of(*element, "Name");
  manufacturer = text_of(*element, "Manufacturer");
  homepage = text_of(*element, "Homepage");
  short_name = text_of(*element, "Shortname");
  comment = text_of(*element, "Comment");
  // These read straight into the members, which is why a missing number keeps its old value here,
  // while in a channel it becomes 0.
  xml_attr_read_int32(*element, "IdCode", id_code);
  xml_attr_read_int32(*element, "Weight", weight);
  xml_attr_read_int32(*element, "Power", power);
  xml_attr_read_int32(*element, "Matrix_XSiyze", matrix_columns);
  xml_attr_read_int32(*element, "Matrix_YSiyze", matrix_rows);
  xml_attr_read_int32(*element, "Matrix_DMX_Start", dmx_start);
  cells.clear();
  for (const TiXmlElement* c = element->FirstChildElement("KTV_DMX_SubFixture"); c; c = c->NextSiblingElement()) {
    KTV_DMX_SubFixture cell;
    cell.read_xml(c);
    cells.push_back(std::move(cell));
  }
}

bool KTV_DMX_Fixture::save_file(const std::string& path) const {
  TiXmlDocument document;
  write_xml(&document);
  return ktv::write_xml_file(path, document);
}

bool KTV_DMX_Fixture::load_file(const std::string& path) {
  try {
    TiXmlDocument document;
    ktv::xml_read_options options;
    options.root = "KTV_DMX_Fixture";
    // The file is read and checked in a separate document before read_xml touches a member, so a
    // refused file leaves the fixture as it was.
    if (!ktv::read_xml_file(path, document, options).ok()) return false;
    read_xml(document.FirstChildElement("KTV_DMX_Fixture"));
    return true;
  } catch (...) {
    logger.caught("reading " + path);
    return false;
  }
}

void KTV_DMX_Fixture::map_rgb_pixels(const uint8_t* pixels, size_t bytes, int32_t start) const {
  if (!pixels) return;
  // Cells follow each other without gaps: with a start of 10 and cells of 3 and 4 channels, the
  // first begins at 10 and the second at 13.
  int64_t c = start;
  size_t at = 0;
  for (const auto& cell : cells) {
    // An incomplete last pixel is not used: 7 bytes serve two cells.
    if (bytes < at + 3) return;
    cell.send_pixel(pixels[at], pixels[at + 1], pixels[at + 2], static_cast<int32_t>(c));
    at += 3;
    c += static_cast<int64_t>(cell.channels.size());
  }
}

void KTV_DMX_Fixture::map_rgba_pixels(const uint8_t* pixels, size_t bytes, int32_t start) const {
  if (!pixels) return;
  // Leftover bytes of a partial pixel are dropped: 10 bytes make 2 pixels, so 6 bytes go on to
  // map_rgb_pixels.
  const size_t count = bytes / 4;
  std::vector<uint8_t> rgb;
  try {
    rgb.resize(count * 3);
  } catch (const std::bad_alloc&) {
    logger.caught("mapping pixels");
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    rgb[3 * i] = pixels[4 * i];
    rgb[3 * i + 1] = pixels[4 * i + 1];
    rgb[3 * i + 2] = pixels[4 * i + 2];
  }
  map_rgb_pixels(rgb.data(), rgb.size(), start);
}

int64_t KTV_DMX_Fixture::channel_count() const {
  int64_t n = 0;
  for (const auto& cell : cells) n += static_cast<int64_t>(cell.channels.size());
  return n;
}

int64_t dmx_fixture_channels_past_universe(const KTV_DMX_Fixture& fixture, int32_t start) {
  // The start is a zero-based index: start 500 with 20 channels gives 500 + 20 - 512 = 8 channels
  // too many. The sum is 64-bit, so a large start cannot overflow it.
  return std::max<int64_t>(0, static_cast<int64_t>(start) + fixture.channel_count() - kDmxChannels);
}
