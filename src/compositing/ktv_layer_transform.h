#pragma once
// The texture matrix of a layer: it maps the output's texture coordinate (0..1 across the output
// quad) to the coordinate in the clip's texture, from the layer's sliders, its scale mode and pixel
// rectangle. Pure maths, so the track's blend pass and the layer preview share it.

#include <array>
#include <optional>
#include <string>

// Column-major, as GL takes it.
using t_layer_matrix = std::array<float, 16>;

inline constexpr int kScaleModeFill = 0;
inline constexpr int kScaleModeAspect = 1;
inline constexpr int kScaleModeOneToOne = 2;
inline constexpr int kScaleModePixelwise = 3;
// Scale modes from this index on are preset rectangles ("x, y, width, height / title").

struct t_pixel_rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const t_pixel_rect&) const = default;
};

struct t_layer_transform_input {
  double media_width = 0, media_height = 0;
  double output_width = 0, output_height = 0;
  double render_width = 0, render_height = 0;
  // A preload clip whose media is not opened yet works on a render size of at most 512 wide.
  bool unopened_preload = false;
  // Slider values, normalised 0..1.
  double scale = 0.2, scale_xy = 0.5, rotation = 0.5;
  // The translation as shown, -1..1.
  double translate_x = 0, translate_y = 0;
  // The media's render scale (1, 1 for all but rich text).
  double render_scale_x = 1, render_scale_y = 1;
  int scale_mode = kScaleModeFill;
  // The text of the selected scale-mode entry (only read for presets).
  std::string preset;
  t_pixel_rect pixels;
};

// The four numbers of a preset entry: the text up to its first "/", trailing blanks removed, split at
// ","; only when exactly four pieces are base-10 integers.
std::optional<t_pixel_rect> parse_layer_preset(const std::string& entry);

// The identity without media (a side of 0) or without a usable output or render size. Always finite:
// a pixel rectangle side of 0 counts as 1 pixel.
t_layer_matrix layer_transform_matrix(const t_layer_transform_input& in);

t_layer_matrix identity_layer_matrix();

// The size in output pixels that the whole clip picture spans under the matrix, along the picture's
// own width and height (rotation and shear included): what a picture needs to hold so that the
// output samples none of it magnified. Infinite for a matrix that folds the picture to a line.
std::array<double, 2> layer_shown_picture_size(const t_layer_matrix& m, double output_width, double output_height);
