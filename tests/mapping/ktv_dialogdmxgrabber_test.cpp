// The fixture dialog's rules without windows: the universe preview of a layout, the fixture it
// writes and the layout read back from a fixture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapping/ktv_dialogdmxgrabber.h"

namespace {

// Checks the layout functions behind the fixture dialog on plain values, with no window open. A
// layout is given as columns, rows, start, before, after and grab type; one function turns it into
// 512 preview cells, one writes it into a fixture and one works it back out of that fixture. The
// helper here joins the texts of a run of cells, a space after each, without a bounds check, so
// from + count must stay within the cells.
std::string texts(const std::vector<t_dmx_preview_cell>& cells, size_t from, size_t count) {
  std::string out;
  for (size_t i = from; i < from + count; ++i) out += cells[i].text + " ";
  return out;
}

TEST(dmx_grabber_dialog, the_preview_marks_the_fixture_channels_and_wraps_past_the_universe) {
  struct row {
    const char* name;
    t_dmx_grabber_layout layout;
    // Counted from 0, while unmarked cells show their channel number from 1. 10 x 10 RGB takes
    // indices 0 to 299, so index 300 reads 301. Start 500 with 10 + 3 + 7 channels puts r at 510
    // and g at 511, then b at 0 and the last trailing channel at 7.
    size_t from, count;
    std::string shown;
  } rows[] = {
      {"10 x 10 RGB", {10, 10, 0, 0, 0, DMX_GRAB_RGB}, 297, 5, "r g b 301 302 "},
      {"16 x 8 RGBW fills the universe", {16, 8, 0, 0, 0, DMX_GRAB_RGBW}, 508, 4, "r g b w "},
      {"19 x 9 RGB is too large", {19, 9, 0, 0, 0, DMX_GRAB_RGB}, 0, 3, "1 2 3 "},
      {"start 500 wraps", {1, 1, 500, 10, 7, DMX_GRAB_RGB}, 508, 4, "- - r g "},
      {"start 500 wraps into the first row", {1, 1, 500, 10, 7, DMX_GRAB_RGB}, 0, 9, "b - - - - - - > 9 "},
      {"before and after", {1, 1, 0, 3, 3, DMX_GRAB_RGB_SUM}, 0, 8, "< - - s - - > 8 "},
      {"no pixels", {0, 5, 0, 0, 0, DMX_GRAB_RGB}, 0, 2, "1 2 "},
  };
  for (const row& r : rows) {
    const auto cells = dmx_grabber_preview(r.layout);
    // Must hold before texts() indexes the cells, since the last rows read up to index 511.
    ASSERT_EQ(cells.size(), 512u);
    EXPECT_EQ(texts(cells, r.from, r.count), r.shown) << r.name;
  }
  const auto rgb = dmx_grabber_preview({10, 10, 0, 0, 0, DMX_GRAB_RGB});
  EXPECT_EQ(rgb[0].r, 128);
  EXPECT_EQ(rgb[300].r, 250);
  // 16 x 8 x 4 is exactly 512, which still fits; 19 x 9 x 3 is 513.
  EXPECT_TRUE(t_dmx_grabber_layout({16, 8, 0, 0, 0, DMX_GRAB_RGBW}).fits_universe());
  EXPECT_FALSE(t_dmx_grabber_layout({19, 9, 0, 0, 0, DMX_GRAB_RGB}).fits_universe());
}

TEST(dmx_grabber_dialog, writes_cells_and_reads_the_layout_back_keeping_descriptions) {
  KTV_DMX_Fixture f;
  f.manufacturer = "Maker";
  f.power = 30;
  dmx_grabber_write_fixture({4, 2, 10, 2, 1, DMX_GRAB_RGBW}, f);
  ASSERT_EQ(f.cells.size(), 8u);
  EXPECT_EQ(f.matrix_columns, 4);
  EXPECT_EQ(f.dmx_start, 10);
  EXPECT_EQ(f.manufacturer, "Maker");
  // Cell 5 lies inside the grid and still has its own two leading and one trailing channel, so the
  // padding belongs to each pixel and not to the grid as a whole.
  std::string names;
  for (const auto& c : f.cells[5].channels) names += c.name + std::to_string(c.value_type) + " ";
  EXPECT_EQ(names, "pre0 pre0 rgbw1 rgbw2 rgbw3 rgbw4 post0 ");

  for (const auto& [layout, name] :
       std::vector<std::pair<t_dmx_grabber_layout, const char*>>{{{4, 2, 10, 2, 1, DMX_GRAB_RGBW}, "RGBW"},
                                                                 {{3, 1, 0, 0, 0, DMX_GRAB_RGB}, "RGB"},
                                                                 {{1, 6, 7, 0, 4, DMX_GRAB_RGB_SUM}, "RGB Sum"}}) {
    // The same fixture is written again in each round, from 8 cells to 3 and then 6, so cells left
    // over from an earlier layout would spoil the one read back.
    dmx_grabber_write_fixture(layout, f);
    t_dmx_grabber_layout back;
    ASSERT_TRUE(dmx_grabber_read_fixture(f, back)) << name;
    EXPECT_EQ(back.columns, layout.columns) << name;
    EXPECT_EQ(back.start, layout.start) << name;
    EXPECT_EQ(back.before, layout.before) << name;
    EXPECT_EQ(back.after, layout.after) << name;
    EXPECT_EQ(back.grab_type, layout.grab_type) << name;
  }
  // No pixels: no cells, and reading such a fixture changes nothing.
  dmx_grabber_write_fixture({0, 3, 0, 0, 0, DMX_GRAB_RGB}, f);
  EXPECT_TRUE(f.cells.empty());
  t_dmx_grabber_layout kept{5, 5, 5, 5, 5, DMX_GRAB_RGBW};
  // The false result tells the caller that its own layout still stands.
  EXPECT_FALSE(dmx_grabber_read_fixture(f, kept));
  EXPECT_EQ(kept.columns, 5);
}

}  // namespace
