// End-to-end: the program with two sliders A and B and the Live Editor (ktv_routes_driver). A
// Shift-drag of A onto B makes a route and B follows A; a formula typed into the Wire window turns
// canonical, is saved in the page and drives B again after a restart; a loop A <-> B keeps the frames
// coming; "Create Clip" with a generated default clip shows a node on the Live Editor canvas.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "media/ktv_media_cache_fixture.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

// The words of the driver's last report line of that kind ("driver <kind> ...").
std::vector<std::string> last_report(const program_runner& p, const std::string& kind) {
  const std::string log = p.stderr_text();
  const std::string key = "driver " + kind + " ";
  const size_t at = log.rfind(key);
  if (at == std::string::npos) return {};
  const size_t end = log.find('\n', at);
  std::istringstream line(
      log.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size()));
  std::vector<std::string> words;
  for (std::string w; line >> w;) words.push_back(w);
  return words;
}

std::string tail(const program_runner& p) {
  const std::string log = p.stderr_text();
  return log.size() > 1500 ? log.substr(log.size() - 1500) : log;
}

struct driver_view {
  int canvas_x = 0, canvas_y = 0;
  std::array<float, 4> a{}, b{}, live{};
  bool read(const program_runner& p) {
    const auto c = last_report(p, "canvas"), sa = last_report(p, "slider A"), sb = last_report(p, "slider B"),
               l = last_report(p, "live");
    if (c.size() < 2 || sa.size() < 4 || sb.size() < 4 || l.size() < 4) return false;
    canvas_x = std::stoi(c[0]);
    canvas_y = std::stoi(c[1]);
    for (int i = 0; i < 4; ++i) {
      a[i] = std::stof(sa[i]);
      b[i] = std::stof(sb[i]);
      live[i] = std::stof(l[i]);
    }
    return a[2] > a[0] && live[2] > 0;
  }
  // A screen point on slider r at fraction f of its width.
  std::pair<int, int> at(const std::array<float, 4>& r, float f) const {
    return {canvas_x + static_cast<int>(r[0] + (r[2] - r[0]) * f), canvas_y + static_cast<int>((r[1] + r[3]) / 2)};
  }
};

struct driver_state {
  int frame = 0;
  double a = 0, b = 0;
  int routes = 0;
  int clips = 0;
  std::string expression;
};

driver_state state_of(const program_runner& p) {
  driver_state s;
  const auto w = last_report(p, "state");
  if (w.size() < 6) return s;
  s.frame = std::stoi(w[0]);
  s.a = std::stod(w[1]);
  s.b = std::stod(w[2]);
  s.routes = std::stoi(w[3]);
  s.clips = std::stoi(w[4]);
  for (size_t i = 5; i < w.size(); ++i) s.expression += (i > 5 ? " " : "") + w[i];
  return s;
}

// Each step is seen by a frame of the program before the next (the GUI reads the pointer once per
// frame).
void shift_drag(ktv::test::frame_steps& steps, std::pair<int, int> from, std::pair<int, int> to) {
  steps.move_on_screen(from.first, from.second);
  steps.holding("shift", [&] {
    steps.press();
    steps.move_on_screen(to.first, to.second);
    steps.release();
  });
}

void click(ktv::test::frame_steps& steps, std::pair<int, int> at, int button = 1) {
  steps.move_on_screen(at.first, at.second);
  steps.click(button);
}

// The main window, focused for the keys, and its steps.
std::unique_ptr<ktv::test::frame_steps> focused_steps(const program_runner& ktv, ktv::test::main_window& window) {
  EXPECT_TRUE(ktv::test::find_main_window(ktv, window));
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  auto steps = std::make_unique<ktv::test::frame_steps>(window);
  EXPECT_TRUE(steps->ok());
  steps->seen();
  return steps;
}

std::string page_function(const std::string& page) {
  const std::string command =
      "xmllint --xpath 'string(//Slider/InnerWidget/Route/@Function)' '" + page + "' 2>/dev/null";
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, f)) out += buffer;
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(routes_run, sliders_follow_through_routes_typed_formulas_survive_a_restart_and_create_clip_shows_a_node) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string folder = ktv::test::fresh_folder("routes_run_files");
  const std::string page = folder + "/page.xml", clip = folder + "/default.mp4";
  ASSERT_TRUE(ktv::test::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-pix_fmt", "yuv420p", clip}));
  setenv("KTV_ROUTES_PAGE", page.c_str(), 1);
  setenv("KTV_DEFAULT_CLIP", clip.c_str(), 1);
  const std::string home = ktv::test::fresh_folder("routes_run");
  driver_view view;

  {
    program_runner ktv("ktv_routes_driver", home);
    ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
    ASSERT_TRUE(ktv::test::wait_until([&] { return view.read(ktv); }, 30s)) << ktv.stderr_text();
    ktv::test::main_window window;
    const auto steps = focused_steps(ktv, window);

    shift_drag(*steps, view.at(view.a, 0.5f), view.at(view.b, 0.5f));
    ASSERT_TRUE(ktv::test::wait_until([&] { return state_of(ktv).routes == 1; }, 20s)) << "Shift-drag of A onto B\n"
                                                                                       << tail(ktv);
    click(*steps, view.at(view.a, 0.8f));
    EXPECT_TRUE(ktv::test::wait_until(
        [&] {
          const driver_state s = state_of(ktv);
          return s.a > 0.7 && std::abs(s.b - s.a) < 0.02;
        },
        20s))
        << "B follows A";

    ASSERT_TRUE(ktv::test::wait_until([&] { return last_report(ktv, "field").size() == 2; }, 20s)) << "the Wire window";
    const auto field = last_report(ktv, "field");
    click(*steps, {view.canvas_x + std::stoi(field[0]), view.canvas_y + std::stoi(field[1])});
    // Typed before the text, which becomes a comment: characters are queued for the GUI, so none
    // is lost however slowly the frames come.
    steps->type("0.5 + 0.25 * x //");
    ktv::test::grab_screen(view.canvas_x, view.canvas_y, 600, 600, ktv::test::sandbox_root() + "/routes_wire.png");
    EXPECT_TRUE(ktv::test::wait_until([&] { return state_of(ktv).expression == "0.500 + 0.250 * x"; }, 20s))
        << "canonical: " << state_of(ktv).expression;
    click(*steps, view.at(view.a, 0.4f));
    EXPECT_TRUE(
        ktv::test::wait_until([&] { return std::abs(state_of(ktv).b - (0.5 + 0.25 * state_of(ktv).a)) < 0.02; }, 20s));
    // The page is saved every half second.
    EXPECT_TRUE(ktv::test::wait_until([&] { return page_function(page) == "0.500 + 0.250 * x"; }, 20s));
    ASSERT_TRUE(ktv.terminate(30s).has_value());
  }
  EXPECT_EQ(page_function(page), "0.500 + 0.250 * x") << "xmllint finds the formula in the saved page";

  program_runner ktv("ktv_routes_driver", home);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return view.read(ktv) && state_of(ktv).routes == 1; }, 30s))
      << ktv.stderr_text();
  ktv::test::main_window window;
  const auto steps = focused_steps(ktv, window);
  EXPECT_EQ(state_of(ktv).expression, "0.500 + 0.250 * x");
  click(*steps, view.at(view.a, 0.8f));
  EXPECT_TRUE(ktv::test::wait_until(
      [&] {
        const driver_state s = state_of(ktv);
        return s.a > 0.7 && std::abs(s.b - (0.5 + 0.25 * s.a)) < 0.02;
      },
      20s))
      << "B follows again after the restart";

  shift_drag(*steps, view.at(view.b, 0.7f), view.at(view.a, 0.7f));
  ASSERT_TRUE(ktv::test::wait_until([&] { return state_of(ktv).routes == 2; }, 20s)) << "the loop B onto A";
  const int frame = state_of(ktv).frame;
  EXPECT_TRUE(ktv::test::wait_until([&] { return state_of(ktv).frame > frame + 5; }, 30s))
      << "the loop keeps the frames coming";
  EXPECT_TRUE(ktv.running());

  // "Create Clip" from the Live Editor's context menu, then a node on the canvas.
  const int mx = view.canvas_x + static_cast<int>(view.live[0] + view.live[2] * 0.3f);
  const int my = view.canvas_y + static_cast<int>(view.live[1] + view.live[3] * 0.3f);
  click(*steps, {mx, my}, 3);
  click(*steps, {mx + 30, my + 14});
  ASSERT_TRUE(ktv::test::wait_until([&] { return state_of(ktv).clips == 1; }, 20s)) << ktv.stderr_text();
  steps->move_on_screen(view.canvas_x + 20, view.canvas_y + 20);
  // The node: a framed window, at least 200 x 200 pixels at zoom 1, near the point where the menu
  // item was chosen, whose picture shows the default clip (strongly coloured bars). The picture is
  // read until it shows (the node is drawn in a frame after the clip was made).
  const auto node_colours = [&] {
    const wxImage shot =
        ktv::test::grab_screen(mx + 40, my + 40, 150, 150, ktv::test::sandbox_root() + "/live_node.png");
    int vivid = 0;
    for (int y = 0; shot.IsOk() && y < shot.GetHeight(); ++y)
      for (int x = 0; x < shot.GetWidth(); ++x) {
        const int r = shot.GetRed(x, y), g = shot.GetGreen(x, y), b = shot.GetBlue(x, y);
        if (std::max({r, g, b}) - std::min({r, g, b}) > 150) ++vivid;
      }
    return vivid;
  };
  EXPECT_TRUE(ktv::test::wait_until([&] { return node_colours() > 1500; }, 20s))
      << "the clip's node fills the grabbed square";
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  unsetenv("KTV_ROUTES_PAGE");
  unsetenv("KTV_DEFAULT_CLIP");
}

}  // namespace
