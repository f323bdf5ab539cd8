// The Art-Net grabber's packing without GL: the output types, and patch files (sizes, formats,
// missing attributes, duplicates, gaps, offsets too large for any universe) with their messages,
// and entries that lie outside the picture at send time.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <deque>
#include <string>
#include <vector>

#include "mapping/ktv_keystone2grabber_artnet.h"
#include "protocols/ktv_dmx_fixture.h"
#include "protocols/ktv_iodmx.h"

namespace {

// The picture holds three pixels of four bytes; the fourth byte of each is 9 and turns up in no
// expected block, so the packing has to drop it. Type 0 gives three bytes a pixel, type 1 adds the
// white share as a fourth, and type 2 gives one byte equal to the integer mean: (255 + 255 + 254)
// / 3 = 254 and (200 + 100 + 0) / 3 = 100. Types 3 and -1 give an empty block.
TEST(artnet_grabber_packing, each_output_type_lays_out_its_bytes) {
  const std::vector<uint8_t> picture{255, 255, 254, 9, 1, 1, 2, 9, 200, 100, 0, 9};
  // The expected white bytes come from t_rgbw itself, so the type 1 row checks only where they
  // land; the white share test below pins actual values.
  const t_rgbw white_of_third(200, 100, 0);
  struct row {
    int32_t type;
    std::vector<uint8_t> block;
  } rows[] = {
      {0, {255, 255, 254, 1, 1, 2, 200, 100, 0}},
      {1,
       {255, 255, 254, static_cast<uint8_t>(t_rgbw(255, 255, 254).w), 1, 1, 2, static_cast<uint8_t>(t_rgbw(1, 1, 2).w),
        200, 100, 0, static_cast<uint8_t>(white_of_third.w)}},
      {2, {254, 1, 100}},
      {3, {}},
      {-1, {}},
  };
  for (const row& r : rows) EXPECT_EQ(artnet_pack_pixels(r.type, picture.data(), 3), r.block) << r.type;
}

// An offset of 512 is carried into the next universe, so {0, 512} becomes universe 1, offset 0,
// while 510 is still inside its own. Universe 256 must not wrap to 0, as it would in an 8-bit
// number.
TEST(artnet_grabber_packing, blocks_start_at_their_universe_and_offset_and_spill_past_255) {
  struct row {
    int32_t universe, offset;
    int64_t start_universe;
    int32_t start_offset;
  } rows[] = {{0, 0, 0, 0}, {0, 512, 1, 0}, {255, 510, 255, 510}, {256, 0, 256, 0}, {3, 10, 3, 10}};
  for (const row& r : rows) {
    const auto [u, o] = artnet_block_start(r.universe, r.offset);
    EXPECT_EQ(u, r.start_universe) << r.universe << "/" << r.offset;
    EXPECT_EQ(o, r.start_offset) << r.universe << "/" << r.offset;
  }
  // RGBW from offset 510 of universe 255: r, g of the first pixel at its channels 510, 511, then b, w
  // in universe 256, which stays apart from universe 0.
  const std::vector<uint8_t> picture{10, 20, 30, 0};
  // One RGBW pixel packs to four bytes; from offset 510 only two fit in the 512 channels of
  // universe 255.
  std::deque<t_dmx_output_block> blocks{{255, 510, artnet_pack_pixels(1, picture.data(), 1)}};
  const auto universes = dmx_layout_blocks(blocks);
  // The later at() calls throw for a universe that is absent, so the count is settled first.
  ASSERT_EQ(universes.size(), 2u);
  EXPECT_EQ(universes.at(255)[510], 10);
  EXPECT_EQ(universes.at(255)[511], 20);
  EXPECT_EQ(universes.at(256)[0], 30);
  EXPECT_EQ(universes.count(0), 0u);
}

// Saturated colours get less white than their mean: (200, 100, 100) has the integer mean 133 but a
// white share of 66, and pure red gets 0.
TEST(artnet_grabber_packing, white_share_is_the_mean_for_grey_and_less_for_colours) {
  struct row {
    uint32_t r, g, b, w;
  } rows[] = {{0, 0, 0, 0}, {90, 90, 90, 90}, {255, 255, 255, 255}, {255, 0, 0, 0}, {200, 100, 100, 66}};
  for (const row& x : rows) {
    const t_rgbw p(x.r, x.g, x.b);
    EXPECT_EQ(p.w, x.w) << x.r << "," << x.g << "," << x.b;
    EXPECT_LE(p.w, (x.r + x.g + x.b) / 3);
  }
}

// One patch file and what loading it must give. A row that expects a refusal can leave out the
// last three fields, because the loop stops before comparing them.
struct patch_case {
  const char* name;
  std::string section;  // attributes of Section
  std::string pixels;
  std::string error;  // empty: applied
  // Bytes in the packed block: the highest output offset plus the channels of one pixel, so the
  // gap row needs 10 + 3 = 13 and the RGBW row 20 + 4 = 24.
  int32_t output_size = 0;
  // Entries left after pixels with a missing attribute are skipped and those with the same X and Y
  // are merged into one.
  size_t entries = 0;
  std::vector<std::string> notices;
};

// Both offsets count bytes, not pixels: input steps by 4 for RGBA, output by 3 for RGB or 4 for
// RGBW.
std::string pixel(int x, int y, int in, int out) {
  return "<Pixel X=\"" + std::to_string(x) + "\" Y=\"" + std::to_string(y) + "\" InputOffset=\"" + std::to_string(in) +
         "\" OutputOffset=\"" + std::to_string(out) + "\"/>";
}

TEST(artnet_grabber_patch, files_are_applied_or_refused_with_their_message) {
  const std::string fits = "SizeX=\"8\" SizeY=\"4\" InFormat=\"RGBA\" OutFormat=\"RGB\"";
  std::string all;
  // The last pixel, (7, 3), has index 31, so it reads at 124 and writes at 93, which makes the
  // block 93 + 3 = 96 bytes.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) all += pixel(x, y, (x + y * 8) * 4, (x + y * 8) * 3);
  // A pixel without an attribute costs only itself and a notice, numbered from 1 in file order,
  // whereas a wrong size, format or offset refuses the whole patch. With both sizes absent the
  // height message wins, and the absent value reads as 0. The universe limit is 256 * 512 = 131072
  // bytes: an offset of 131070 lies below it, but its three channels end at 131073. At 2147483646
  // the same sum no longer fits in an int32_t, so the check has to survive that too.
  const patch_case cases[] = {
      {"whole grid", fits, all, "", 96, 32, {}},
      {"RGBW", "SizeX=\"8\" SizeY=\"4\" InFormat=\"RGBA\" OutFormat=\"RGBW\"", pixel(7, 3, 124, 20), "", 24, 1, {}},
      {"a gap", fits, pixel(0, 0, 0, 0) + pixel(1, 0, 4, 10), "", 13, 2, {}},
      {"duplicate key", fits, pixel(1, 1, 0, 0) + pixel(1, 1, 4, 30), "", 33, 1, {}},
      {"missing output offset",
       fits,
       pixel(0, 0, 0, 0) + pixel(1, 0, 4, 3) + "<Pixel X=\"2\" Y=\"0\" InputOffset=\"8\"/>",
       "",
       6,
       2,
       {"pixel 3missing OutputOffset value"}},
      {"missing x",
       fits,
       "<Pixel Y=\"0\" InputOffset=\"8\" OutputOffset=\"0\"/>" + pixel(0, 0, 0, 0),
       "",
       3,
       1,
       {"pixel 1missing x value"}},
      {"height", "SizeX=\"4\" SizeY=\"8\" InFormat=\"RGBA\" OutFormat=\"RGB\"", pixel(0, 0, 0, 0),
       "Pixel height must be 4 (the grabber's height) / the patch's height is 8"},
      {"width", "SizeX=\"5\" SizeY=\"4\" InFormat=\"RGBA\" OutFormat=\"RGB\"", pixel(0, 0, 0, 0),
       "Pixel width must be 8 (the grabber's width) / the patch's width is 5"},
      {"no sizes", "InFormat=\"RGBA\" OutFormat=\"RGB\"", "",
       "Pixel height must be 4 (the grabber's height) / the patch's height is 0"},
      {"input format", "SizeX=\"8\" SizeY=\"4\" InFormat=\"rgba\" OutFormat=\"RGB\"", "", "input format must be RGBA"},
      {"no input format", "SizeX=\"8\" SizeY=\"4\" OutFormat=\"RGB\"", "", "input format must be RGBA"},
      {"output format", "SizeX=\"8\" SizeY=\"4\" InFormat=\"RGBA\" OutFormat=\"BGR\"", "",
       "output format must be RGBW or RGB"},
      {
          "offset past 256 universes",
          fits,
          pixel(0, 0, 0, 0) + pixel(1, 0, 4, 256 * 512 - 2),
          "",
      },
      {"offset near the int limit", fits, pixel(0, 0, 0, 2147483646), ""},
      {"negative offset", fits, pixel(0, 0, 0, -3), ""},
  };
  for (const patch_case& c : cases) {
    const std::string text =
        "<Lumeranta_ARTNETPatch><Section " + c.section + ">" + c.pixels + "</Section></Lumeranta_ARTNETPatch>";
    TiXmlDocument d;
    d.Parse(text.c_str());
    ASSERT_TRUE(d.RootElement()) << c.name;
    t_artnet_patch patch;
    // No row expects 77, so finding it afterwards proves that a refused patch wrote nothing to the
    // size.
    patch.output_size = 77;
    std::vector<std::string> notices;
    const std::string error = artnet_build_patch(*d.RootElement(), 8, 4, patch, notices);
    // The row's name picks the comparison: "offset" without "missing" means that only part of the
    // message is matched. A new row with that word in its name falls under this rule too, and its
    // error field is then ignored.
    const bool oversized = std::string(c.name).find("offset") != std::string::npos &&
                           std::string(c.name).find("missing") == std::string::npos;
    if (oversized) {
      EXPECT_NE(error.find("OutputOffset must lie within"), std::string::npos) << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
    if (!error.empty()) {
      EXPECT_EQ(patch.output_size, 77) << c.name << ": a refused patch leaves the old one";
      continue;
    }
    EXPECT_EQ(patch.output_size, c.output_size) << c.name;
    EXPECT_EQ(patch.pixels.size(), c.entries) << c.name;
    EXPECT_EQ(notices, c.notices) << c.name;
  }
  TiXmlElement empty("Lumeranta_ARTNETPatch");
  t_artnet_patch patch;
  std::vector<std::string> notices;
  EXPECT_EQ(artnet_build_patch(empty, 8, 4, patch, notices), "no section found");
}

TEST(artnet_grabber_patch, layout_places_pixels_and_refuses_entries_outside) {
  t_artnet_patch patch;
  // Each entry gives the input offset, the output offset, and the bytes per pixel on either side.
  patch.pixels[0] = {0, 0, 4, 3};
  patch.pixels[1] = {4, 10, 4, 3};
  patch.output_size = 13;
  const std::vector<uint8_t> picture{10, 20, 30, 255, 40, 50, 60, 255};
  std::vector<uint8_t> block;
  ASSERT_TRUE(artnet_apply_patch(patch, picture.data(), picture.size(), block));
  // Bytes 3 to 9 belong to no entry and must come out as zero.
  EXPECT_EQ(block, (std::vector<uint8_t>{10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 40, 50, 60}));
  // An input offset of the whole picture's size lies outside it.
  patch.pixels[2] = {8, 0, 4, 3};
  EXPECT_FALSE(artnet_apply_patch(patch, picture.data(), picture.size(), block));
  // The bad entry goes first, so that the next refusal can only come from entry 3.
  patch.pixels.erase(2);
  // Offset 12 is the block's last byte, but three channels from there would end at 15, beyond the
  // 13 available.
  patch.pixels[3] = {0, 12, 4, 3};  // past the block
  EXPECT_FALSE(artnet_apply_patch(patch, picture.data(), picture.size(), block));
}

}  // namespace
