// End-to-end: the real program with a page of widgets over its main window (the test build
// ktv_widgetpage), driven with the pointer and the keyboard through xdotool on a display of the
// test's own. The page writes what it shows to a file, read back with xmllint.
//
// The widgets take the pointer position once per frame, so every step waits until the page reports
// the pointer where the step put it (and a drag step until its effect shows) before the next one.

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;
using ktv::test::wait_until;

namespace {

struct rect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int cx() const { return (x1 + x2) / 2; }
  int cy() const { return (y1 + y2) / 2; }
  int width() const { return x2 - x1; }
  int height() const { return y2 - y1; }
};

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

class widget_page_run : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    ASSERT_TRUE(display_.ok());
    ASSERT_TRUE(ktv_.start_with_window("^Palcora 7", 20s)) << ktv_.stderr_text();
    page_ = ktv_.data_folder() + "/widget_page/page.xml";
    ASSERT_TRUE(wait_until([&] { return screen("curve").width() > 0 && screen("zoom_in").width() > 0; }, 20s))
        << ktv_.stderr_text();
  }
  void TearDown() override {
    if (!terminated_) {
      EXPECT_TRUE(ktv_.running());
      ktv_.terminate(20s);
    }
    if (HasFailure()) std::fprintf(stderr, "The program's standard error stream:\n%s\n", ktv_.stderr_text().c_str());
  }

  // The string value of an XPath expression over the page file (fixed expressions of the tests, with
  // their literals in double quotes).
  std::string xpath(const std::string& expression) const {
    std::string out;
    if (FILE* pipe = ::popen(("xmllint --xpath 'string(" + expression + ")' " + page_ + " 2>/dev/null").c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
      ::pclose(pipe);
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return out;
  }
  double number(const std::string& expression) const {
    const std::string text = xpath(expression);
    return text.empty() ? NAN : std::stod(text);
  }
  rect screen(const std::string& name) const {
    const std::string e = "/WidgetPage/Screen[@name=\"" + name + "\"]/@";
    std::istringstream in(xpath("concat(" + e + "x1, \" \", " + e + "y1, \" \", " + e + "x2, \" \", " + e + "y2)"));
    rect r;
    in >> r.x1 >> r.y1 >> r.x2 >> r.y2;
    return r;
  }
  std::pair<double, double> pivot(int i) const {
    const std::string p = "/WidgetPage/Pivots/Pivot[" + std::to_string(i + 1) + "]/@";
    return {number(p + "transX"), number(p + "transY")};
  }
  bool pointer_at(int x, int y) const {
    return xpath("concat(/WidgetPage/Pointer/@x, \" \", /WidgetPage/Pointer/@y)") == at(x, y);
  }
  std::string active() const { return xpath("/WidgetPage/Pointer/@active"); }

  // Each step answers whether its effect was seen in time.
  ::testing::AssertionResult move_to(int x, int y) {
    run_xdotool("mousemove " + at(x, y));
    if (wait_until([&] { return pointer_at(x, y); }, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pointer not seen at " << at(x, y);
  }
  // A press, seen once the holder the page reports holds the pointer, or (where the press acts by
  // itself: a button's click, a menu opened on the release) once `acted` sees its effect.
  ::testing::AssertionResult press(int button, const std::string& holder, const std::function<bool()>& acted = {}) {
    run_xdotool("mousedown " + std::to_string(button));
    if (wait_until([&] { return active() == holder || (acted && acted()); }, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << holder << " not pressed; holder: " << active();
  }
  ::testing::AssertionResult release(int button) {
    run_xdotool("mouseup " + std::to_string(button));
    if (wait_until([&] { return active() == "none"; }, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still held by " << active();
  }
  // A drag step to (x, y), seen once done() holds.
  ::testing::AssertionResult drag_to(int x, int y, const std::function<bool()>& done) {
    if (auto moved = move_to(x, y); !moved) return moved;
    if (wait_until(done, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drag to " << at(x, y) << " not seen";
  }
  // The shown top-level windows of the display, and whether one has its corner at (x, y) (a popup).
  std::vector<unsigned long> shown_windows() const {
    std::istringstream ids(run_xdotool("search --onlyvisible --maxdepth 1 --class ."));
    std::vector<unsigned long> found;
    for (unsigned long id = 0; ids >> id;) found.push_back(id);
    return found;
  }
  bool window_at(int x, int y) const {
    for (unsigned long id : shown_windows()) {
      int wx = 0, wy = 0, w = 0, h = 0;
      if (ktv::test::window_geometry(id, wx, wy, w, h) && std::abs(wx - x) <= 3 && std::abs(wy - y) <= 3) return true;
    }
    return false;
  }

  // Opens the curve's context menu with a right click at (x, y); false when it does not show.
  ::testing::AssertionResult open_curve_menu(int x, int y) {
    if (auto moved = move_to(x, y); !moved) return moved;
    const auto menu_shown = [&] { return window_at(x, y); };
    if (auto pressed = press(3, "curve", menu_shown); !pressed) return pressed;
    run_xdotool("mouseup 3");  // the menu opens and runs its own loop
    if (wait_until(menu_shown, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no context menu";
  }

  bool terminated_ = false;                     // the case ended the program itself
  const ktv::test::private_x_display display_;  // the pointer, the keyboard and the screen are the test's
  program_runner ktv_{"ktv_widgetpage", ktv::test::fresh_folder("widget_page_run")};
  std::string page_;
};

TEST_F(widget_page_run, a_rubber_band_selects_two_pivots_and_a_drag_of_one_moves_both) {
  const rect p0 = screen("pivot0"), p1 = screen("pivot1"), p2 = screen("pivot2");
  const auto start0 = pivot(0), start1 = pivot(1), start2 = pivot(2);
  const double units_per_pixel = 17.0 / number("/WidgetPage/@canvas_width");

  // From below left of the first to above right of the second; the third lies right of the band.
  const int bx1 = p0.cx() - 25, by1 = p0.cy() + 25, bx2 = p1.cx() + 25, by2 = p1.cy() - 25;
  ASSERT_GT(p2.cx(), bx2);
  ASSERT_TRUE(move_to(bx1, by1));
  ASSERT_TRUE(press(1, "area"));
  ASSERT_TRUE(drag_to(bx2, by2, [&] {
    const rect band = screen("band");
    return std::abs(band.x2 - bx2) <= 1 && std::abs(band.y1 - by2) <= 1;
  }));
  ASSERT_TRUE(release(1));
  ASSERT_TRUE(wait_until([&] { return xpath("/WidgetPage/@selected") == "2"; }, 10s))
      << "selected " << xpath("/WidgetPage/@selected") << ", band " << screen("band").x1 << " " << screen("band").y1
      << " " << screen("band").x2 << " " << screen("band").y2 << " pivots " << p0.cx() << " " << p0.cy() << " "
      << p1.cx() << " " << p1.cy();

  ASSERT_TRUE(move_to(p1.cx(), p1.cy()));
  ASSERT_TRUE(press(1, "pivot1"));
  const int dx = 40, dy = 30;  // right and down on the screen
  ASSERT_TRUE(drag_to(p1.cx() + dx, p1.cy() + dy, [&] {
    const rect now = screen("pivot1");
    return std::abs(now.cx() - (p1.cx() + dx)) <= 1 && std::abs(now.cy() - (p1.cy() + dy)) <= 1;
  }));
  ASSERT_TRUE(release(1));

  // The saved page: both selected pivots moved by the same delta, the pointer's in canvas units
  // (y up), the third stayed.
  const auto end0 = pivot(0), end1 = pivot(1), end2 = pivot(2);
  EXPECT_NEAR(end0.first - start0.first, end1.first - start1.first, 1e-4);
  EXPECT_NEAR(end0.second - start0.second, end1.second - start1.second, 1e-4);
  EXPECT_NEAR(end1.first - start1.first, dx * units_per_pixel, 1.5 * units_per_pixel);
  EXPECT_NEAR(end1.second - start1.second, -dy * units_per_pixel, 1.5 * units_per_pixel);
  EXPECT_EQ(end2, start2);
}

TEST_F(widget_page_run, set_linear_from_the_curve_menu_saves_curve_type_3) {
  EXPECT_EQ(xpath("//Curve/SplineCurve/@Curvetype"), "2");
  const rect curve = screen("curve");
  // The upper left of the curve's square, away from the diagonal and its pivots.
  const int x = curve.x1 + curve.width() / 6, y = curve.y1 + curve.height() / 6;
  ASSERT_TRUE(open_curve_menu(x, y));
  const size_t with_menu = shown_windows().size();
  // The menu holds the keyboard: down to "Curve type", into its submenu, down to "Set linear".
  run_xdotool("key Down Down Down Down Down Right");
  ASSERT_TRUE(wait_until([&] { return shown_windows().size() > with_menu; }, 10s)) << "no submenu";
  run_xdotool("key Down Down Down Return");
  EXPECT_TRUE(wait_until([&] { return xpath("//Curve/SplineCurve/@Curvetype") == "3"; }, 10s))
      << "Curvetype " << xpath("//Curve/SplineCurve/@Curvetype");
}

// A termination request of the system (a logout, a service manager) while the menu runs its own
// loop: the menu closes first, and the program then ends the normal way, with no crash report.
TEST_F(widget_page_run, a_termination_request_while_a_context_menu_is_open_ends_the_program_normally) {
  const rect curve = screen("curve");
  ASSERT_TRUE(open_curve_menu(curve.x1 + curve.width() / 6, curve.y1 + curve.height() / 6));
  terminated_ = true;
  const auto code = ktv_.terminate(20s);
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 0);
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(ktv_.data_folder() + "/minidumps", ec) || ec) << "a crash report was written";
}

TEST_F(widget_page_run, the_navigators_plus_shows_the_marker_around_the_zoomed_view) {
  const rect nav = screen("navigator"), plus = screen("zoom_in");
  // Bluish pixels of the marker and their extent, inside the navigator below its button row.
  struct marker {
    int count = 0, x1 = 1 << 30, x2 = -1;
  };
  auto look = [&](const std::string& name) {
    const wxImage image = ktv::test::grab_screen(nav.x1, nav.y1, nav.width(), nav.height(),
                                                 ktv::test::sandbox_root() + "/" + name + ".png");
    marker m;
    if (!image.IsOk()) return m;
    for (int y = 20; y < image.GetHeight() - 2; ++y) {
      for (int x = 2; x < image.GetWidth() - 2; ++x) {
        if (image.GetBlue(x, y) > image.GetRed(x, y) + 15) {
          ++m.count;
          m.x1 = std::min(m.x1, x);
          m.x2 = std::max(m.x2, x);
        }
      }
    }
    return m;
  };
  const marker before = look("navigator_full");
  ASSERT_TRUE(move_to(plus.cx(), plus.cy()));
  const auto zoomed = [&] {
    const double zoom = number("/WidgetPage/Navigator/@zoom");
    return !std::isnan(zoom) && zoom != 1.0;
  };
  ASSERT_FALSE(zoomed());
  ASSERT_TRUE(press(1, "zoom_in", zoomed));
  ASSERT_TRUE(release(1));
  ASSERT_TRUE(wait_until([&] { return std::abs(number("/WidgetPage/Navigator/@zoom") - 1.25) < 1e-4; }, 10s))
      << "zoom " << xpath("/WidgetPage/Navigator/@zoom");
  run_xdotool("mousemove " + at(nav.x2 + 40, nav.y2 + 10));  // no hover over the navigator
  marker after;
  ASSERT_TRUE(wait_until([&] { return (after = look("navigator_zoomed")).count > 0; }, 10s));
  EXPECT_EQ(before.count, 0) << "the full view shows no marker";
  // The view (0.1, 0.1, 0.9, 0.9) of the navigator's width.
  EXPECT_NEAR(after.x1, nav.width() / 10, 3);
  EXPECT_NEAR(after.x2, nav.width() * 9 / 10, 3);
}

}  // namespace
