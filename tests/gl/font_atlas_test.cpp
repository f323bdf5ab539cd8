// The CPU side of the bitmap font: font file checks, atlas sizes, UTF-8 decoding.

#include "gl/ktv_font_atlas.h"

#include "core/ktv_file_io.h"

#include <gtest/gtest.h>

namespace {

// Exercises font loading with no GL context: one font file is read, baked into an alpha atlas at
// several pixel sizes, and then damaged in several ways to test the byte check. Baking and
// checking share the same bytes through one accessor, while the decoding test uses only its own
// table of strings. Nothing is changed between tests, so they can run in any order.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The static keeps the first read for the whole process. An unreadable file becomes an empty
// string, which the first test reports by naming the missing package.
const std::string& dejavu() {
  static const std::string bytes = ktv::read_whole_file(kDejaVu).value_or("");
  return bytes;
}

TEST(font_atlas, every_latin1_letter_fits_at_every_interface_size_and_scale) {
  ASSERT_FALSE(dejavu().empty()) << kDejaVu << " (package fonts-dejavu-core)";
  // 14 px at scale 1 up to 36 px at scale 4.
  for (int pixels : {14, 36, 72, 144}) {
    const t_font_atlas atlas = bake_font_atlas(dejavu(), pixels, 16384);
    EXPECT_TRUE(atlas.complete) << pixels;
    EXPECT_EQ(atlas.alpha.size(), size_t(atlas.width) * size_t(atlas.height));
    // Glyphs are indexed by code point, so the samples reach from ASCII to 0xFF, the end of
    // Latin-1.
    for (int c : {int('A'), int('g'), int('~'), 0xC4 /* Ä */, 0xDF /* ß */, 0xE9 /* é */, 0xFF /* ÿ */}) {
      const t_baked_glyph& g = atlas.glyphs[size_t(c)];
      EXPECT_GT(g.x1, g.x0) << "character " << int(c) << " at " << pixels << " px";
      EXPECT_GT(g.y1, g.y0) << "character " << int(c) << " at " << pixels << " px";
      EXPECT_LE(g.x1, atlas.width);
      EXPECT_LE(g.y1, atlas.height);
      EXPECT_GT(g.x_advance, 0);
    }
  }
}

TEST(font_atlas, a_size_the_largest_texture_cannot_hold_keeps_what_fits) {
  // At 200 px, a side of 1024 holds about five full-height rows, too few for all the characters.
  const t_font_atlas atlas = bake_font_atlas(dejavu(), 200, 1024);
  EXPECT_FALSE(atlas.complete);
  EXPECT_LE(atlas.width, 1024);
  EXPECT_LE(atlas.height, 1024);
  EXPECT_EQ(atlas.glyphs[0xFF].x1, 0) << "characters that found no room are empty";
}

TEST(font_atlas, files_that_would_be_read_past_their_end_are_refused) {
  std::string why;
  EXPECT_TRUE(font_bytes_usable(dejavu(), &why)) << why;

  struct case_t {
    const char* name;
    std::string bytes;
  };
  // Table lengths are big-endian, so byte 24 is the top byte: 0x7F makes the length at least
  // 0x7F000000, whatever the next three bytes hold.
  std::string bad_table = dejavu();
  // The first table record's length (bytes 12 + 12 .. 15) made huge.
  bad_table[24] = '\x7F';
  const std::vector<case_t> cases = {
      {"empty", ""},
      {"text", "this is not a font at all"},
      {"cut short", dejavu().substr(0, dejavu().size() / 2)},
      {"cut after the directory", dejavu().substr(0, 400)},
      {"a table beyond the end", bad_table},
      {"a collection pointing outside", std::string("ttcf\0\1\0\0\0\0\0\1\x7F\0\0\0", 16)},
  };
  for (const case_t& c : cases) {
    EXPECT_FALSE(font_bytes_usable(c.bytes, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(font_atlas, utf8_decodes_to_code_points_and_bad_bytes_become_replacements) {
  struct case_t {
    std::string text;
    std::vector<char32_t> expected;
  };
  // Each byte that cannot be part of a valid sequence yields its own U+FFFD, so the two bytes of a
  // cut-off euro sign give two replacements, not one.
  const std::vector<case_t> cases = {
      {"Ab 1", {'A', 'b', ' ', '1'}},
      {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},                // été
      {"\xE2\x82\xAC", {0x20AC}},                              // €
      {"\xF0\x9F\x8E\xB5", {0x1F3B5}},                         // a four-byte form
      {"\xE9t\xE9", {0xFFFD, 't', 0xFFFD}},                    // Latin-1 bytes are not UTF-8
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},                          // overlong "/"
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // a surrogate
      {"\xE2\x82", {0xFFFD, 0xFFFD}},                          // cut short
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
  };
  // One vector serves every case, so the decoder must replace its contents rather than append.
  std::vector<char32_t> out;
  for (const case_t& c : cases) {
    utf8_to_code_points(c.text, out);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

}  // namespace
