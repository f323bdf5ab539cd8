// End-to-end with the real program, driven with the pointer as an operator would: a clip dragged
// from the file browser across the show editor's tab bar switches to the Preload tab after a second
// of hovering (and the program lives); dropped on track 1 in the "Tracks" window it plays in the
// output window; selected in the "Layers" window, its Opacity dragged down darkens the output; in its
// Live Editor node the transport's pause holds the picture and play resumes it.

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_sanitizer.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

// The right column split in two: the file browser (with the Layers window behind it) above, the
// Tracks window (with the Output window behind it) below.
constexpr const char* kLayout =
    "[KtvDock][right_panels]\n"
    "Node=3090025379,0,1,0.5000,0,11,12\n"
    "Node=11,3090025379,-1,0.5000,0,0,0\n"
    "Window=11,1,File Browser##ktv_filebrowser\n"
    "Window=11,0,Layers\n"
    "Node=12,3090025379,-1,0.5000,1,0,0\n"
    "Window=12,1,Tracks\n"
    "Window=12,0,Output\n";

constexpr int kWidth = 1280, kHeight = 820;
// Where the controls lie in a main window of that size (pixels from its top left corner).
constexpr int kTabBarY = kHeight - 45;          // the editor's tab bar, above the status area
constexpr int kTabWidth = kWidth * 7 / 10 / 5;  // the editor's column (0.7 of the width), five tabs
constexpr int kLayersTabX = 1050, kTopTabsY = 34;
constexpr int kTracksTabX = 928, kLowerTabsY = 433;

// The buttons of the clip's node on the Live Editor's canvas: a square with a border of this colour
// and the button's grey inside, between these sides in pixels.
constexpr int kButtonBorder[3] = {105, 105, 114};
constexpr int kButtonGrey = 100, kButtonMinSide = 14, kButtonMaxSide = 30;
// The Layers window: the row of layer 1 (the list's bottom) and the Opacity slider's top end.
constexpr int kLayerRowX = 1218, kLayerRowY = 383;
constexpr int kOpacityX = 988, kOpacityY = 263;

int tab_x(int position) { return kTabWidth * position + kTabWidth / 2; }

// The mean of the three colours over a rectangle of the picture.
double brightness(const wxImage& im, int x0, int y0, int w, int h) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y0 + h && y < im.GetHeight(); ++y)
    for (int x = x0; x < x0 + w && x < im.GetWidth(); ++x, ++n)
      sum += (im.GetRed(x, y) + im.GetGreen(x, y) + im.GetBlue(x, y)) / 3.0;
  return n ? sum / n : -1;
}

bool grey_near(const wxImage& im, int x, int y, int level, int tolerance) {
  return std::abs(im.GetRed(x, y) - level) <= tolerance && std::abs(im.GetGreen(x, y) - level) <= tolerance &&
         std::abs(im.GetBlue(x, y) - level) <= tolerance;
}

// The active tab's button has the bar's own grey; the others are lighter.
bool tab_is_active(const wxImage& im, int position) { return grey_near(im, tab_x(position) - 60, kTabBarY, 38, 3); }

// The browser's selected rows, in the selection's dark red, counted in the upper right quarter.
int selected_row_pixels(const wxImage& im) {
  int n = 0;
  for (int y = 40; y < kHeight / 2; y += 2)
    for (int x = kWidth * 7 / 10; x < kWidth; x += 2)
      n += std::abs(im.GetRed(x, y) - 77) <= 3 && im.GetGreen(x, y) <= 3 && im.GetBlue(x, y) <= 3;
  return n;
}

class operator_run {
 public:
  explicit operator_run(program_runner& ktv) : ktv_(ktv) {}

  bool start() {
    if (!start_with_main_window(ktv_, window_)) return false;
    steps_ = std::make_unique<frame_steps>(window_);
    return steps_->ok();
  }
  wxImage shot(const std::string& name = {}) {
    return window_.grab(name.empty() ? std::string() : sandbox_root() + "/operator_" + name + ".png");
  }

  // Each step is seen by frames of the window before the next (the GUI reads the pointer and its
  // buttons once per frame).
  void click(int x, int y) { steps_->click_at(x, y); }
  void double_click(int x, int y) { steps_->double_click_at(x, y); }
  void move(int x, int y) { steps_->move(x, y); }
  // A click on a tab of the editor's bar; the pointer leaves the bar (a hovered button is lighter).
  void click_tab(int position) {
    click(tab_x(position), kTabBarY);
    move(tab_x(position), kTabBarY - 200);
  }
  // Presses at the first point (unless the button is held already) and moves through the others
  // with the button held.
  void press_and_move(const std::vector<std::pair<int, int>>& points, bool press = true) {
    move(points.front().first, points.front().second);
    if (press) steps_->press();
    for (size_t i = 1; i < points.size(); ++i) move(points[i].first, points[i].second);
  }
  void release() { steps_->release(); }

  // Waits until the check holds on a fresh grab of the main window.
  template <class Check>
  bool until(Check check, std::chrono::milliseconds timeout = 20s) {
    return wait_until(
        [&] {
          const wxImage im = shot();
          return im.IsOk() && check(im);
        },
        timeout);
  }

  // Waits until the finder gives one place on two grabs of the main window with frames shown
  // between them: the view stands still (the canvas eases to a new view over a number of frames,
  // however long each takes, so a place seen while it moves is gone a frame later).
  template <class Find>
  bool until_at_rest(Find find, int& x, int& y, std::chrono::milliseconds timeout = 20s) {
    int last_x = -1, last_y = -1;
    return wait_until(
        [&] {
          const wxImage im = shot();
          if (!im.IsOk() || !find(im, x, y)) {
            last_x = last_y = -1;
            return false;
          }
          if (x == last_x && y == last_y) return true;
          last_x = x;
          last_y = y;
          steps_->frames().wait_frames(2);
          return false;
        },
        timeout);
  }

  // A point on the browser's first file row: its thumbnail (the test picture's green bar), once the
  // browser has made it; false before.
  bool find_file_row(const wxImage& im, int& x, int& y) const {
    for (int py = 60; py < kHeight / 2; py += 2) {
      for (int px = kWidth * 7 / 10; px < kWidth; px += 2) {
        if (im.GetGreen(px, py) > 200 && im.GetRed(px, py) < 60 && im.GetBlue(px, py) < 60) {
          x = px;
          y = py + 4;
          return true;
        }
      }
    }
    return false;
  }

  // The middle of the play and pause button of the clip's node in the editor's column: the first
  // square button (from the top) with a lit glyph in it, while the clip plays. Where the canvas puts
  // the node depends on the windows above the canvas. False while no such button shows.
  bool find_node_play(const wxImage& im, int& x, int& y) const {
    const auto border = [&](int px, int py) {
      return std::abs(im.GetRed(px, py) - kButtonBorder[0]) <= 3 &&
             std::abs(im.GetGreen(px, py) - kButtonBorder[1]) <= 3 &&
             std::abs(im.GetBlue(px, py) - kButtonBorder[2]) <= 3;
    };
    // Column by column: the transport's play button is the node's leftmost button (the header's
    // minus, plus and panel switch stand at its right end).
    for (int px = 1; px < kWidth * 7 / 10 - kButtonMaxSide; ++px) {
      for (int py = kHeight / 4; py < kTabBarY - kButtonMaxSide; ++py) {
        // A top left corner: the border starts here and the button's grey lies inside.
        if (!border(px, py) || border(px - 1, py) || border(px, py - 1) ||
            !grey_near(im, px + 1, py + 1, kButtonGrey, 3))
          continue;
        int w = 1, h = 1;
        while (w <= kButtonMaxSide && border(px + w, py)) ++w;
        while (h <= kButtonMaxSide && border(px, py + h)) ++h;
        if (w < kButtonMinSide || w > kButtonMaxSide || std::abs(w - h) > 2) continue;
        bool lit = false;
        for (int gy = py + 1; gy < py + h - 1 && !lit; ++gy)
          for (int gx = px + 1; gx < px + w - 1 && !lit; ++gx) lit = brightness(im, gx, gy, 1, 1) > 230;
        if (!lit) continue;
        x = px + (w - 1) / 2;
        y = py + h / 2;
        return true;
      }
    }
    return false;
  }

  // The middle of the active track's tile in the Tracks window (its border in the active red).
  bool find_track_tile(const wxImage& im, int& x, int& y) const {
    int top = -1, bottom = -1, left = kWidth, right = -1;
    for (int py = kHeight / 2; py < kHeight; py += 2) {
      for (int px = kWidth * 7 / 10; px < kWidth; px += 2) {
        if (std::abs(im.GetRed(px, py) - 77) > 4 || im.GetGreen(px, py) > 4 || im.GetBlue(px, py) > 4) continue;
        if (top < 0) top = py;
        bottom = py;
        left = std::min(left, px);
        right = std::max(right, px);
      }
    }
    if (top < 0 || bottom - top < 40) return false;
    x = (left + right) / 2;
    y = (top + bottom) / 2;
    return true;
  }

 private:
  program_runner& ktv_;
  main_window window_;
  std::unique_ptr<frame_steps> steps_;
};

// The mean colour of the middle of the program's output window; -1 while it does not show.
double output_brightness(program_runner& ktv, const std::string& save = {}) {
  const unsigned long output = ktv.window_id("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!output || !window_geometry(output, x, y, w, h) || w < 8 || h < 8) return -1;
  const wxImage im = grab_screen(x + w / 4, y + h / 4, w / 2, h / 2, save);
  return im.IsOk() ? brightness(im, 0, 0, im.GetWidth(), im.GetHeight()) : -1;
}

// The middle of the output window as a small picture (for telling frames apart).
wxImage output_middle(program_runner& ktv) {
  const unsigned long output = ktv.window_id("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!output || !window_geometry(output, x, y, w, h)) return {};
  return grab_screen(x + w / 4, y + h / 4, w / 2, h / 2);
}

bool same_picture(const wxImage& a, const wxImage& b) {
  if (!a.IsOk() || !b.IsOk() || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  long differing = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      differing += std::abs(a.GetRed(x, y) - b.GetRed(x, y)) + std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) > 30;
  return differing < a.GetWidth() * a.GetHeight() / 200;
}

TEST(operator_panels_run, a_browser_clip_crosses_the_tabs_plays_on_track_1_fades_and_pauses_in_its_node) {
  ASSERT_TRUE(gui_available());
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("operator-panels");
  const std::string media = home + "/media";
  ASSERT_EQ(std::system(("mkdir -p '" + media + "'").c_str()), 0);
  // A moving test picture (every frame differs) long enough not to loop while it is watched.
  ASSERT_EQ(
      std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25 -t 60 -pix_fmt yuv420p '" +
                   media + "/moving.mp4'")
                      .c_str()),
      0);
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/><mainV7 "
             "rememberorspecify=\"1\" lastposX=\"0\" lastposY=\"0\" lastsizeX=\"" +
                 std::to_string(kWidth) + "\" lastsizeY=\"" + std::to_string(kHeight) +
                 "\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"1300\" posY=\"40\" sizeX=\"280\" "
                 "sizeY=\"160\"/></windows><filebrowser lastpath=\"" +
                 media + "\" detail_slider_value=\"2.5\"/></Configuration0></LumerantaConfiguration20>\n");
  for (const char* name : {"imgui_en_US_V7.ini", "imgui_En_US_V7.ini"})
    write_file(ktv.settings_folder() + "/config/" + name, kLayout);
  operator_run op(ktv);
  ASSERT_TRUE(op.start()) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();

  // The Tracks window comes in front of the Output window in the lower half of the column.
  int row_x = 0, row_y = 0, track_x = 0, track_y = 0;
  ASSERT_TRUE(op.until([&](const wxImage& im) { return op.find_file_row(im, row_x, row_y); }, 30s))
      << "no file row\n"
      << ktv.stderr_text();
  op.click(kTracksTabX, kLowerTabsY);
  ASSERT_TRUE(op.until([&](const wxImage& im) { return op.find_track_tile(im, track_x, track_y); })) << "no track tile";

  // The row carried across the editor's tab bar and held over "Preload": the tab switches (its
  // button takes the bar's darker grey) and the program lives. The row takes the selection's red
  // once the GUI sees it pressed and moved; the drag goes on from there.
  op.press_and_move({{row_x, row_y}, {row_x - 4, row_y + 4}});
  ASSERT_TRUE(op.until([&](const wxImage& im) { return selected_row_pixels(im) > 500; })) << "the row was not taken";
  op.press_and_move({{row_x - 40, row_y + 60}, {600, 600}, {300, kTabBarY - 40}, {tab_x(0), kTabBarY}}, false);
  EXPECT_TRUE(op.until([&](const wxImage& im) { return tab_is_active(im, 0); })) << "the Preload tab did not come up";
  ASSERT_TRUE(ktv.running()) << ktv.stderr_text();
  // Then dropped on track 1: the clip plays in the output window (it is not black and it moves).
  for (const auto& [x, y] : {std::pair{500, 600}, std::pair{track_x - 80, track_y}, std::pair{track_x, track_y}})
    op.move(x, y);
  op.release();
  ASSERT_TRUE(wait_until([&] { return output_brightness(ktv) > 40; }, 20s))
      << output_brightness(ktv, sandbox_root() + "/operator_output.png") << "\n"
      << ktv.stderr_text();
  const wxImage first = output_middle(ktv);
  EXPECT_TRUE(wait_until([&] { return !same_picture(first, output_middle(ktv)); }, 30s))
      << "the clip does not play (the pictures are kept in the sandbox)"
      << first.SaveFile(sandbox_root() + "/operator_first.png", wxBITMAP_TYPE_PNG)
      << output_brightness(ktv, sandbox_root() + "/operator_later.png");

  // The clip's node on the Live Editor tab: its transport's button pauses the clip (the output holds
  // one picture) and a second click plays it on (a later picture shows).
  op.click_tab(2);
  ASSERT_TRUE(op.until([&](const wxImage& im) { return tab_is_active(im, 2); })) << "no Live Editor tab";
  // The node may lie partly outside the canvas's view: a double click on its picture (strongly
  // coloured, the clip's bars) centres the view on it.
  int node_x = 0, node_y = 0;
  const auto find_picture = [&](const wxImage& im) {
    for (int py = kHeight / 4; py < kTabBarY - 20; py += 4)
      for (int px = 4; px < kWidth * 7 / 10 - 4; px += 4) {
        const int r = im.GetRed(px, py), g = im.GetGreen(px, py), b = im.GetBlue(px, py);
        if (std::max({r, g, b}) - std::min({r, g, b}) > 150) {
          node_x = px + 20;
          node_y = py + 20;
          return true;
        }
      }
    return false;
  };
  ASSERT_TRUE(op.until(find_picture)) << "no node on the canvas (the window is kept in the sandbox)"
                                      << op.shot("no_node").IsOk();
  op.double_click(node_x, node_y);
  const int before_x = node_x, before_y = node_y;
  ASSERT_TRUE(op.until([&](const wxImage& im) {
    return find_picture(im) && (node_x != before_x || node_y != before_y);
  })) << "the double click did not centre the view on the node"
      << op.shot("not_centred").IsOk();
  // The button shows the play triangle while the clip plays (its middle is lit) and the pause bars
  // while it is paused (a gap in the middle). Its place is taken once the view has come to rest on
  // the node.
  int play_x = 0, play_y = 0;
  ASSERT_TRUE(
      op.until_at_rest([&](const wxImage& im, int& x, int& y) { return op.find_node_play(im, x, y); }, play_x, play_y))
      << "no node on the canvas (the window is kept in the sandbox)" << op.shot("no_node").IsOk();
  const auto shows_play = [&](const wxImage& im) { return brightness(im, play_x - 1, play_y - 1, 3, 3) > 150; };
  ASSERT_TRUE(op.until(shows_play)) << "no play button on the node (the window is kept in the sandbox)"
                                    << op.shot("no_play").IsOk();
  op.click(play_x, play_y);
  ASSERT_TRUE(op.until([&](const wxImage& im) { return !shows_play(im); })) << "the button did not take the pause";
  // Held over the output window's next frames (a clip that plays on shows another picture in as
  // many frames); the first pictures after the click may still be those of the playing clip.
  wxImage held;
  frame_watch output_frames(ktv.window_id("^Palcora Output$"));
  ASSERT_TRUE(output_frames.ok());
  EXPECT_TRUE(wait_until(
      [&] {
        held = output_middle(ktv);
        return output_frames.wait_frames(30) && same_picture(held, output_middle(ktv));
      },
      60s))
      << "the pause did not hold the picture";
  op.click(play_x, play_y);
  ASSERT_TRUE(op.until(shows_play)) << "the button did not take the play";
  EXPECT_TRUE(wait_until([&] { return !same_picture(held, output_middle(ktv)); }, 30s)) << "play did not resume it";

  // The Layers window: the layer's row selected, its Opacity slider dragged from its top end to
  // the left darkens the output.
  const double lit = output_brightness(ktv);
  op.click(kLayersTabX, kTopTabsY);
  // The selected tab of a dock node is drawn in the GUI's blue.
  ASSERT_TRUE(op.until([&](const wxImage& im) {
    return im.GetBlue(kLayersTabX - 28, kTopTabsY) > im.GetRed(kLayersTabX - 28, kTopTabsY) + 40;
  })) << "no Layers window";
  op.click(kLayerRowX, kLayerRowY);
  op.press_and_move(
      {{kOpacityX, kOpacityY}, {kOpacityX - 20, kOpacityY}, {kOpacityX - 40, kOpacityY}, {kOpacityX - 60, kOpacityY}});
  op.release();
  EXPECT_TRUE(wait_until([&] { return output_brightness(ktv) >= 0 && output_brightness(ktv) < lit / 3; }, 30s))
      << lit << " -> " << output_brightness(ktv, sandbox_root() + "/operator_faded.png");
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
