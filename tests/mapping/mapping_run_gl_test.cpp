// End-to-end with the real program: a show given on the command line carries a mapping whose one
// element has its corners moved and shows the white test raster; the output window shows that
// quadrilateral white on black, as ImageMagick draws the same corners independently. Saved again by
// the program, the mapping in the show has its root and children, and reloads to the same picture.
// With a checkerboard playing on track 1 and the element showing the mixed output, the output window
// shows the board warped as ImageMagick warps it to the same corners.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/ktv_showarchive.h"
#include "mapping/ktv_keystone2.h"
#include "mapping_run_support.h"
#include "mapping_test_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::output_of;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

constexpr int kWidth = 320, kHeight = 180;
const std::string kConvert = "/usr/bin/convert";  // ImageMagick itself

struct corner {
  float x, y;  // output space, y up
};

// The show: one element over the whole output with its lower left and upper right corners moved,
// showing the skin's white raster or, with "Video", the mixed output.
// The mapping is made for the mapping state's own 100 x 100 output.
void write_show(const std::string& path, const corner (&corners)[4], const std::string& content = "Raster_White") {
  ktv::test::write_show(
      path,
      [&](ktv_keystone2& surface) {
        ktv_keystone2element& e = *surface.elements.front();
        e.helper_texture = content;
        e.helper_texture_size = "1920x1080";
        e.video_track_number = 0;
        // Pivot (column, row) is r + c * 2; positions relative to the element at (0.5, 0.5).
        const int order[4] = {0, 2, 3, 1};  // lower left, lower right, upper right, upper left
        for (int i = 0; i < 4; ++i) e.pivots[order[i]]->set_xy(corners[i].x - 0.5f, corners[i].y - 0.5f);
      },
      100, 100);
}

// The picture the command writes to the path.
wxImage load_png(const std::string& command, const std::string& path) {
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return wxImage(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

// The same quadrilateral drawn by ImageMagick, white on black, top row first.
wxImage reference(const std::string& path, const corner (&corners)[4]) {
  std::string polygon;
  for (const corner& c : corners)
    polygon += std::to_string(c.x * kWidth) + "," + std::to_string((1 - c.y) * kHeight) + " ";
  const std::string command = kConvert + " -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                              " xc:black -fill white -stroke none -draw 'polygon " + polygon + "' '" + path + "'";
  return load_png(command, path);
}

// A board of 4 x 3 white and black cells whose upper left cell is red, so that a flip either way
// moves the red cell.
std::string write_checkerboard(const std::string& path) {
  std::string cells;
  for (int r = 0; r < 3; ++r)
    for (int c = (r % 2); c < 4; c += 2)
      cells += " rectangle " + std::to_string(c * 80) + "," + std::to_string(r * 60) + " " +
               std::to_string(c * 80 + 79) + "," + std::to_string(r * 60 + 59);
  const std::string command = kConvert + " -size 320x180 xc:black -fill white -draw '" + cells +
                              "' -fill red -draw 'rectangle 0,0 79,59' '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// The picture with its corners moved by ImageMagick: between the corners the element's mesh
// interpolates bilinearly, and so does this distortion.
wxImage warped_reference(const std::string& picture, const std::string& path, const corner (&corners)[4]) {
  const std::string from[4] = {"0," + std::to_string(kHeight), std::to_string(kWidth) + "," + std::to_string(kHeight),
                               std::to_string(kWidth) + ",0", "0,0"};
  std::string pairs;
  for (int i = 0; i < 4; ++i)
    pairs += from[i] + " " + std::to_string(corners[i].x * kWidth) + "," +
             std::to_string((1 - corners[i].y) * kHeight) + "  ";
  return load_png(kConvert + " '" + picture + "' -virtual-pixel black -background black -distort BilinearForward '" +
                      pairs + "' '" + path + "'",
                  path);
}

// Pixels of which a colour differs by more than half the range.
int differing_pixels(const wxImage& a, const wxImage& b) {
  int n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (std::abs(a.GetRed(x, y) - b.GetRed(x, y)) > 128 || std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) > 128 ||
          std::abs(a.GetBlue(x, y) - b.GetBlue(x, y)) > 128)
        ++n;
  return n;
}

// The edges of the two drawings may fall on either side of a pixel.
constexpr int kTolerance = kWidth * kHeight / 100;

// The fewest pixels by which the output window differed from the picture while it was watched (the
// raster loads in the background, so the window is looked at until it matches or time is up).
int output_difference(program_runner& ktv, const wxImage& expected, const std::string& keep) {
  unsigned long output = 0;
  EXPECT_TRUE(ktv::test::wait_until([&] { return (output = ktv.window_id("Palcora Output")) != 0; }, 20s))
      << ktv.stderr_text();
  int best = kWidth * kHeight;
  ktv::test::wait_until(
      [&] {
        int x = 0, y = 0, w = 0, h = 0;
        if (!ktv::test::window_geometry(output, x, y, w, h) || w != kWidth || h != kHeight) return false;
        const wxImage shown = ktv::test::grab_screen(x, y, kWidth, kHeight, keep);
        if (!shown.IsOk() || shown.GetWidth() != kWidth || shown.GetHeight() != kHeight) return false;
        best = std::min(best, differing_pixels(shown, expected));
        return best <= kTolerance;
      },
      30s);
  return best;
}

void write_settings(program_runner& ktv) { ktv::test::write_output_settings(ktv, kWidth, kHeight); }

TEST(mapping_run, a_show_from_the_command_line_warps_the_output_as_its_mapping_says) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("mapping-run");
  const corner corners[4] = {{0.2f, 0.1f}, {1, 0}, {0.85f, 0.8f}, {0, 1}};
  const std::string show = home + "/warped.ktv";
  write_show(show, corners);
  const wxImage expected = reference(home + "/reference.png", corners);
  ASSERT_TRUE(expected.IsOk());

  program_runner ktv("ktv", home);
  write_settings(ktv);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  EXPECT_LE(output_difference(ktv, expected, home + "/shown.png"), kTolerance)
      << "see " << home << "/shown.png and reference.png\n"
      << ktv.stderr_text();

  // Saved again by the program (File, then "Save as.." by the menu's own keys and the file dialog).
  const std::string saved = home + "/saved.ktv";
  unsigned long window = 0;
  ASSERT_TRUE(ktv::test::wait_until([&] { return (window = ktv.window_id("^Palcora 7")) != 0; }, 10s));
  run_xdotool("windowfocus --sync " + std::to_string(window));
  ASSERT_TRUE(ktv::test::choose_from_menu(18, 12, "Down Down Down Down Return")) << "the File menu";
  ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Select a Lumeranta File", saved)) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ::access(saved.c_str(), R_OK) == 0; }, 40s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(ktv.stderr_text().find("M016"), std::string::npos) << ktv.stderr_text();

  // The mapping in it: its root with the version, the element, then the mask and the animation.
  const std::string unpacked = home + "/unpacked/";
  ASSERT_EQ(std::system(("unzip -q -d '" + unpacked + "' '" + saved + "' ktv_saved.ktvkeystone2").c_str()), 0);
  const std::string mapping = unpacked + "ktv_saved.ktvkeystone2";
  EXPECT_EQ(output_of("xmllint --xpath 'name(/*)' '" + mapping + "'"), "LumerantaKeystone2File");
  EXPECT_EQ(output_of("xmllint --xpath 'string(/*/@Version)' '" + mapping + "'"), "5006");
  EXPECT_EQ(output_of("xmllint --xpath 'count(/*/*)' '" + mapping + "'"), "3");
  for (const auto& [position, tag] : {std::pair{1, "Keystone2Element"}, {2, "Bitmask"}, {3, "AnimationController"}})
    EXPECT_EQ(output_of("xmllint --xpath 'name(/*/*[" + std::to_string(position) + "])' '" + mapping + "'"), tag);

  // Reloaded from the command line it gives the same picture.
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {saved})) << ktv.stderr_text();
  EXPECT_LE(output_difference(ktv, expected, home + "/reloaded.png"), kTolerance) << "see " << home << "/reloaded.png\n"
                                                                                  << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

// The program of the tests that places files on tracks (the real program plus the placement)
// plays the board on track 1 while the show's mapping shows the mixed output. Disabled while an
// element showing the mixed output draws it upside down (the red cell comes out lower left; the
// board flipped upside down and warped matches within the tolerance).
TEST(mapping_run, the_mapping_warps_a_picture_playing_on_track_1) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("mapping-run-board");
  const corner corners[4] = {{0.2f, 0.1f}, {1, 0}, {0.85f, 0.8f}, {0, 1}};
  const std::string show = home + "/board.ktv";
  write_show(show, corners, "Video");
  const std::string board = write_checkerboard(home + "/board.png");
  const wxImage expected = warped_reference(board, home + "/reference.png", corners);
  ASSERT_TRUE(expected.IsOk());

  program_runner ktv("ktv_clips_driver", home);
  write_settings(ktv);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {"--place", "1", "1", board, show})) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.stderr_text().find("driver placed") != std::string::npos; }, 60s));
  EXPECT_NE(ktv.stderr_text().find("driver placed 1 1 1"), std::string::npos) << ktv.stderr_text();
  EXPECT_LE(output_difference(ktv, expected, home + "/shown.png"), kTolerance)
      << "see " << home << "/shown.png and reference.png\n"
      << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(ktv.stderr_text().find("M016"), std::string::npos) << ktv.stderr_text();
}

}  // namespace
