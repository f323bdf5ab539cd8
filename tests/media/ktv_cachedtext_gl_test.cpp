// Text media: the markup of the text bitmap (fonts by apostrophes, colour tags, outline), the measuring
// font, the pixels' alpha classes, the placement in the shared texture with clipping at every edge,
// the OSC and XML forms and the text dialog.

#include "media/ktv_cachedtext.h"

#include "ktv_media_cache_fixture.h"
#include "ktv_texture_readback.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <string>
#include <vector>

namespace {

constexpr int kW = 480, kH = 270;      // the render size without a running program
constexpr uint8_t kOutsideAlpha = 0;   // the shared texture's background (read once)
constexpr uint8_t kInsideAlpha = 100;  // the text bitmap's background (read at each render)

enum t_class { BACKGROUND, FOREGROUND, OUTLINE, OTHER };

t_class class_of(uint8_t r, uint8_t g, uint8_t b) {
  if (r == 255 && g == 255 && b == 255) return FOREGROUND;
  if (r == 192 && g == 192 && b == 192) return OUTLINE;
  if (r == 0 && g == 0 && b == 0) return BACKGROUND;
  return OTHER;
}

struct t_rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const t_rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& out, const t_rect& r) {
  return out << "(" << r.x << ", " << r.y << ", " << r.w << " x " << r.h << ")";
}

// The text bitmap as the media makes it: RGB, bottom row first.
struct t_bitmap {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  t_class at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * w + x) * 3;
    return class_of(rgb[i], rgb[i + 1], rgb[i + 2]);
  }
  int count(t_class c, int x0 = 0, int x1 = -1) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = x0; x < (x1 < 0 ? w : x1); ++x) n += at(x, y) == c;
    return n;
  }
  bool same_columns(const t_bitmap& o, int columns) const {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < columns; ++x)
        if (at(x, y) != o.at(x, y)) return false;
    return true;
  }
};

t_bitmap bitmap_of(const std::string& text) {
  wxMemoryDC dc;
  wxSize size;
  int count = 0;
  wxBitmap bitmap = ktv_cachedtext::render_text_bitmap(dc, text, size, count);
  dc.SelectObject(wxNullBitmap);
  t_bitmap out;
  if (!bitmap.IsOk()) return out;
  const wxImage image = bitmap.ConvertToImage().Mirror(false);
  out.w = image.GetWidth();
  out.h = image.GetHeight();
  EXPECT_EQ(count, out.w * out.h);
  out.rgb.assign(image.GetData(), image.GetData() + static_cast<size_t>(out.w) * out.h * 3);
  return out;
}

class text_media_test : public ktv::test::media_cache_gl_test {
 protected:
  void configure(ktv_configuration& config) override {
    config.set_string("/media/text/", "font_string", "DejaVu Sans 20");
    config.set_int("/media/text/", "text_bg_alpha", kOutsideAlpha);
  }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    ktv_cachedtext::set_text_entry(nullptr);
  }
  void TearDown() override {
    ktv_cachedtext::set_text_entry(nullptr);
    media_cache_gl_test::TearDown();
  }
  // Draws the media and reads the shared texture back (BGRA, row 0 first).
  std::vector<uint8_t> draw(ktv_cachedtext& media) {
    unsigned int texture = 0;
    media.loadFrameIntoTexture(texture, {}, 0);
    EXPECT_NE(texture, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return ktv::test::texture_bgra(texture, kW, kH);
  }
  // Where the text bitmap lies in the texture: the pixels whose alpha is not the texture's own.
  static t_rect bitmap_rect(const std::vector<uint8_t>& bgra) {
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (bgra[(static_cast<size_t>(y) * kW + x) * 4 + 3] != kOutsideAlpha) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
};

TEST_F(text_media_test, apostrophe_runs_and_single_words_choose_the_fonts) {
  // Pairs that draw alike: a run over two words against the one-word marks of the same font (two,
  // three or five apostrophes on each side; both texts measured in the same font).
  config().set_int("/media/text/", "text_Halignment", 0);
  const std::pair<std::string, std::string> alike[] = {
      {"''ab cd''", "''ab'' ''cd''"},                    // italic
      {"'''ab cd'''", "'''ab''' '''cd'''"},              // bold
      {"'''''ab cd'''''", "'''''ab''''' '''''cd'''''"},  // bold italic
  };
  for (const auto& [run, words] : alike) {
    const t_bitmap a = bitmap_of(run), b = bitmap_of(words);
    ASSERT_GT(a.w, 0) << run;
    EXPECT_TRUE(a.w == b.w && a.h == b.h && a.same_columns(b, a.w)) << run << " draws as " << words;
  }
  // The four fonts differ: the first word's ink differs between any two. A padding word of
  // apostrophes makes every count a multiple of 4 and 10 but not of 6: all are measured alike.
  const auto marks = [](int n) { return std::string(static_cast<size_t>(n), '\''); };
  const std::string marked[] = {"ab cd " + marks(20), marks(2) + "ab" + marks(2) + " cd " + marks(16),
                                marks(3) + "ab" + marks(3) + " cd " + marks(14),
                                marks(5) + "ab" + marks(5) + " cd " + marks(10)};
  std::vector<t_bitmap> drawn;
  for (const std::string& t : marked) drawn.push_back(bitmap_of(t));
  for (size_t i = 0; i < drawn.size(); ++i)
    for (size_t j = i + 1; j < drawn.size(); ++j) {
      ASSERT_EQ(drawn[i].w, drawn[j].w) << marked[i] << " / " << marked[j];
      EXPECT_FALSE(drawn[i].same_columns(drawn[j], drawn[i].w / 3)) << marked[i] << " / " << marked[j];
    }
}

TEST_F(text_media_test, the_whole_text_is_measured_in_the_font_its_apostrophe_count_chooses) {
  wxFont regular = ktv_cachedtext_default_font();
  wxFont bold = regular, italic = regular;
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  italic.SetStyle(wxFONTSTYLE_ITALIC);
  wxFont bold_italic = bold;
  bold_italic.SetStyle(wxFONTSTYLE_ITALIC);
  const std::pair<std::string, const wxFont*> cases[] = {
      {"plain words;two lines", &bold_italic},  // no apostrophes: 0 is a multiple of all
      {"''tall'' words", &bold},                // 4
      {"'''tall''' words", &italic},            // 6
      {"'''''tall''''' words", &bold_italic},   // 10
      {"'tall' words", &regular},               // 2
      {"", &bold_italic},                       // measured as one space
  };
  for (const auto& [text, font] : cases) {
    wxMemoryDC dc;
    wxCoord w = 0, h = 0;
    std::string measured = text.empty() ? " " : text;
    std::erase(measured, '\'');
    std::replace(measured.begin(), measured.end(), ';', '\n');
    dc.SetFont(*font);
    dc.GetMultiLineTextExtent(wxString::FromUTF8(measured), &w, &h);
    const t_bitmap b = bitmap_of(text);
    EXPECT_EQ(b.w, w) << text;
    EXPECT_EQ(b.h, static_cast<int>(h * 110 * 0.01)) << text;
  }
  EXPECT_EQ(bitmap_of("").count(FOREGROUND), 0) << "an empty text draws nothing";
}

TEST_F(text_media_test, colour_tags_colour_the_following_words_unless_outlined) {
  // A pure green outline: the edges of white letters on black never give that colour exactly.
  ktv_cachedtext_set_default_outline_colour(wxColour(0, 255, 0));
  const auto exact = [](const t_bitmap& b, uint8_t r, uint8_t g, uint8_t bl) {
    int n = 0;
    for (size_t i = 0; i + 2 < b.rgb.size(); i += 3) n += b.rgb[i] == r && b.rgb[i + 1] == g && b.rgb[i + 2] == bl;
    return n;
  };
  struct row {
    std::string text;
    bool outline;
    bool red, white, green;  // which colours are drawn
  };
  const row rows[] = {
      {"#ff0000red and more", false, true, false, false}, {"white #ff0000red", false, true, true, false},
      {"#ff0000red and more", true, false, true, true},  // the fill is the text colour
      {"#zz0000notacolour", false, false, true, false},   {"outlined", true, false, true, true},
  };
  for (const row& r : rows) {
    config().set_bool("/media/text/", "create_outline", r.outline);
    const t_bitmap b = bitmap_of(r.text);
    EXPECT_EQ(exact(b, 255, 0, 0) > 0, r.red) << r.text;
    EXPECT_EQ(exact(b, 255, 255, 255) > 0, r.white) << r.text;
    EXPECT_EQ(exact(b, 0, 255, 0) > 0, r.green) << r.text;
  }
  // The fast outline draws diagonal copies instead of a ring of points: another outline.
  config().set_bool("/media/text/", "create_outline", true);
  const t_bitmap ring = bitmap_of("O");
  config().set_bool("/media/text/", "create_outline_fast", true);
  const t_bitmap fast = bitmap_of("O");
  EXPECT_GT(exact(fast, 0, 255, 0), 0);
  EXPECT_NE(exact(fast, 0, 255, 0), exact(ring, 0, 255, 0));
}

TEST_F(text_media_test, the_texture_holds_the_text_at_its_anchored_place_cut_at_every_edge) {
  ktv_cachedtext media;
  ASSERT_TRUE(media.openVerifyInit("(ktv_text)"));
  EXPECT_EQ(media.width(), kW);
  EXPECT_EQ(media.frame_count(), 1u);
  EXPECT_FLOAT_EQ(media.frame_ms(), 10000.0f);
  draw(media);  // the shared texture is made with the background alpha of that moment
  config().set_int("/media/text/", "text_bg_alpha", kInsideAlpha);
  media.set_text_string("Hello;world");
  const int w = media.text_width(), h = media.text_height();
  ASSERT_GT(h, 30) << "two lines";
  struct row {
    int h_align, v_align, anchor_h, anchor_v;
    t_rect expected;
  };
  const row rows[] = {
      {0, 1, 0, 0, {0, 0, w, h}},
      {1, 1, 0, 0, {kW / 2 - w / 2, 0, w, h}},
      {2, 1, 0, 0, {kW - w, 0, w, h}},
      {0, 0, 0, 0, {0, kH - h, w, h}},  // the bitmap's last row meets the texture's
      {0, 2, 0, 0, {0, kH / 2 - h / 2, w, h}},
      {0, 1, 7, 9, {7, 9, w, h}},
      {0, 0, 5, 9, {5, kH - h - 9, w, h}},
      {0, 1, -10, -5, {0, 0, w - 10, h - 5}},      // cut on the left and at row 0
      {0, 1, 0, kH - 8, {0, kH - 8, w, 8}},        // cut at the last row
      {2, 1, 30, 0, {kW + 30 - w, 0, w - 30, h}},  // cut at the right edge
  };
  for (const row& r : rows) {
    config().set_int("/media/text/", "text_Halignment", r.h_align);
    config().set_int("/media/text/", "text_Valignment", r.v_align);
    config().set_int("/media/text/", "text_anchorH", r.anchor_h);
    config().set_int("/media/text/", "text_anchorV", r.anchor_v);
    media.set_text_string("Hello;world");  // a new list reads the placement
    ASSERT_TRUE(media.has_pixels());
    const std::vector<uint8_t> first = draw(media);
    EXPECT_FALSE(media.has_pixels()) << "the display list holds them now";
    EXPECT_EQ(bitmap_rect(first), r.expected) << r.h_align << r.v_align << " " << r.anchor_h << "," << r.anchor_v;
    EXPECT_EQ(draw(media), first) << "the list draws the same again";
  }
}

TEST_F(text_media_test, a_text_wider_than_the_texture_shows_the_columns_its_alignment_places_inside) {
  ktv_cachedtext media;
  ASSERT_TRUE(media.openVerifyInit("(ktv_text)"));
  draw(media);
  config().set_int("/media/text/", "text_bg_alpha", kInsideAlpha);
  const std::string text = "A wide line of words that runs well past both edges of the texture";
  // h_align, anchor_h -> the bitmap column at texture column 0, and the first texture column used.
  // First column -1: the bitmap's centre lies at the texture's; -2: its right end at the texture's.
  const struct {
    int h_align, anchor_h, first_column, texture_x;
  } rows[] = {
      {0, 0, 0, 0}, {1, 0, -1, 0}, {2, 0, -2, 0}, {0, 40, 0, 40},  // passes the right edge from x 40: cut there
  };
  for (const auto& r : rows) {
    config().set_int("/media/text/", "text_Halignment", r.h_align);
    config().set_int("/media/text/", "text_anchorH", r.anchor_h);
    const t_bitmap b = bitmap_of(text);  // the line's place in the bitmap follows the alignment too
    ASSERT_GT(b.w, kW + 40);
    media.set_text_string(text);
    const std::vector<uint8_t> bgra = draw(media);
    EXPECT_EQ(bitmap_rect(bgra), (t_rect{r.texture_x, 0, kW - r.texture_x, b.h})) << r.h_align;
    int mismatches = 0;
    for (int y = 0; y < b.h; ++y)
      for (int x = r.texture_x; x < kW; ++x) {
        const uint8_t* p = &bgra[(static_cast<size_t>(y) * kW + x) * 4];
        const t_class shown = class_of(p[2], p[1], p[0]);
        const int first = r.first_column == -1 ? b.w / 2 - kW / 2 : r.first_column == -2 ? b.w - kW : r.first_column;
        const t_class drawn = b.at(x - r.texture_x + first, y);
        mismatches += shown != drawn;
        if (shown == FOREGROUND) EXPECT_EQ(p[3], 255);
      }
    EXPECT_EQ(mismatches, 0) << r.h_align << " " << r.anchor_h;
  }
}

TEST_F(text_media_test, osc_xml_and_the_dialog_set_the_text) {
  ktv_cachedtext media;
  ASSERT_TRUE(media.openVerifyInit("(ktv_text)"));
  const std::pair<std::vector<std::string>, bool> osc[] = {
      {{"settext", "one\ntwo"}, true},
      {{"settext"}, false},
      {{"other", "x"}, false},
      {{}, false},
  };
  for (const auto& [arguments, handled] : osc) {
    EXPECT_EQ(media.set_text(arguments), handled);
    EXPECT_EQ(media.text(), "one;two") << "newlines become separators, refused lists change nothing";
  }
  EXPECT_EQ(media.get_display_name(), "one;two");
  TiXmlElement saved("media");
  media.save_settings_xml(&saved);
  ktv_cachedtext loaded;
  ASSERT_TRUE(loaded.openVerifyInit("elsewhere"));
  EXPECT_EQ(loaded.get_filename().rfind("(ktv_text)elsewhere", 0), 0u);
  loaded.load_settings_xml(&saved, false);
  EXPECT_EQ(loaded.text(), "one;two");
  EXPECT_TRUE(loaded.has_pixels());
  TiXmlElement empty("media");
  loaded.load_settings_xml(&empty, false);
  EXPECT_EQ(loaded.text(), "one;two") << "no MediaText keeps the text";

  std::string asked_with;
  ktv_cachedtext::set_text_entry([&](const std::string& caption, std::string& text) {
    asked_with = text;
    text = "first\nsecond";
    return caption == "New Subtitle";
  });
  media.edit(0, 0, 1);
  EXPECT_TRUE(asked_with.empty()) << "only pointer state 2 asks";
  media.edit(0, 0, 2);
  EXPECT_EQ(asked_with, "one\ntwo") << "the dialog shows the current text as lines";
  EXPECT_EQ(media.text(), "first;second");
  EXPECT_EQ(media.ask_text("Other"), "first;second") << "another caption only answers the text";
  ktv_cachedtext::set_text_entry([](const std::string&, std::string&) { return false; });
  EXPECT_EQ(media.ask_text("New Subtitle"), "(ktv_no_text)") << "Cancel";
}

}  // namespace
