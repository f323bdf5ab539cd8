/*
 * Checks font bytes, bakes them into an alpha atlas and decodes the text to be drawn with it. The
 * checks and the baking share font_offset, so both look at the same font of a collection.
 * font_bytes_usable must have accepted the bytes before bake_font_atlas gets them, because the
 * baking repeats only the check of the directory offset and stb_truetype does no bounds checks of
 * its own. Nothing here calls GL or keeps state between calls.
 */
#include "gl/ktv_font_atlas.h"

#include "core/ktv_values.h"

#include <algorithm>

// The one translation unit with stb_truetype's implementation; only this file parses font data. The
// functions are private to it (STBTT_STATIC), so they never clash with the copy in Debian's libstb.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace {

// Reads big-endian numbers without a range check: callers must have made sure that at + 1, or at +
// 3 for be32, lies inside the bytes.
uint32_t be16(std::string_view b, size_t at) { return (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]); }
uint32_t be32(std::string_view b, size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }

// 64-bit fields keep the sum of two 32-bit values from the file from wrapping round and passing
// the bounds check.
struct t_table {
  uint64_t offset = 0, length = 0;
  bool found = false;
};

bool fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// The offset of the font's table directory: 0 for a plain font, the first font of a collection.
bool font_offset(std::string_view b, size_t& offset, std::string* why) {
  if (b.size() < 12) return fail(why, "too short for a font");
  offset = 0;
  if (b.substr(0, 4) == "ttcf") {
    if (b.size() < 16) return fail(why, "a font collection cut short");
    offset = be32(b, 12);
  }
  if (uint64_t(offset) + 12 > b.size()) return fail(why, "a font directory outside the file");
  return true;
}

}  // namespace

bool font_bytes_usable(std::string_view b, std::string* why) {
  size_t base = 0;
  if (!font_offset(b, base, why)) return false;
  const uint32_t tables = be16(b, base + 4);
  // The directory is 12 bytes plus 16 per table, so 10 tables at offset 0 need 172 bytes.
  if (uint64_t(base) + 12 + uint64_t(tables) * 16 > b.size()) return fail(why, "a table directory cut short");
  t_table head, maxp, loca, glyf;
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t rec = base + 12 + size_t(i) * 16;
    t_table t{be32(b, rec + 8), be32(b, rec + 12), true};
    if (t.offset + t.length > b.size()) return fail(why, "a table outside the file");
    // If a tag occurs twice, the later record is the one checked below.
    const std::string_view tag = b.substr(rec, 4);
    if (tag == "head") head = t;
    if (tag == "maxp") maxp = t;
    if (tag == "loca") loca = t;
    if (tag == "glyf") glyf = t;
  }
  // These lengths cover the fields read below: the offset format at byte 50 of head and the glyph
  // count at byte 4 of maxp.
  if (!head.found || head.length < 54 || !maxp.found || maxp.length < 6) return fail(why, "no font header");
  if (glyf.found) {
    // TrueType outlines: every glyph location must lie inside the glyph table.
    const uint32_t glyphs = be16(b, size_t(maxp.offset) + 4);
    const bool long_offsets = be16(b, size_t(head.offset) + 50) != 0;
    const uint64_t entry = long_offsets ? 4 : 2;
    // There is one location more than there are glyphs, the last marking the end: 100 glyphs with
    // short offsets need 202 bytes.
    if (!loca.found || loca.length < (uint64_t(glyphs) + 1) * entry) return fail(why, "glyph locations cut short");
    for (uint32_t g = 0; g <= glyphs; ++g) {
      const size_t at = size_t(loca.offset + g * entry);
      // Short locations are stored halved, so a stored 300 means byte 600 of the glyph table.
      const uint64_t location = long_offsets ? be32(b, at) : uint64_t(be16(b, at)) * 2;
      if (location > glyf.length) return fail(why, "a glyph outside the glyph table");
    }
  }
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, reinterpret_cast<const unsigned char*>(b.data()), int(base))) {
    return fail(why, "not a font the renderer can read");
  }
  return true;
}

t_font_atlas bake_font_atlas(std::string_view font_bytes, int pixel_size, int max_side) {
  t_font_atlas atlas;
  atlas.pixel_size = pixel_size;
  size_t base = 0;
  // A size that is not positive or a bad directory gives an atlas without pixels, with complete
  // still false.
  if (pixel_size <= 0 || max_side <= 0 || !font_offset(font_bytes, base, nullptr)) return atlas;
  const auto* data = reinterpret_cast<const unsigned char*>(font_bytes.data());
  const int buffer_height = std::min(max_side, 4096);
  // 100 pixels ask for 1600 and get 2048; small sizes get 1024. The inner max keeps the upper
  // bound of the clamp from falling below the lower one, and the next line then applies a max_side
  // under 1024.
  int width = std::clamp(int(next_power_of_two(uint32_t(pixel_size) * 16)), 1024, std::max(max_side, 1024));
  width = std::min(width, max_side);
  std::array<stbtt_bakedchar, kFontGlyphCount> baked{};
  std::vector<uint8_t> pixels;
  int result = 0;
  for (;;) {
    pixels.assign(size_t(width) * size_t(buffer_height), 0);
    baked = {};
    result = stbtt_BakeFontBitmap(data, int(base), float(pixel_size), pixels.data(), width, buffer_height, 0,
                                  kFontGlyphCount, baked.data());
    // A positive result is the first unused row; zero or a negative one means that not every
    // character fitted. The width then doubles up to max_side, and each try starts with cleared
    // pixels and glyphs.
    if (result > 0 || width >= max_side) break;
    width = std::min(width * 2, max_side);
  }
  atlas.complete = result > 0;
  // Only the rows that were used go into the texture (a power of two, as old drivers want).
  int height = buffer_height;
  // A result of 300 rows gives a height of 512. An incomplete atlas keeps the whole buffer height.
  if (atlas.complete) height = std::min(int(next_power_of_two(uint32_t(result))), buffer_height);
  atlas.width = width;
  atlas.height = height;
  // Rows lie one after another at the full width, so cutting the end drops only unused rows.
  pixels.resize(size_t(width) * size_t(height));
  atlas.alpha = std::move(pixels);
  for (int i = 0; i < kFontGlyphCount; ++i) {
    const stbtt_bakedchar& c = baked[size_t(i)];
    atlas.glyphs[size_t(i)] = {c.x0, c.y0, c.x1, c.y1, c.xoff, c.yoff, c.xadvance};
  }
  return atlas;
}

void utf8_to_code_points(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b0 = uint8_t(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // A length of 0 marks a byte that cannot start a sequence. min is the smallest value that
    // needs this length, which exposes overlong forms.
    int length = 0;
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, cp = b0 & 0x07, min = 0x10000;
    }
    // The length is tested before any continuation byte is read, so a sequence cut off at the end
    // never reads past the text.
    bool ok = length > 0 && i + size_t(length) <= n;
    for (int k = 1; ok && k < length; ++k) {
      const uint8_t bk = uint8_t(text[i + size_t(k)]);
      if ((bk & 0xC0) != 0x80) ok = false;
      // C3 A9 starts with 3, and (3 << 6) | 0x29 gives U+00E9.
      cp = (cp << 6) | (bk & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.push_back(cp);
      i += size_t(length);
    } else {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so a valid character right after a broken start survives; the
      // overlong C0 80 gives U+FFFD twice.
      ++i;
    }
  }
}
