// The layer's texture matrix: where output coordinates land in the clip's texture per scale mode, and
// that no setting gives a matrix that is not finite.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compositing/ktv_layer_transform.h"

namespace {

// Checks the layer's geometry as plain arithmetic, without a layer or GL. Each case fills an input
// with sized(), changes some fields through with(), and hands it to layer_transform_matrix(). The
// matrix runs from output coordinates to texture coordinates, so a larger picture means smaller
// steps in the texture. Results are checked by mapping a point, by looking for values that are not
// finite, or by turning the matrix back into a picture size. The last test covers the parser for
// preset entries.
struct point {
  double x, y;
};

// The matrix is stored by columns, so 12 and 13 hold the translation. The point counts as z = 0
// and w = 1, which is why the third column plays no part.
point map_point(const t_layer_matrix& m, point p) {
  return {m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]};
}

t_layer_transform_input sized(double mw, double mh, double w, double h) {
  t_layer_transform_input in;
  in.media_width = mw, in.media_height = mh;
  in.output_width = w, in.output_height = h;
  // Render and output size are the same here; the fields not set keep the struct's defaults.
  in.render_width = w, in.render_height = h;
  return in;
}

// The input with one change applied.
template <typename F>
t_layer_transform_input with(t_layer_transform_input in, F change) {
  // Works on a copy taken by value, so a case cannot change another one's input.
  change(in);
  return in;
}

TEST(layer_transform, output_coordinates_land_where_the_mode_says) {
  // Half the output's width, measured in widths of a square picture: 0.889. The output's left edge
  // then falls at 0.5 - 0.889 = -0.389, outside the texture, which is the empty bar beside the
  // picture.
  const double wide = 0.5 * 1920.0 / 1080.0;
  const struct {
    const char* what;
    t_layer_transform_input in;
    point from, to;  // output coordinate -> texture coordinate
  } cases[] = {
      {"fill defaults", sized(640, 480, 1920, 1080), {0.25, 0.75}, {0.25, 0.75}},
      {"fill defaults other sizes", sized(3000, 100, 800, 600), {0.9, 0.1}, {0.9, 0.1}},
      {"aspect wide output, left edge",
       with(sized(1080, 1080, 1920, 1080), [](auto& i) { i.scale_mode = 1; }),
       {0, 0},
       {0.5 - wide, 0}},
      {"aspect wide output, right edge",
       with(sized(1080, 1080, 1920, 1080), [](auto& i) { i.scale_mode = 1; }),
       {1, 1},
       {0.5 + wide, 1}},
      {"aspect tall output fits the width",
       with(sized(1920, 1080, 1080, 1080), [](auto& i) { i.scale_mode = 1; }),
       {1, 0},
       {1, 0.5 - wide}},
      {"1:1 centred", with(sized(960, 540, 1920, 1080), [](auto& i) { i.scale_mode = 2; }), {0.25, 0.75}, {0, 1}},
      {"pixelwise quarter",
       with(sized(1920, 1080, 1920, 1080),
            [](auto& i) {
              i.scale_mode = 3;
              // The rectangle's far edge is the texture's edge: 0.5 x 1920 / 960 = 1, and 0.25 x
              // 1080 / 540 = 0.5.
              i.pixels = {0, 0, 960, 540};
            }),
       {0.5, 0.25},
       {1, 0.5}},
      {"pixelwise offset",
       with(sized(1920, 1080, 1920, 1080),
            [](auto& i) {
              i.scale_mode = 3;
              // The offset is taken off first: (0.25 x 1920 - 480) / 960 = 0.
              i.pixels = {480, 270, 960, 540};
            }),
       {0.25, 0.25},
       {0, 0}},
      {"preset rectangle",
       with(sized(1920, 1080, 1920, 1080),
            [](auto& i) {
              i.scale_mode = 4;
              // The text takes the place of the pixel fields: (0.75 x 1920 - 960) / 960 = 0.5.
              i.preset = "960, 0, 960, 1080 / right half";
            }),
       {0.75, 0.5},
       {0.5, 0.5}},
      {"broken preset acts as 1:1",
       with(sized(960, 540, 1920, 1080),
            [](auto& i) {
              i.scale_mode = 5;
              i.preset = "0, 0, 960 / three numbers";
              // Set to show that a preset which cannot be read does not fall back to the pixel
              // fields. The result is that of 1:1, where 960 in 1920 gives 0.5 + (0.25 - 0.5) x 2
              // = 0.
              i.pixels = {0, 0, 100, 100};
            }),
       {0.25, 0.75},
       {0, 1}},
      {"translation moves the picture",
       with(sized(640, 480, 1920, 1080), [](auto& i) { i.translate_x = 0.5; }),
       {0, 0},
       {0.5, 0}},
      {"half turn", with(sized(640, 480, 1920, 1080), [](auto& i) { i.rotation = 1.0; }), {0.2, 0.1}, {0.8, 0.9}},
      {"double scale shows a larger picture",
       with(sized(640, 480, 1920, 1080), [](auto& i) { i.scale = 0.4; }),
       {1, 1},
       {0.75, 0.75}},
      {"unopened preload: 1920 wide computes as 480",
       with(sized(1920, 1080, 1920, 1080),
            [](auto& i) {
              i.unopened_preload = true;
              i.scale_mode = 3;
              // The rectangle keeps its 960 while the width of 1920 counts as 480, so the right
              // edge maps to 480 / 960 = 0.5 instead of 2.
              i.pixels = {0, 0, 960, 540};
            }),
       {1, 1},
       {0.5, 0.5}},
      {"unopened preload: 1000 wide computes as 500",
       with(sized(1000, 1000, 1000, 1000),
            [](auto& i) {
              i.unopened_preload = true;
              i.scale_mode = 3;
              // 1000 counts as 500, and 500 / 1000 = 0.5.
              i.pixels = {0, 0, 1000, 1000};
            }),
       {1, 1},
       {0.5, 0.5}},
      {"unopened preload: 512 wide stays",
       with(sized(512, 512, 512, 512),
            [](auto& i) {
              i.unopened_preload = true;
              i.scale_mode = 3;
              // 512 is not reduced, so it marks the largest of the three widths that stays as it
              // is.
              i.pixels = {0, 0, 512, 512};
            }),
       {1, 1},
       {1, 1}},
  };
  for (const auto& c : cases) {
    const point got = map_point(layer_transform_matrix(c.in), c.from);
    EXPECT_NEAR(got.x, c.to.x, 1e-5) << c.what;
    EXPECT_NEAR(got.y, c.to.y, 1e-5) << c.what;
  }
}

TEST(layer_transform, degenerate_settings_stay_finite) {
  // Comparisons with this value are false, so a test such as "size <= 0" would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    t_layer_transform_input in;
    // Sizes that cannot be used give the identity matrix. Zero scales and rectangles must give a
    // finite matrix that is not the identity.
    bool identity;
  } cases[] = {
      {"no media", sized(0, 0, 1920, 1080), true},
      {"no output size", sized(640, 480, 0, 0), true},
      {"media size not a number", sized(nan, 480, 1920, 1080), true},
      {"scale 0", with(sized(640, 480, 1920, 1080), [](auto& i) { i.scale = 0; }), false},
      {"scale ratio 0", with(sized(640, 480, 1920, 1080), [](auto& i) { i.scale_xy = 0; }), false},
      {"scale and ratio 0 in pixelwise",
       with(sized(640, 480, 1920, 1080),
            [](auto& i) {
              // Two zero scales and a rectangle of one pixel push the values up together, and the
              // product still has to fit a float.
              i.scale = 0;
              i.scale_xy = 0;
              i.scale_mode = 3;
              i.pixels = {0, 0, 1, 1};
            }),
       false},
      {"pixel rectangle of width and height 0",
       with(sized(640, 480, 1920, 1080),
            [](auto& i) {
              i.scale_mode = 3;
              i.pixels = {10, 10, 0, 0};
            }),
       false},
      {"preset of size 0",
       with(sized(640, 480, 1920, 1080),
            [](auto& i) {
              i.scale_mode = 4;
              i.preset = "0, 0, 0, 0 / empty";
            }),
       false},
  };
  for (const auto& c : cases) {
    const t_layer_matrix m = layer_transform_matrix(c.in);
    for (float e : m) EXPECT_TRUE(std::isfinite(e)) << c.what;
    EXPECT_EQ(m == identity_layer_matrix(), c.identity) << c.what;
  }
}

TEST(layer_transform, the_shown_picture_size_is_the_output_pixels_the_whole_picture_spans) {
  const struct {
    const char* what;
    t_layer_transform_input in;
    // Measured along the picture's own axes, so a quarter turn does not swap width and height, and
    // a translation changes nothing. A scale of 0.4 is twice the default, so 960 x 540 becomes
    // 1920 x 1080.
    double width, height;
  } cases[] = {
      {"fill into a smaller render", sized(1920, 1080, 960, 540), 960, 540},
      {"fill stretches to the render", sized(640, 480, 960, 540), 960, 540},
      {"aspect into a wider render", with(sized(1080, 1080, 1920, 1080), [](auto& i) { i.scale_mode = 1; }), 1080,
       1080},
      {"1:1", with(sized(960, 540, 1920, 1080), [](auto& i) { i.scale_mode = 2; }), 960, 540},
      {"zoomed in twice", with(sized(1920, 1080, 960, 540), [](auto& i) { i.scale = 0.4; }), 1920, 1080},
      {"zoomed out", with(sized(1920, 1080, 960, 540), [](auto& i) { i.scale = 0.1; }), 480, 270},
      {"stretched sideways", with(sized(1920, 1080, 960, 540), [](auto& i) { i.scale_xy = 1; }), 1920, 270},
      {"turned a quarter", with(sized(1920, 1080, 960, 540), [](auto& i) { i.rotation = 0.75; }), 960, 540},
      {"moved", with(sized(1920, 1080, 960, 540), [](auto& i) { i.translate_x = 0.3; }), 960, 540},
      {"pixelwise quarter",
       with(sized(1920, 1080, 960, 540),
            [](auto& i) {
              i.scale_mode = 3;
              i.pixels = {0, 0, 480, 270};
            }),
       480, 270},
  };
  for (const auto& c : cases) {
    const auto [w, h] = layer_shown_picture_size(layer_transform_matrix(c.in), c.in.output_width, c.in.output_height);
    EXPECT_NEAR(w, c.width, 1e-2) << c.what;
    EXPECT_NEAR(h, c.height, 1e-2) << c.what;
  }
  // An all-zero matrix sends the whole output to one texture point. The picture's size then has no
  // limit, and infinity is the expected answer.
  t_layer_matrix folded{};
  EXPECT_TRUE(std::isinf(layer_shown_picture_size(folded, 960, 540)[0]));
}

// An entry needs exactly four numbers, separated by commas; the label behind the slash does not
// count. Blanks before a number are fine, and a piece that is plain text is passed over, so "1, x,
// 2, 3, 4" still gives a rectangle. A number too large for an int leaves the entry without a
// result.
TEST(layer_transform, preset_entries) {
  const struct {
    std::string entry;
    std::optional<t_pixel_rect> expected;
  } cases[] = {
      {"0, 0, 1920, 1080 / FHD 1", t_pixel_rect{0, 0, 1920, 1080}},
      {"1920, 0, 1920, 1080 / FHD 2", t_pixel_rect{1920, 0, 1920, 1080}},
      {"-10,20,30,40", t_pixel_rect{-10, 20, 30, 40}},
      {"1, 2, 3 / three", std::nullopt},
      {"1, 2, 3, 4, 5 / five", std::nullopt},
      {"1, x, 2, 3, 4 / one piece is text", t_pixel_rect{1, 2, 3, 4}},
      {"1 , 2, 3, 4", std::nullopt},  // a blank after a number spoils it
      {"1, 2, 3, 99999999999 / too big", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_layer_preset(c.entry), c.expected) << c.entry;
}

}  // namespace
