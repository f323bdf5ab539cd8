#pragma once
// A DMX matrix fixture (an LED panel or strip): its identity, grid size, start address and cells,
// each cell with the DMX channels it occupies. The DMX pixel grabber hands it one pixel per cell and
// the fixture sets the cells' channels in the DMX device's first output universe.
//
// Saved as "KTV_DMX_Fixture" (the attribute names "Matrix_XSiyze" and "Matrix_YSiyze" are spelled
// so in every stored file), alone in a fixture file or inside a grabber's record.
//
// GUI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;
class TiXmlNode;

// One pixel for RGBW output: w is the pixel's white share, the integer mean of r, g and b for a grey
// pixel, falling linearly with the saturation to 0 for a fully saturated one.
struct t_rgbw {
  t_rgbw(uint32_t red, uint32_t green, uint32_t blue);
  uint32_t r, g, b, w;
};

struct KTV_DMX_FixtureChannel {
  std::string name;  // "rgbw": the value types of RGBW output
  int32_t default_value = 0;
  int32_t highlight_value = 0;
  int32_t deflection_value = 0;
  bool is_16bit = false;
  int32_t low_byte = 0;
  int32_t fixture_type = 0;
  // 1 red, 2 green, 3 blue, 4 white (of an "rgbw" channel), 5 the mean of red, green and blue
  // (of any other channel); anything else sends nothing.
  int32_t value_type = 0;
  std::string range_name;
  int32_t start = 0;
  int32_t end = 0;
  bool use_for_auto_menus = false;
  bool centre = false;

  bool operator==(const KTV_DMX_FixtureChannel&) const = default;
  // The level this channel takes from the pixel; false when it takes none.
  bool level_of(uint8_t red, uint8_t green, uint8_t blue, uint8_t& level) const;
};

class KTV_DMX_SubFixture {
 public:
  void write_xml(TiXmlNode* parent) const;
  void read_xml(const TiXmlElement* element);
  // Each channel in order takes its level at c, c + 1, ...; a channel without a level keeps its index.
  void send_pixel(uint8_t red, uint8_t green, uint8_t blue, int32_t first_channel) const;

  bool operator==(const KTV_DMX_SubFixture&) const = default;

  std::string name;
  std::vector<KTV_DMX_FixtureChannel> channels;
};

class KTV_DMX_Fixture {
 public:
  KTV_DMX_Fixture() = default;
  ~KTV_DMX_Fixture() = default;

  void write_xml(TiXmlNode* parent) const;
  // Replaces texts and cells by the element's; numbers missing there stay as they were.
  void read_xml(const TiXmlElement* element);
  // The fixture alone in a new document, written through a temporary file; false when it could not
  // be written.
  bool save_file(const std::string& path) const;
  // False, the fixture unchanged, for a missing or malformed file or one without the fixture root.
  bool load_file(const std::string& path);
  // One pixel of 3 bytes (red, green, blue) per cell from the start channel index; cells past the
  // last pixel get nothing.
  void map_rgb_pixels(const uint8_t* pixels, size_t bytes, int32_t start) const;
  // The same for pixels of 4 bytes, alpha dropped.
  void map_rgba_pixels(const uint8_t* pixels, size_t bytes, int32_t start) const;
  // The channels the cells occupy together.
  int64_t channel_count() const;

  bool operator==(const KTV_DMX_Fixture&) const = default;

  std::string manufacturer;
  int32_t id_code = 0;
  std::string homepage;
  std::string short_name;
  std::string name;
  int32_t weight = 0;
  int32_t power = 0;
  std::string comment;
  int32_t matrix_columns = 0;  // "Matrix_XSiyze"
  int32_t matrix_rows = 0;     // "Matrix_YSiyze"
  int32_t dmx_start = 0;       // "Matrix_DMX_Start"
  std::vector<KTV_DMX_SubFixture> cells;
};

// The channels of a fixture that lie past the last channel of one universe, for a start index:
// 0 when the fixture fits.
int64_t dmx_fixture_channels_past_universe(const KTV_DMX_Fixture& fixture, int32_t start);
