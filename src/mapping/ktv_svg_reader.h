#pragma once
// A reader of the SVG subset that the 3D models use: every shape becomes paths of cubic Bezier
// segments in document pixels (96 DPI), each with a closed flag.
//
// Read: the elements path (every command of "d", absolute and relative; quadratics and arcs are
// turned into cubics), rect (with rounded corners), circle, ellipse, line, polyline and polygon;
// groups nested to any depth within the limit; the attribute "transform" (matrix, translate,
// scale, rotate, skewX, skewY) on every element; the root's width, height (px, pt, pc, mm, cm, in;
// a percentage or no unit counts as px) and viewBox.
// Ignored: styles and presentation attributes (fill, stroke, their rules and widths), text,
// images, use and symbol, defs, clipping, masks, gradients, patterns, CSS and units inside path
// data. Shapes in defs, symbol, clipPath, mask, pattern and marker are not drawn.
//
// Limits: the file size, the elements, the nesting depth, the numbers of a path's data, and the
// size of every number (huge, NaN or infinite values) are bounded; a file past a limit gives no
// drawing and a message naming the limit (code ME009).

#include <cstddef>
#include <string>
#include <vector>

struct t_svg_point {
  float x = 0, y = 0;
};

// A path: the first point, then three points (two controls and the end) per cubic segment.
struct t_svg_path {
  std::vector<t_svg_point> points;
  bool closed = false;
};

struct t_svg_shape {
  std::vector<t_svg_path> paths;
  float bounds[4] = {0, 0, 0, 0};  // min x, min y, max x, max y of the control points
};

struct t_svg_image {
  float width = 0, height = 0;  // the document size in px
  std::vector<t_svg_shape> shapes;
};

constexpr size_t KTV_SVG_MAX_FILE_BYTES = 32u << 20;
constexpr size_t KTV_SVG_MAX_ELEMENTS = 200000;
constexpr int KTV_SVG_MAX_DEPTH = 64;
constexpr size_t KTV_SVG_MAX_PATH_NUMBERS = 2000000;
constexpr double KTV_SVG_MAX_COORDINATE = 1e7;

// False with the reason in error when the file cannot be read, is no SVG or is past a limit.
bool svg_read_file(const std::string& path, t_svg_image& image, std::string& error);
bool svg_read_text(const std::string& text, t_svg_image& image, std::string& error);
