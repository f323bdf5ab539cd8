#pragma once
// The CPU side of the GL bitmap font: checking a TrueType file before it is parsed, baking the
// characters 0-255 (Latin-1) of one pixel size into an alpha atlas, and decoding UTF-8 text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kFontGlyphCount = 256;

// One baked character: its box in the atlas and where it sits relative to the pen (pixels, y down).
struct t_baked_glyph {
  uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float x_offset = 0, y_offset = 0, x_advance = 0;
};

struct t_font_atlas {
  int pixel_size = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> alpha;  // width x height coverage bytes, row by row
  std::array<t_baked_glyph, kFontGlyphCount> glyphs{};
  bool complete = false;  // every character found room
};

// True when the bytes hold a TrueType font (or the first font of a collection) whose table directory,
// glyph locations and glyph data lie inside them; else false and the reason in why.
bool font_bytes_usable(std::string_view bytes, std::string* why = nullptr);

// Bakes the characters 0-255 at the pixel height. The atlas is as wide as the size needs (1024 and
// up, at most max_side) and as high as the rows that were used; when even max_side x max_side cannot
// hold every character, the ones that fit are kept and complete is false. The bytes must have passed
// font_bytes_usable.
t_font_atlas bake_font_atlas(std::string_view font_bytes, int pixel_size, int max_side);

// The code points of UTF-8 text. A byte that does not begin a valid sequence (also overlong forms,
// surrogates and values above U+10FFFF) gives U+FFFD and decoding goes on with the next byte.
void utf8_to_code_points(std::string_view text, std::vector<char32_t>& out);
