/*
 * Turns SVG text into shapes made only of cubic curves in output coordinates. svg_read_text parses
 * the XML within size limits and hands the root to a reader, which walks the elements recursively,
 * multiplies their transforms and lets one method per shape kind build paths through move_to,
 * line_to, arc_to and the like. Those methods work in user units on a shared current point, and
 * each point is transformed as it is stored. A limit that is passed rejects the whole drawing,
 * while malformed path data ends just that path.
 */
#include "mapping/ktv_svg_reader.h"

#include <tinyxml.h>

#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

static constexpr ktv_logger logger{"SVG reader"};

namespace {

// A 2D affine transform a c e / b d f, as SVG writes matrix(a b c d e f).
struct t_affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // The argument acts on a point first: a translation by 10 followed by then(scale by 2) takes x =
  // 3 to 6 and then to 16.
  t_affine then(const t_affine& m) const {  // this, then m applied inside it: this * m
    return {a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
            b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
  }
  t_svg_point apply(double x, double y) const {
    return {static_cast<float>(a * x + c * y + e), static_cast<float>(b * x + d * y + f)};
  }
};

// Rejects the whole drawing. It derives from runtime_error, so the handler in read_path, which
// catches invalid_argument, lets it through to svg_read_text.
struct limit_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Numbers and flags of attribute text.
class scanner {
 public:
  // A null text, as of a missing attribute, reads as empty.
  explicit scanner(const char* text) : p_(text ? text : "") {}
  void skip_separators() {
    while (*p_ && (std::isspace(static_cast<unsigned char>(*p_)) || *p_ == ',')) ++p_;
  }
  bool at_end() {
    skip_separators();
    return *p_ == 0;
  }
  bool at_number() {
    skip_separators();
    return *p_ == '-' || *p_ == '+' || *p_ == '.' || std::isdigit(static_cast<unsigned char>(*p_));
  }
  char peek() {
    skip_separators();
    return *p_;
  }
  char take() { return *p_ ? *p_++ : 0; }
  // A bounded finite number; false (nothing taken) when there is none.
  bool number(double& v) {
    // Testing the first character keeps strtod from taking words such as nan as numbers. As strtod
    // stops where a number ends, no separator is needed: 10-5 gives 10 and then -5.
    if (!at_number()) return false;
    char* end = nullptr;
    v = std::strtod(p_, &end);
    if (end == p_) return false;
    if (!std::isfinite(v) || std::fabs(v) > KTV_SVG_MAX_COORDINATE)
      throw limit_error("a number beyond " + std::to_string(static_cast<long long>(KTV_SVG_MAX_COORDINATE)));
    p_ = end;
    return true;
  }
  // An arc flag: one digit 0 or 1, also without a separator after it.
  bool flag(bool& v) {
    // In 0110 the flags are 0 and 1 and the number 10 follows; number() would have taken all four
    // digits at once.
    skip_separators();
    if (*p_ != '0' && *p_ != '1') return false;
    v = *p_++ == '1';
    return true;
  }
  const char* rest() const { return p_; }

 private:
  const char* p_;
};

class reader {
 public:
  explicit reader(t_svg_image& image) : image_(image) {}

  // Sets the picture size and the transform that fits the viewBox into it. A missing or
  // non-positive width or height is taken from the viewBox.
  void read_root(const TiXmlElement& root) {
    double w = length(root.Attribute("width")), h = length(root.Attribute("height"));
    t_affine base;
    if (const char* vb = root.Attribute("viewBox")) {
      scanner s(vb);
      double v[4];
      bool ok = true;
      for (double& x : v) ok = ok && s.number(x);
      if (ok && v[2] > 0 && v[3] > 0) {
        if (w <= 0) w = v[2];
        if (h <= 0) h = v[3];
        // The smaller ratio keeps the proportions and the rest is split evenly on both sides. For
        // a size of 200 x 100 and a viewBox of 0 0 50 50, k is 2 and the drawing moves right by
        // (200 - 100) / 2 = 50.
        const double k = std::min(w / v[2], h / v[3]);
        base = {k, 0, 0, k, (w - v[2] * k) / 2 - v[0] * k, (h - v[3] * k) / 2 - v[1] * k};
      }
    }
    image_.width = static_cast<float>(std::max(w, 0.0));
    image_.height = static_cast<float>(std::max(h, 0.0));
    read_children(root, base.then(transform_of(root)), 1);
  }

 private:
  // Converts to pixels at 96 to the inch, so 72pt and 25.4mm both give 96. Missing text or text
  // without a number gives 0, and a suffix not listed here leaves the number as it is.
  static double length(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return 0;
    if (!std::isfinite(v)) throw limit_error("a size that is no finite number");
    std::string unit(end);
    unit.erase(std::remove_if(unit.begin(), unit.end(), [](unsigned char c) { return std::isspace(c); }), unit.end());
    if (unit == "pt")
      v *= 96.0 / 72;
    else if (unit == "pc")
      v *= 16;
    else if (unit == "mm")
      v *= 96.0 / 25.4;
    else if (unit == "cm")
      v *= 96.0 / 2.54;
    else if (unit == "in")
      v *= 96;
    // Tested after the conversion, as the unit may carry a number past the limit.
    if (std::fabs(v) > KTV_SVG_MAX_COORDINATE) throw limit_error("a size beyond the limit");
    return v;
  }

  static double number_attribute(const TiXmlElement& e, const char* name) { return length(e.Attribute(name)); }

  // Multiplies the functions of the list from left to right, so the rightmost acts on a point
  // first. A function with an unknown name or too few arguments leaves the identity and changes
  // nothing.
  static t_affine transform_of(const TiXmlElement& e) {
    t_affine m;
    const char* text = e.Attribute("transform");
    if (!text) return m;
    const char* p = text;
    while (*p) {
      while (*p && !std::isalpha(static_cast<unsigned char>(*p))) ++p;
      const char* name = p;
      while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
      const std::string fn(name, p);
      while (*p && *p != '(') ++p;
      if (!*p) break;
      scanner s(++p);
      std::vector<double> args;
      double v = 0;
      while (args.size() < 6 && s.number(v)) args.push_back(v);
      // Goes on from where the numbers ended and skips whatever is left before the closing
      // bracket.
      p = s.rest();
      while (*p && *p != ')') ++p;
      if (*p) ++p;
      t_affine t;
      const size_t n = args.size();
      if (fn == "matrix" && n == 6) {
        t = {args[0], args[1], args[2], args[3], args[4], args[5]};
      } else if (fn == "translate" && n >= 1) {
        t.e = args[0];
        t.f = n >= 2 ? args[1] : 0;
      } else if (fn == "scale" && n >= 1) {
        t.a = args[0];
        t.d = n >= 2 ? args[1] : args[0];
      } else if (fn == "rotate" && n >= 1) {
        const double r = args[0] * M_PI / 180, cx = n >= 3 ? args[1] : 0, cy = n >= 3 ? args[2] : 0;
        const t_affine rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
        // Moves the centre to the origin, turns and moves back: rotate(90 10 0) takes (10, 5) to
        // (5, 0).
        t = t_affine{1, 0, 0, 1, cx, cy}.then(rot).then(t_affine{1, 0, 0, 1, -cx, -cy});
      } else if (fn == "skewX" && n >= 1) {
        t.c = std::tan(args[0] * M_PI / 180);
      } else if (fn == "skewY" && n >= 1) {
        t.b = std::tan(args[0] * M_PI / 180);
      }
      m = m.then(t);
    }
    return m;
  }

  void read_children(const TiXmlElement& parent, const t_affine& m, int depth) {
    if (depth > KTV_SVG_MAX_DEPTH)
      throw limit_error("elements nested deeper than " + std::to_string(KTV_SVG_MAX_DEPTH));
    for (const TiXmlElement* c = parent.FirstChildElement(); c; c = c->NextSiblingElement()) {
      // Counts over the whole drawing, not per parent. A hidden element counts itself, but its
      // contents are neither visited nor counted.
      if (++elements_ > KTV_SVG_MAX_ELEMENTS)
        throw limit_error("more than " + std::to_string(KTV_SVG_MAX_ELEMENTS) + " elements");
      std::string tag = c->ValueStr();
      // Drops a namespace prefix, so svg:rect is read as rect.
      if (const size_t colon = tag.find(':'); colon != std::string::npos) tag = tag.substr(colon + 1);
      static const char* const kHidden[] = {"defs", "symbol", "clipPath", "mask", "pattern", "marker"};
      // These hold definitions that are not drawn where they stand.
      if (std::find(std::begin(kHidden), std::end(kHidden), tag) != std::end(kHidden)) continue;
      const t_affine cm = m.then(transform_of(*c));
      if (tag == "g" || tag == "svg" || tag == "a" || tag == "switch") {
        read_children(*c, cm, depth + 1);
        continue;
      }
      // Both must be set before a shape method runs, because the path methods store into shape_
      // and transform with m_.
      shape_ = t_svg_shape();
      m_ = cm;
      if (tag == "path")
        read_path(c->Attribute("d"));
      else if (tag == "rect")
        read_rect(*c);
      else if (tag == "circle" || tag == "ellipse")
        read_ellipse(*c, tag == "circle");
      else if (tag == "line")
        read_line(*c);
      else if (tag == "polyline" || tag == "polygon")
        read_poly(*c, tag == "polygon");
      else
        continue;
      // Stores a last path that was left open; after close() there is nothing more to store.
      end_path();
      if (!shape_.paths.empty()) finish_shape();
    }
  }

  // ---- building paths (coordinates in user units, transformed when stored) ----

  void move_to(double x, double y) {
    // A new start ends the path before it, so one shape can hold several paths.
    end_path();
    path_.points.push_back(m_.apply(x, y));
    // The current point and the start of the path stay in user units, as relative commands and
    // closing lines are worked out before the transform.
    cx_ = sx_ = x;
    cy_ = sy_ = y;
  }
  void cubic_to(double x1, double y1, double x2, double y2, double x, double y) {
    // Drawing may go on after a Z without a new M; the path then starts at the current point. A
    // path thus holds one start point and three more per curve.
    if (path_.points.empty()) path_.points.push_back(m_.apply(cx_, cy_));
    path_.points.push_back(m_.apply(x1, y1));
    path_.points.push_back(m_.apply(x2, y2));
    path_.points.push_back(m_.apply(x, y));
    cx_ = x;
    cy_ = y;
  }
  void line_to(double x, double y) {
    // Control points at the thirds make the cubic a straight, evenly paced line: from (0, 0) to
    // (9, 0) they are (3, 0) and (6, 0).
    cubic_to(cx_ + (x - cx_) / 3, cy_ + (y - cy_) / 3, x - (x - cx_) / 3, y - (y - cy_) / 3, x, y);
  }
  void quad_to(double qx, double qy, double x, double y) {
    // The same curve raised to a cubic, each control point two thirds of the way from an end to
    // the quadratic one. From (0, 0) over (3, 6) to (6, 0) they are (2, 4) and (4, 4).
    cubic_to(cx_ + 2.0 / 3 * (qx - cx_), cy_ + 2.0 / 3 * (qy - cy_), x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y), x,
             y);
  }
  void close() {
    if (path_.points.empty()) return;
    // The closing edge is added only when the path does not already end exactly on its start.
    if (cx_ != sx_ || cy_ != sy_) line_to(sx_, sy_);
    path_.closed = true;
    end_path();
    cx_ = sx_;
    cy_ = sy_;
  }
  void end_path() {
    // Four points are one curve; a lone move without a line is dropped here.
    if (path_.points.size() >= 4) shape_.paths.push_back(std::move(path_));
    path_ = t_svg_path();
  }
  void finish_shape() {
    // Order is least x, least y, greatest x, greatest y. Control points count too, so the box
    // encloses the curves but may be larger than they are.
    float b[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : shape_.paths)
      for (const auto& q : p.points) {
        b[0] = std::min(b[0], q.x);
        b[1] = std::min(b[1], q.y);
        b[2] = std::max(b[2], q.x);
        b[3] = std::max(b[3], q.y);
      }
    std::copy(b, b + 4, shape_.bounds);
    image_.shapes.push_back(std::move(shape_));
  }

  // The SVG arc from the current point, as cubics of at most 90 degrees each.
  void arc_to(double rx, double ry, double angle, bool large, bool sweep, double x, double y) {
    const double x0 = cx_, y0 = cy_;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Equal end points leave the ellipse undetermined, so nothing is drawn.
    if ((x0 == x && y0 == y)) return;
    if (rx == 0 || ry == 0) {
      line_to(x, y);
      return;
    }
    const double phi = angle * M_PI / 180, cs = std::cos(phi), sn = std::sin(phi);
    const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
    // Half the chord, turned into the ellipse's own axes, where its equation has no mixed term.
    const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // The radii are too short to span the end points and are enlarged until they just do: radii of
    // 1 over a chord of 4 give lambda = 4 and become 2.
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After such scaling num should be 0 but may round to just below it; the maximum keeps sqrt
    // from giving NaN.
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses pass through both points; the flags choose between their centres.
    if (large == sweep) k = -k;
    const double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
    const double ccx = cs * cxp - sn * cyp + (x0 + x) / 2, ccy = sn * cxp + cs * cyp + (y0 + y) / 2;
    const auto vector_angle = [](double ux, double uy, double vx, double vy) {
      return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = vector_angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    // atan2 gives at most half a turn either way. The next two lines add or take a full turn to
    // match the sweep flag, so -90 degrees with sweep set becomes 270.
    double dt = vector_angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    if (!sweep && dt > 0) dt -= 2 * M_PI;
    if (sweep && dt < 0) dt += 2 * M_PI;
    // The small allowance keeps a quarter turn that rounds slightly above 90 degrees from being
    // cut in two; 200 degrees give 3 segments.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9)));
    // Handle length relative to the tangent, about 0.5523 for 90 degrees. With a negative step it
    // is negative too, so the handles point the right way in both directions.
    const double step = dt / segments, kappa = 4.0 / 3 * std::tan(step / 4);
    // Gives the point at angle t and the derivative there, both turned back and moved to user
    // units.
    const auto at = [&](double t, double& px, double& py, double& tx, double& ty) {
      const double ex = rx * std::cos(t), ey = ry * std::sin(t);
      px = cs * ex - sn * ey + ccx;
      py = sn * ex + cs * ey + ccy;
      const double dex = -rx * std::sin(t), dey = ry * std::cos(t);
      tx = cs * dex - sn * dey;
      ty = sn * dex + cs * dey;
    };
    double t = t1;
    double px, py, tx, ty;
    at(t, px, py, tx, ty);
    for (int i = 0; i < segments; ++i) {
      double qx, qy, ux, uy;
      at(t + step, qx, qy, ux, uy);
      // The last segment ends on the given point itself, not on a rounded one, so close() finds an
      // exact match and adds no tiny edge.
      if (i == segments - 1) {
        qx = x;
        qy = y;
      }
      cubic_to(px + kappa * tx, py + kappa * ty, qx - kappa * ux, qy - kappa * uy, qx, qy);
      t += step;
      px = qx;
      py = qy;
      tx = ux;
      ty = uy;
    }
  }

  void read_path(const char* d) {
    if (!d) return;
    scanner s(d);
    char command = 0;
    double lcx = 0, lcy = 0;  // last control point, for S and T
    char last = 0;
    size_t numbers = 0;
    const auto num = [&](double& v) {
      if (!s.number(v)) throw std::invalid_argument("number expected");
      if (++numbers > KTV_SVG_MAX_PATH_NUMBERS)
        throw limit_error("path data of more than " + std::to_string(KTV_SVG_MAX_PATH_NUMBERS) + " numbers");
    };
    try {
      while (!s.at_end()) {
        if (std::isalpha(static_cast<unsigned char>(s.peek()))) {
          // The command stays in force while numbers follow, so L 1 2 3 4 draws two lines.
          command = s.take();
        } else if (!command) {
          return;
        }
        const bool rel = std::islower(static_cast<unsigned char>(command));
        // Taken once per segment, so all points of a relative curve count from the segment's
        // start, not from each other.
        const double ox = rel ? cx_ : 0, oy = rel ? cy_ : 0;
        double v[7];
        switch (std::toupper(static_cast<unsigned char>(command))) {
          case 'M':
            num(v[0]);
            num(v[1]);
            move_to(ox + v[0], oy + v[1]);
            command = rel ? 'l' : 'L';  // further pairs are lines
            break;
          case 'L':
            num(v[0]);
            num(v[1]);
            line_to(ox + v[0], oy + v[1]);
            break;
          case 'H':
            num(v[0]);
            line_to(ox + v[0], cy_);
            break;
          case 'V':
            num(v[0]);
            line_to(cx_, oy + v[0]);
            break;
          case 'C':
            for (int i = 0; i < 6; ++i) num(v[i]);
            cubic_to(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
            lcx = ox + v[2];
            lcy = oy + v[3];
            break;
          case 'S': {
            for (int i = 0; i < 4; ++i) num(v[i]);
            // The handle is mirrored only after a curve of the same family, otherwise it lies on
            // the current point. At (10, 0) with the last control point (8, 3) the mirrored one is
            // (12, -3).
            const bool smooth = last == 'C' || last == 'S';
            const double x1 = smooth ? 2 * cx_ - lcx : cx_, y1 = smooth ? 2 * cy_ - lcy : cy_;
            cubic_to(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
            lcx = ox + v[0];
            lcy = oy + v[1];
            break;
          }
          case 'Q':
            for (int i = 0; i < 4; ++i) num(v[i]);
            quad_to(ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
            lcx = ox + v[0];
            lcy = oy + v[1];
            break;
          case 'T': {
            num(v[0]);
            num(v[1]);
            const bool smooth = last == 'Q' || last == 'T';
            const double qx = smooth ? 2 * cx_ - lcx : cx_, qy = smooth ? 2 * cy_ - lcy : cy_;
            quad_to(qx, qy, ox + v[0], oy + v[1]);
            // The derived point is kept, so that a chain of T commands goes on mirroring.
            lcx = qx;
            lcy = qy;
            break;
          }
          case 'A': {
            bool large = false, sweep = false;
            num(v[0]);
            num(v[1]);
            num(v[2]);
            if (!s.flag(large) || !s.flag(sweep)) throw std::invalid_argument("arc flag expected");
            num(v[3]);
            num(v[4]);
            arc_to(v[0], v[1], v[2], large, sweep, ox + v[3], oy + v[4]);
            break;
          }
          case 'Z':
            close();
            break;
          default:
            return;  // an unknown command ends the data, as a renderer stops drawing there
        }
        last = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        // Z reads no numbers; if it stayed in force, a number after it would never be consumed and
        // the loop would not end. With the command cleared, such a number ends the data.
        if (last == 'Z') command = 0;
      }
    } catch (const std::invalid_argument&) {
      // Malformed data: what came before the error is drawn.
      logger.debug_caught("path data");
    }
  }

  void read_rect(const TiXmlElement& e) {
    const double x = number_attribute(e, "x"), y = number_attribute(e, "y");
    const double w = number_attribute(e, "width"), h = number_attribute(e, "height");
    if (w <= 0 || h <= 0) return;
    double rx = number_attribute(e, "rx"), ry = number_attribute(e, "ry");
    if (rx < 0) rx = 0;
    if (ry < 0) ry = 0;
    // A radius that is not given takes the value of the other one.
    if (!e.Attribute("rx")) rx = ry;
    if (!e.Attribute("ry")) ry = rx;
    // Half a side is the most a corner can take: a width of 10 turns an rx of 8 into 5.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (rx == 0 || ry == 0) {
      move_to(x, y);
      line_to(x + w, y);
      line_to(x + w, y + h);
      line_to(x, y + h);
      close();
      return;
    }
    // Runs from the end of the top left corner along the top edge and round, each arc a quarter
    // turn, back to this very point.
    move_to(x + rx, y);
    line_to(x + w - rx, y);
    arc_to(rx, ry, 0, false, true, x + w, y + ry);
    line_to(x + w, y + h - ry);
    arc_to(rx, ry, 0, false, true, x + w - rx, y + h);
    line_to(x + rx, y + h);
    arc_to(rx, ry, 0, false, true, x, y + h - ry);
    line_to(x, y + ry);
    arc_to(rx, ry, 0, false, true, x + rx, y);
    close();
  }

  void read_ellipse(const TiXmlElement& e, bool circle) {
    const double cx = number_attribute(e, "cx"), cy = number_attribute(e, "cy");
    const double rx = circle ? number_attribute(e, "r") : number_attribute(e, "rx");
    const double ry = circle ? rx : number_attribute(e, "ry");
    if (rx <= 0 || ry <= 0) return;
    move_to(cx + rx, cy);
    // Four quarter arcs, each ending on an exact axis point; the last returns to the start.
    arc_to(rx, ry, 0, false, true, cx, cy + ry);
    arc_to(rx, ry, 0, false, true, cx - rx, cy);
    arc_to(rx, ry, 0, false, true, cx, cy - ry);
    arc_to(rx, ry, 0, false, true, cx + rx, cy);
    close();
  }

  void read_line(const TiXmlElement& e) {
    // The path stays open, and a coordinate that is missing counts as 0.
    move_to(number_attribute(e, "x1"), number_attribute(e, "y1"));
    line_to(number_attribute(e, "x2"), number_attribute(e, "y2"));
  }

  void read_poly(const TiXmlElement& e, bool closed) {
    scanner s(e.Attribute("points"));
    double x = 0, y = 0;
    size_t numbers = 0;
    bool first = true;
    // Only whole pairs count, so an odd number at the end is dropped; a missing point list gives
    // no path at all.
    while (s.number(x) && s.number(y)) {
      if ((numbers += 2) > KTV_SVG_MAX_PATH_NUMBERS)
        throw limit_error("a point list of more than " + std::to_string(KTV_SVG_MAX_PATH_NUMBERS) + " numbers");
      if (first) {
        move_to(x, y);
      } else {
        line_to(x, y);
      }
      first = false;
    }
    if (closed) close();
  }

  t_svg_image& image_;
  t_svg_shape shape_;
  t_svg_path path_;
  t_affine m_;
  double cx_ = 0, cy_ = 0, sx_ = 0, sy_ = 0;
  size_t elements_ = 0;
};

}  // namespace

bool svg_read_text(const std::string& text, t_svg_image& image, std::string& error) {
  // Emptied first, so that no failure below leaves the shapes of an earlier drawing.
  image = t_svg_image();
  // The program's XML text reader: size and nesting bounded before TinyXML (which recurses per
  // level) sees the text, and the text handed to it so that a UTF-8 sequence cut at the end cannot
  // take it past the text.
  TiXmlDocument doc;
  ktv::xml_read_options options;
  // One level more than the reader's own limit, because read_children starts counting below the
  // root.
  options.limits = {KTV_SVG_MAX_FILE_BYTES, KTV_SVG_MAX_DEPTH + 1, 4 * KTV_SVG_MAX_ELEMENTS + 1000000,
                    KTV_SVG_MAX_FILE_BYTES};
  if (const ktv::xml_read_result read = ktv::parse_xml_text(text, doc, options); !read.ok()) {
    error = "not an XML document: " + read.reason;
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  std::string tag = root->ValueStr();
  if (const size_t colon = tag.find(':'); colon != std::string::npos) tag = tag.substr(colon + 1);
  if (tag != "svg") {
    error = "the document is no SVG drawing";
    return false;
  }
  try {
    reader(image).read_root(*root);
  } catch (const limit_error& e) {
    // Shapes read before the limit was hit are thrown away: the caller gets the whole drawing or
    // none.
    image = t_svg_image();
    error = e.what();
    return false;
  }
  return true;
}

bool svg_read_file(const std::string& path, t_svg_image& image, std::string& error) {
  const std::optional<std::string> text = ktv::read_whole_file_bounded(path, KTV_SVG_MAX_FILE_BYTES, error);
  // When the file cannot be read, the image keeps its former contents; from here on svg_read_text
  // replaces them.
  if (!text) return false;
  return svg_read_text(*text, image, error);
}
