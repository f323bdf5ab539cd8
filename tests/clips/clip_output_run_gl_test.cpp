// End-to-end: the program plays a generated clip on track 1 and its output window shows it. The
// clip's frames differ left from right, top from bottom and from frame to frame, so a grab of the
// output window names the frame it shows and whether it is upright; a later grab shows a later
// frame. A second picture on layer 2 in the "Add" mode adds its colour to the clip's.

#include "media/ktv_media_cache_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

constexpr int kW = 320, kH = 180;  // clip, output window and render size
constexpr int kCell = 4;           // pictures are compared as averages of 4 x 4 pixels
constexpr int kCw = kW / kCell, kCh = kH / kCell;
constexpr int kAddedBlue = 96;  // the layer 2 picture's colour is (0, 0, 96)

// A picture reduced to kCw x kCh cells of RGB averages.
using t_cells = std::vector<float>;

template <class Pixel>
t_cells cells_of(Pixel pixel) {
  t_cells c(static_cast<size_t>(kCw) * kCh * 3, 0.f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) c[((y / kCell) * kCw + x / kCell) * 3 + k] += pixel(x, y, k) / float(kCell * kCell);
  return c;
}

// The grab, top row first; mirrored and turned on request.
t_cells cells_of_grab(const wxImage& im, bool mirror_x, bool mirror_y) {
  return cells_of([&](int x, int y, int k) {
    const int gx = mirror_x ? kW - 1 - x : x, gy = mirror_y ? kH - 1 - y : y;
    const unsigned char* p = im.GetData() + (static_cast<size_t>(gy) * kW + gx) * 3;
    return static_cast<float>(p[k]);
  });
}

float mean_difference(const t_cells& a, const t_cells& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return static_cast<float>(sum / a.size());
}

struct t_match {
  int frame = -1;
  float difference = std::numeric_limits<float>::max();
};

t_match best_match(const t_cells& grab, const std::vector<t_cells>& frames) {
  t_match m;
  for (size_t i = 0; i < frames.size(); ++i)
    if (const float d = mean_difference(grab, frames[i]); d < m.difference) m = {static_cast<int>(i), d};
  return m;
}

// The clip's frames as ffmpeg decodes them, top row first; with add_blue, as the "Add" mode with
// the layer 2 picture gives them.
std::vector<t_cells> reference_frames(const std::string& clip, const std::string& raw, bool add_blue) {
  std::vector<t_cells> frames;
  if (!run_ffmpeg({"-i", clip, "-f", "rawvideo", "-pix_fmt", "rgb24", raw})) return frames;
  std::ifstream in(raw, std::ios::binary);
  std::vector<unsigned char> frame(static_cast<size_t>(kW) * kH * 3);
  while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()))) {
    frames.push_back(cells_of([&](int x, int y, int k) {
      const int v = frame[(static_cast<size_t>(y) * kW + x) * 3 + k];
      return static_cast<float>(add_blue && k == 2 ? std::min(255, v + kAddedBlue) : v);
    }));
  }
  in.close();
  std::filesystem::remove(raw);
  return frames;
}

std::string settings_xml() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
         "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
         "<windows><misc showsplash=\"0\"/>"
         "<out showoutwin=\"1\" removedecoration=\"1\" posX=\"1200\" posY=\"600\" sizeX=\"" +
         std::to_string(kW) + "\" sizeY=\"" + std::to_string(kH) +
         "\"/></windows></Configuration0></LumerantaConfiguration20>\n";
}

class clip_output_run : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gui_available());
    folder = fresh_folder("clip_output");
    clip = folder + "/moving.avi";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "16", "-c:v", "mpeg4", "-q:v",
                            "2", "-pix_fmt", "yuv420p", clip}));
    blue = folder + "/blue.png";
    wxImage picture(kW, kH);
    picture.SetRGB(wxRect(0, 0, kW, kH), 0, 0, kAddedBlue);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    ASSERT_TRUE(picture.SaveFile(wxString::FromUTF8(blue), wxBITMAP_TYPE_PNG));
  }

  // Starts the driver with the arguments and waits for its output window's place on the screen.
  bool start(program_runner& ktv, const std::vector<std::string>& args) {
    write_file(ktv.settings_folder() + "/config/config.xml", settings_xml());
    if (!ktv.start_with_window("^Palcora 7", 30s, args)) return false;
    unsigned long window = 0;
    if (!wait_until([&] { return (window = ktv.window_id("^Palcora Output$")) != 0; }, 20s)) return false;
    if (!wait_until([&] { return ktv.stderr_text().find("driver placed") != std::string::npos; }, 60s)) return false;
    return wait_until([&] { return window_geometry(window, x, y, width, height) && width == kW && height == kH; }, 10s);
  }

  // Grabs the output window until it shows one of the frames (difference below the tolerance).
  wxImage grab_matching(const std::vector<t_cells>& frames, const std::string& name, t_match& match) {
    wxImage shot;
    wait_until(
        [&] {
          shot = grab_screen(x, y, kW, kH, sandbox_root() + "/clip_output_" + name + ".png");
          if (!shot.IsOk() || shot.GetWidth() != kW || shot.GetHeight() != kH) return false;
          match = best_match(cells_of_grab(shot, false, false), frames);
          return match.difference < kTolerance;
        },
        20s);
    return shot;
  }

  static constexpr float kTolerance = 12;
  std::string folder, clip, blue;
  int x = 0, y = 0, width = 0, height = 0;
};

TEST_F(clip_output_run, the_output_window_shows_the_clip_upright_and_moving) {
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::vector<t_cells> frames = reference_frames(clip, folder + "/moving.rgb", false);
  ASSERT_GE(frames.size(), 390u);

  program_runner ktv("ktv_clips_driver", fresh_folder("clip_output_home"));
  ASSERT_TRUE(start(ktv, {"--place", "1", "1", clip})) << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find("driver placed 1 1 1"), std::string::npos) << ktv.stderr_text();

  t_match first;
  const wxImage shot = grab_matching(frames, "first", first);
  ASSERT_TRUE(shot.IsOk());
  EXPECT_LT(first.difference, kTolerance) << "frame " << first.frame << "\n" << ktv.stderr_text();
  // Upright: the grab mirrored either way matches no frame as well.
  for (const auto [mx, my] : {std::pair{true, false}, {false, true}, {true, true}}) {
    const t_match turned = best_match(cells_of_grab(shot, mx, my), frames);
    EXPECT_GT(turned.difference, 2 * first.difference + 8) << "mirrored x " << mx << " y " << my;
  }

  // A later grab shows a later frame (the clip loops after its last one): the output is read until
  // it shows another frame than the first.
  t_match later;
  wait_until(
      [&] {
        grab_matching(frames, "later", later);
        return later.difference < kTolerance && later.frame != first.frame;
      },
      20s);
  EXPECT_LT(later.difference, kTolerance);
  const int n = static_cast<int>(frames.size());
  const int advanced = ((later.frame - first.frame) % n + n) % n;
  EXPECT_GT(advanced, 0) << "frames " << first.frame << " then " << later.frame;
  EXPECT_LT(advanced, n / 2) << "frames " << first.frame << " then " << later.frame;
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

TEST_F(clip_output_run, a_picture_on_layer_2_adds_its_colour_in_the_add_mode) {
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::vector<t_cells> plain = reference_frames(clip, folder + "/plain.rgb", false);
  const std::vector<t_cells> added = reference_frames(clip, folder + "/added.rgb", true);
  ASSERT_GE(added.size(), 390u);

  program_runner ktv("ktv_clips_driver", fresh_folder("clip_output_add_home"));
  ASSERT_TRUE(start(ktv, {"--place", "1", "1", clip, "--mode", "Add", "--place", "1", "2", blue})) << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find("driver placed 1 2 1"), std::string::npos) << ktv.stderr_text();

  t_match match;
  const wxImage shot = grab_matching(added, "added", match);
  ASSERT_TRUE(shot.IsOk());
  EXPECT_LT(match.difference, kTolerance) << "frame " << match.frame << "\n" << ktv.stderr_text();
  // Without the added blue the picture is further from every frame.
  const t_match without = best_match(cells_of_grab(shot, false, false), plain);
  EXPECT_GT(without.difference, match.difference + 8) << "frame " << without.frame;
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

TEST_F(clip_output_run, a_narrower_picture_fitted_into_the_output_leaves_black_bars_beside_it) {
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  // 4:3 and red to its very edges, fitted (the default scale mode) into the 16:9 output.
  const std::string narrow = folder + "/narrow.png";
  wxImage picture(240, 180);
  picture.SetRGB(wxRect(0, 0, 240, 180), 255, 0, 0);
  ASSERT_TRUE(picture.SaveFile(wxString::FromUTF8(narrow), wxBITMAP_TYPE_PNG));
  program_runner ktv("ktv_clips_driver", fresh_folder("clip_output_bars_home"));
  ASSERT_TRUE(start(ktv, {"--place", "1", "1", narrow})) << ktv.stderr_text();
  wxImage shot;
  const auto colour = [&](int px, int py) {
    return primary_colour(shot.GetRed(px, py), shot.GetGreen(px, py), shot.GetBlue(px, py));
  };
  EXPECT_TRUE(wait_until(
      [&] {
        shot = grab_screen(x, y, kW, kH, sandbox_root() + "/clip_output_bars.png");
        return shot.IsOk() && shot.GetWidth() == kW && colour(kW / 2, kH / 2) == 'r';
      },
      20s));
  ASSERT_TRUE(shot.IsOk());
  for (int py : {2, kH / 2, kH - 3}) {
    for (int px : {2, 20, 37, kW - 38, kW - 21, kW - 3})
      EXPECT_EQ(colour(px, py), 'k') << "a side bar at " << px << "," << py;
    for (int px : {44, kW / 2, kW - 45}) EXPECT_EQ(colour(px, py), 'r') << "the picture at " << px << "," << py;
  }
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
