// End-to-end with the real program: a show whose mapping is a 2 x 1 grid with soft edges and black
// levels over a picture playing on track 1 (white on its left 60 %, black beyond). The output window
// shows the soft edges fading the picture out towards the seam from both sides, and the black
// level of the right cell lifting the black there, while the white stays white. A show whose mask
// has a black disc painted on it shows the disc in the output.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>

#include "editor/ktv_showarchive.h"
#include "mapping/ktv_keystone2.h"
#include "mapping_run_support.h"
#include "mapping_test_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

constexpr int kWidth = 320, kHeight = 180;
const std::string kConvert = "/usr/bin/convert";  // ImageMagick itself

// The show of a mapping made by build, saved inside a show archive.
template <class Build>
void write_show(const std::string& path, Build build) {
  ktv::test::mapping_state state;
  state.begin();
  state.set_output_size(kWidth, kHeight);
  {
    ktv_keystone2 surface;
    build(surface);
    const std::string mapping = path + ".ktvkeystone2";
    ASSERT_TRUE(surface.save_to_path(mapping));
    std::string error;
    ASSERT_TRUE(show_archive_write(path,
                                   {{show_archive_entry_name("*.ktvkeystone2"),
                                     [&](const std::string& temp) {
                                       return std::system(("cp '" + mapping + "' '" + temp + "'").c_str()) == 0;
                                     }}},
                                   error))
        << error;
  }
  state.end();
}

int grey(const wxImage& image, double x) {
  const int px = static_cast<int>(x * kWidth);
  return (image.GetRed(px, kHeight / 2) + image.GetGreen(px, kHeight / 2) + image.GetBlue(px, kHeight / 2)) / 3;
}

// What the output must show, at places given as fractions of its width.
bool shows_the_corrections(const wxImage& shown) {
  const bool white_kept = grey(shown, 0.2) >= 245;                                   // first cell, white
  const bool fades_to_seam = grey(shown, 0.455) > 150 && grey(shown, 0.495) < 80;    // first cell's right edge
  const bool fades_from_seam = grey(shown, 0.505) < 80 && grey(shown, 0.545) > 150;  // second cell's left edge
  const int lifted = grey(shown, 0.85);                                              // second cell, black
  return white_kept && fades_to_seam && fades_from_seam && lifted >= 25 && lifted <= 55;
}

TEST(masks_run, a_grid_with_soft_edges_and_black_levels_fades_the_seam_and_lifts_the_black) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("masks-run");
  const std::string show = home + "/grid.ktv";
  write_show(show, [](ktv_keystone2& surface) { surface.build_grid(2, 1, true, true); });
  const std::string picture = home + "/picture.png";
  const std::string command =
      kConvert + " -size 320x180 xc:black -fill white -draw 'rectangle 0,0 191,179' '" + picture + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  program_runner ktv("ktv_clips_driver", home);
  ktv::test::write_output_settings(ktv, kWidth, kHeight);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {"--place", "1", "1", picture, show})) << ktv.stderr_text();
  const wxImage shown = ktv::test::watch_output(ktv, kWidth, kHeight, shows_the_corrections, home + "/shown.png");
  ASSERT_TRUE(shown.IsOk()) << ktv.stderr_text();
  EXPECT_TRUE(shows_the_corrections(shown))
      << "see " << home << "/shown.png: at 0.2 " << grey(shown, 0.2) << ", 0.455 " << grey(shown, 0.455) << ", 0.495 "
      << grey(shown, 0.495) << ", 0.505 " << grey(shown, 0.505) << ", 0.545 " << grey(shown, 0.545) << ", 0.85 "
      << grey(shown, 0.85) << "\n"
      << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(ktv.stderr_text().find("M016"), std::string::npos) << ktv.stderr_text();
}

TEST(masks_run, a_painted_mask_hides_its_part_of_the_output) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("masks-run-mask");
  const std::string show = home + "/mask.ktv";
  write_show(show, [](ktv_keystone2& surface) {
    ktv_keystone2element& e = *surface.elements.front();
    e.helper_texture = "Raster_White";
    e.helper_texture_size = "1920x1080";
    surface.bitmask.fit_to_output();
    surface.bitmask.pen_size = 60;
    surface.bitmask.brightness = 0;
    surface.bitmask.paint_dab(0.25, 0.5);
  });
  const auto disc_shown = [](const wxImage& shown) {
    return grey(shown, 0.25) < 10 && grey(shown, 0.75) > 245 && grey(shown, 0.1) > 245;
  };
  program_runner ktv("ktv", home);
  ktv::test::write_output_settings(ktv, kWidth, kHeight);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  const wxImage shown = ktv::test::watch_output(ktv, kWidth, kHeight, disc_shown, home + "/shown.png");
  ASSERT_TRUE(shown.IsOk()) << ktv.stderr_text();
  EXPECT_TRUE(disc_shown(shown)) << "see " << home << "/shown.png: at 0.25 " << grey(shown, 0.25) << ", 0.75 "
                                 << grey(shown, 0.75) << "\n"
                                 << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
