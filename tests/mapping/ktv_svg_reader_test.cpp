// The SVG reader of the 3D models: filled areas against rsvg-convert, path commands in both
// forms, the model's placement, and hostile files stopped at their limits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mapping/ktv_3D_models.h"
#include "mapping/ktv_svg_reader.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

namespace {

// The filled area of the closed paths (even-odd free: the fixtures have no overlaps), in px.
double filled_area(const t_svg_image& image) {
  // Each closed path adds its own positive area, so a hole drawn as a second path would be added,
  // not subtracted. An image without closed paths gives 0.
  double area = 0;
  for (const auto& s : image.shapes)
    for (const auto& p : s.paths) {
      if (!p.closed) continue;
      const auto points = keystone3D_flatten_path(p, 0.05f);
      double a = 0;
      for (size_t i = 0; i < points.size(); ++i) {
        const auto& u = points[i];
        // The modulo pairs the last point with the first, which supplies the closing edge. With no
        // points the loop body never runs, so there is no modulo by zero.
        const auto& v = points[(i + 1) % points.size()];
        // Shoelace sum: the cross products add up to twice the signed area. For the square (0,0),
        // (10,0), (10,10), (0,10) they are 0, 100, 100 and 0, and half of 200 is 100.
        a += u.first * v.second - v.first * u.second;
      }
      // The sign of the sum depends on the drawing direction, so it is dropped per path; otherwise
      // paths of opposite direction would cancel out.
      area += std::fabs(a) / 2;
    }
  return area;
}

std::string run(const std::string& command) {
  std::string out;
  // If the pipe can't be opened the result is an empty string, which the size parsing in the
  // caller then rejects.
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, f)) out += buffer;
    pclose(f);
  }
  return out;
}

t_svg_image read(const std::string& text) {
  t_svg_image image;
  std::string error;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and don't
  // compile in a function that returns one. After a failure the caller still gets the image as the
  // reader left it.
  EXPECT_TRUE(svg_read_text(text, image, error)) << error;
  return image;
}

// The root element is left open here, so each user has to append the closing svg tag.
const std::string kHead = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">)svg";

TEST(svg_reader, fills_agree_with_rsvg_convert) {
  if (std::system("command -v rsvg-convert >/dev/null && command -v convert >/dev/null") != 0)
    GTEST_SKIP() << "rsvg-convert or ImageMagick missing";
  const std::string folder = ktv::test::fresh_folder("svg_reader");
  const std::pair<const char*, std::string> fixtures[] = {
      {"rect in a translated, scaled group",
       kHead +
           R"svg(<g transform="translate(20 30) scale(1.5)"><rect x="10" y="10" width="60" height="40"/></g></svg>)svg"},
      {"relative path with arcs and quadratics",
       kHead + R"svg(<path d="m 20 100 q 40 -80 80 0 t 80 0 a 40 30 0 0 1 -80 60 h -80 z"/></svg>)svg"},
      {"circle, ellipse and rounded rect in nested rotated groups",
       kHead + R"svg(<g transform="rotate(30 100 100)"><g><circle cx="60" cy="60" r="30"/>)svg" +
           R"svg(<ellipse cx="140" cy="140" rx="40" ry="20"/></g><rect x="20" y="130" width="60" height="50" rx="12"/></g></svg>)svg"},
      {"polygon with viewBox in mm",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="50mm" viewBox="0 0 100 100">)svg"
       R"svg(<polygon points="10,10 90,20 70,90 20,70"/></svg>)svg"},
      {"absolute smooth cubics",
       kHead + R"svg(<path d="M 20 100 C 20 20 100 20 100 100 S 180 180 180 100 L 180 190 L 20 190 Z"/></svg>)svg"},
  };
  int n = 0;
  for (const auto& [name, text] : fixtures) {
    const std::string svg = folder + "/f" + std::to_string(n) + ".svg",
                      png = folder + "/f" + std::to_string(n) + ".png";
    ++n;
    ktv::test::write_file(svg, text);
    // The measurements below need the PNG, so a failed conversion ends the test here.
    ASSERT_EQ(std::system(("rsvg-convert -f png -o " + png + " " + svg).c_str()), 0) << name;
    const std::string size = run("convert " + png + " -format '%w %h' info:");
    // The mean alpha is the covered share of the picture from 0 to 1, with antialiased edge pixels
    // counted in part. The first fixture's rectangle becomes 90 by 60, so 5400 of 40000 pixels
    // give about 0.135.
    const double mean = std::atof(run("convert " + png + " -alpha extract -format '%[fx:mean]' info:").c_str());
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2) << name;
    const t_svg_image image = read(text);
    // One pixel of tolerance, since a PNG has whole pixels while 50 mm at 96 dpi is 188.98.
    EXPECT_NEAR(image.width, w, 1) << name;
    EXPECT_NEAR(image.height, h, 1) << name;
    const double theirs = mean * w * h, ours = filled_area(image);
    EXPECT_NEAR(ours, theirs, 0.02 * theirs) << name;
  }
}

TEST(svg_reader, relative_and_absolute_commands_draw_the_same) {
  const t_svg_image a =
      read(kHead + R"svg(<path d="M10 10 L50 10 H90 V50 C90 70 70 90 50 90 Q30 90 10 50 Z"/></svg>)svg");
  // Relative control points count from the start of their curve, not from the previous control
  // point: from (90,50), "c0 20-20 40-40 40" gives (90,70), (70,90) and (50,90). A minus sign also
  // separates two numbers.
  const t_svg_image b =
      read(kHead + R"svg(<path d="m10 10 l40 0 h40 v40 c0 20-20 40-40 40 q-20 0-40-40 z"/></svg>)svg");
  ASSERT_EQ(a.shapes.size(), 1u);
  ASSERT_EQ(b.shapes.size(), 1u);
  const auto& p = a.shapes[0].paths.at(0).points;
  const auto& q = b.shapes[0].paths.at(0).points;
  // The loop indexes both lists by the length of the first, so differing lengths must stop the
  // test.
  ASSERT_EQ(p.size(), q.size());
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_FLOAT_EQ(p[i].x, q[i].x) << i;
    EXPECT_FLOAT_EQ(p[i].y, q[i].y) << i;
  }
  EXPECT_TRUE(a.shapes[0].paths[0].closed);
}

TEST(svg_reader, the_model_stands_on_y_0_scaled_to_the_longest_edge) {
  // The capture has to exist before the file is loaded, or the warning checked below would be
  // missed.
  ktv::test::log_capture log;
  const std::string folder = ktv::test::fresh_folder("svg_model");
  ktv::test::write_file(folder + "/square.svg",
                        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)svg"
                        R"svg(<rect width="100" height="100"/><path d="M 0 0 L 10 10"/></svg>)svg");
  ktv_svg3D_object m;
  ASSERT_TRUE(m.load_file(folder + "/square.svg"));
  EXPECT_TRUE(log.contains("M006: SVG Path is not closed."));
  // The open line in the file only causes the warning; it must not add a polygon.
  ASSERT_EQ(m.polygons.size(), 1u);
  EXPECT_EQ(m.polygons[0].size(), 12u);  // two triangles
  // The 100 px edge becomes 4 units, a scale of 0.04: x is centred from -2 to 2, while y starts at
  // 0 and ends at 4.
  EXPECT_NEAR(m.bounds_min.x, -2, 1e-5);
  EXPECT_NEAR(m.bounds_max.x, 2, 1e-5);
  EXPECT_NEAR(m.bounds_min.y, 0, 1e-5);
  EXPECT_NEAR(m.bounds_max.y, 4, 1e-5);
  // The two triangles have six corners, but the two on their common diagonal are shared, which
  // leaves four.
  EXPECT_EQ(m.unique_vertices.size(), 4u);
}

// A drawing of huge coordinates is flattened in proportion to its size: its curves get as many
// corners as those of a drawing of ordinary size (the fuzz pass found a circle of radius 1,007,775
// taking ten seconds).
TEST(svg_reader, a_huge_drawing_is_flattened_in_proportion_to_its_size) {
  const std::string folder = ktv::test::fresh_folder("svg_huge");
  const auto corners = [&](const std::string& radius) {
    ktv::test::write_file(folder + "/c.svg",
                          R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)svg"
                          "<circle cx=\"50\" cy=\"50\" r=\"" +
                              radius + "\"/></svg>");
    ktv_svg3D_object m;
    EXPECT_TRUE(m.load_file(folder + "/c.svg")) << radius;
    // A model without polygons counts as 0, so the lower bound on the ordinary circle fails
    // instead of the index going out of range.
    return m.polygons.empty() ? size_t{0} : m.polygons[0].size();
  };
  const size_t ordinary = corners("40");
  EXPECT_GT(ordinary, 24u);
  // The radius is about 25,000 times larger, yet at most four times the entries are accepted.
  EXPECT_LE(corners("1007775"), 4 * ordinary);
}

TEST(svg_reader, hostile_files_stop_at_their_limits) {
  const std::string deep = [] {
    std::string s = kHead;
    for (int i = 0; i < 100000; ++i) s += "<g>";
    return s + "</svg>";
  }();
  std::string endless = kHead + "<path d=\"M0 0";
  // Each round adds two numbers, and further pairs after a moveto are read as lines. With the two
  // of "M0 0" the total exceeds the limit by at least three, whether the limit is odd or even.
  for (size_t i = 0; i < KTV_SVG_MAX_PATH_NUMBERS / 2 + 1; ++i) endless += " 1 1";
  endless += "\"/></svg>";
  const std::pair<const char*, std::string> rows[] = {
      {"deep nesting", deep},
      {"a huge number", kHead + R"svg(<path d="M0 0 L1e300 5 L3 3 Z"/></svg>)svg"},
      {"an infinite size", kHead + R"svg(<rect width="1e999" height="10"/></svg>)svg"},
      {"endless path data", endless},
      {"no SVG", "<html><body/></html>"},
      {"no XML", "\x01\x02 not xml at all"},
  };
  for (const auto& [name, text] : rows) {
    t_svg_image image;
    std::string error;
    EXPECT_FALSE(svg_read_text(text, image, error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    // A refused file must not hand over the shapes read before the failure.
    EXPECT_TRUE(image.shapes.empty()) << name;
  }
  // NaN, malformed data and unknown commands end a path's data; what came before stays.
  const t_svg_image cut = read(kHead + R"svg(<path d="M0 0 L10 0 L10 10 Z M 5 nan L 3"/></svg>)svg");
  ASSERT_EQ(cut.shapes.size(), 1u);
  EXPECT_EQ(cut.shapes[0].paths.size(), 1u);
}

}  // namespace
