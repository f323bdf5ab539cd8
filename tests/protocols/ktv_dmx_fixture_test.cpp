// DMX fixtures: pixels to channels on the DMX device's first output universe, the record written
// and read back (also through a file, checked with xmllint), and what reading keeps.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "protocols/dmx_test_support.h"
#include "protocols/ktv_dmx_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

// The name counts as well as the value type: with value type 5, "sum" yields a level below, while
// "rgbw" yields 0.
KTV_DMX_FixtureChannel channel(const char* name, int32_t value_type) {
  KTV_DMX_FixtureChannel c;
  c.name = name;
  c.value_type = value_type;
  return c;
}

KTV_DMX_SubFixture cell(std::vector<KTV_DMX_FixtureChannel> channels) {
  KTV_DMX_SubFixture s;
  s.channels = std::move(channels);
  return s;
}

class dmx_fixture : public dmx_test {};

TEST_F(dmx_fixture, pixels_set_the_cells_channels_from_the_start_channel) {
  ktv_iodmx device;
  // map_rgba_pixels takes no device, so its levels reach this one through the global pointer.
  g_iodmx = &device;
  KTV_DMX_Fixture f;
  f.cells = {cell({channel("rgb", 1), channel("rgb", 2), channel("rgb", 3)}),
             cell({channel("rgb", 1), channel("rgb", 2), channel("rgb", 3), channel("sum", 5)}),
             cell({channel("rgbw", 5), channel("x", 4), channel("rgbw", 4), channel("rgbw", 1)})};
  // Four bytes make a pixel and each cell takes one; the fourth byte, 9, appears in no expected
  // level.
  const std::vector<uint8_t> rgba{255, 0, 0, 9, 10, 20, 30, 9, 90, 90, 90, 9};
  f.map_rgba_pixels(rgba.data(), rgba.size(), 10);
  const t_dmx_levels& out = device.output_levels(0);
  // Cell by cell: 255, 0, 0 for the first; 10, 20, 30 and their mean 20 for the second; for the
  // grey third, 0 for "rgbw" 5 and "x" 4, then 90 for "rgbw" 4 and 1.
  const std::vector<int> expected{255, 0, 0, 10, 20, 30, 20, 0, 0, 90, 90};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[10 + i], expected[i]) << "channel index " << 10 + i;
  EXPECT_EQ(out[9], 0);

  // Two pixels for three cells fill the first two only; a fixture past the universe sets what fits,
  // without an error for every channel past it.
  ktv_iodmx second;
  g_iodmx = &second;
  log_capture log;
  // Eight bytes are two pixels, so the 3 + 4 channels of the first two cells take indexes 505 to
  // 511, and the mean lands on the last one.
  f.map_rgba_pixels(rgba.data(), 8, 505);
  EXPECT_EQ(second.output_levels(0)[505], 255);
  EXPECT_EQ(second.output_levels(0)[511], 20);
  EXPECT_TRUE(log.errors().empty());
  // This counts all 11 channels, whatever pixels came: from 505 four lie past index 511, from 501
  // the last one is exactly 511.
  EXPECT_EQ(dmx_fixture_channels_past_universe(f, 505), 505 + 11 - 512);
  EXPECT_EQ(dmx_fixture_channels_past_universe(f, 501), 0);
  // Both devices are locals, so the global pointer must not outlive them.
  g_iodmx = nullptr;
}

TEST_F(dmx_fixture, records_round_trip_and_reading_keeps_missing_numbers) {
  KTV_DMX_Fixture f;
  f.name = "Panel";
  f.manufacturer = "Maker";
  f.homepage = "example.org";
  f.short_name = "P";
  f.comment = "c";
  f.id_code = 7;
  f.weight = 3;
  f.power = 40;
  f.matrix_columns = 2;
  f.matrix_rows = 1;
  f.dmx_start = 10;
  KTV_DMX_FixtureChannel full = channel("rgbw", 4);
  // The numbers 1 to 7 down to the end value all differ, so two fields swapped in the file would
  // show.
  full.default_value = 1;
  full.highlight_value = 2;
  full.deflection_value = 3;
  full.is_16bit = true;
  full.low_byte = 4;
  full.fixture_type = 5;
  full.range_name = "r";
  full.start = 6;
  full.end = 7;
  full.use_for_auto_menus = true;
  full.centre = true;
  f.cells = {cell({channel("pre", 0), full}), cell({channel("rgb_sum", 5)})};
  f.cells[0].name = "first";

  const std::string path = fresh_folder("dmx-fixture") + "/panel.ktv_dmx_fixture";
  ASSERT_TRUE(f.save_file(path));
  EXPECT_EQ(command_output("xmllint --xpath 'name(/*)' '" + path + "'"), "KTV_DMX_Fixture\n");
  EXPECT_EQ(command_output("xmllint --xpath 'string(/*/@Matrix_XSiyze)' '" + path + "'"), "2\n");
  // XPath counts from 1, so this is the second channel of the first cell, the full one.
  EXPECT_EQ(
      command_output("xmllint --xpath 'string(/*/KTV_DMX_SubFixture[1]/KTV_DMX_FixtureChannel[2]/@HiliteValue)' '" +
                     path + "'"),
      "2\n");
  // With position 0, rfind looks only at the very start of the file.
  EXPECT_EQ(read_file(path).rfind("<?xml", 0), std::string::npos) << "no declaration";
  KTV_DMX_Fixture back;
  ASSERT_TRUE(back.load_file(path));
  EXPECT_EQ(back, f);

  // A record without "Power" keeps the power; a channel without "ValueType" sends nothing.
  TiXmlDocument d;
  d.Parse(
      "<KTV_DMX_Fixture Name=\"n\"><KTV_DMX_SubFixture><KTV_DMX_FixtureChannel Name=\"rgb\"/>"
      "</KTV_DMX_SubFixture></KTV_DMX_Fixture>");
  // Reading into the loaded record replaces its two cells with one and empties the absent
  // manufacturer.
  back.read_xml(d.RootElement());
  EXPECT_EQ(back.power, 40);
  EXPECT_EQ(back.manufacturer, "");
  ASSERT_EQ(back.cells.size(), 1u);
  EXPECT_EQ(back.cells[0].channels.at(0).value_type, 0);

  // Files that are no fixture leave it unchanged.
  const std::string other = fresh_folder("dmx-fixture-bad") + "/x.ktv_dmx_fixture";
  // An empty file, a foreign root and a cut-off tag.
  for (const char* text : {"", "<other/>", "<KTV_DMX_Fixture"}) {
    write_file(other, text);
    EXPECT_FALSE(back.load_file(other)) << text;
    EXPECT_EQ(back.power, 40);
  }
  EXPECT_FALSE(back.load_file(other + ".missing"));
  // No folder can be created under /proc, so saving fails even for root.
  EXPECT_FALSE(f.save_file("/proc/no/such/folder/f.ktv_dmx_fixture"));
}

}  // namespace
}  // namespace ktv::test
