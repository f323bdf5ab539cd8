// End-to-end with the real program: a show whose mapping is a 2 x 1 grid with soft edges and black
// levels over a picture playing on track 1 (white on its left 60 %, black beyond). The output window
// shows the soft edges fading the picture out towards the seam from both sides, and the black
// level of the right cell lifting the black there, while the white stays white. A show whose mask
// has a black disc painted on it shows the disc in the output. Identity dome maps made with
// ImageMagick, merged and switched on, leave a picture playing on track 1 as it was.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor/ktv_showarchive.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_dome.h"
#include "mapping_run_support.h"
#include "mapping_test_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

constexpr int kWidth = 320, kHeight = 180;
const std::string kConvert = "/usr/bin/convert";  // ImageMagick itself

using ktv::test::write_show;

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

// The output of a picture through identity dome maps: the tiles made with ImageMagick (warp texels
// pointing at their own pixel, white blend, black black level), merged as the wizard merges them,
// checked with identify, and applied by the program started in a folder of its own whose
// "domeprojection" holds them.
TEST(masks_run, identity_dome_maps_leave_the_output_as_it_was) {
  ASSERT_TRUE(ktv::test::gui_available());
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("masks-run-dome");
  const std::string tiles = home + "/export";
  std::filesystem::create_directories(tiles);
  // N = round(position * 32640) in two bytes: (r, g) for x, (b, a) for y from the top.
  const std::string nx = "round(((i+0.5)/w+0.5)*32640)", ny = "round(((j+0.5)/h+0.5)*32640)";
  const std::string warp = kConvert + " -size 320x180 xc:black -alpha set -channel R -fx 'floor(" + nx +
                           "/256)/255' -channel G -fx '(" + nx + "%256)/255' -channel B -fx 'floor(" + ny +
                           "/256)/255' -channel A -fx '(" + ny + "%256)/255' +channel -depth 8 PNG32:'" + tiles +
                           "/warpmap_0.png'";
  ASSERT_EQ(std::system(warp.c_str()), 0) << warp;
  ASSERT_EQ(std::system((kConvert + " -size 320x180 xc:white PNG32:'" + tiles + "/blending_0.png'").c_str()), 0);
  ASSERT_EQ(std::system((kConvert + " -size 320x180 xc:black PNG32:'" + tiles + "/blackLevelAdjust_0.png'").c_str()),
            0);
  int count = 0, tile_w = 0, tile_h = 0;
  ASSERT_TRUE(keystone2_domepro_check_folder(tiles, count, tile_w, tile_h).ok());
  t_dome_layout layout;
  layout.start(count);
  ASSERT_TRUE(layout.check().ok());
  std::string reason;
  ASSERT_TRUE(keystone2_domepro_write_maps(tiles, layout, tile_w, tile_h, reason)) << reason;

  // The program's own folder: what stands beside the program, and the merged maps.
  const std::string bin = KTV_BIN_DIR;
  const std::string folder = home + "/program";
  std::filesystem::create_directories(folder + "/domeprojection");
  for (const auto& entry : std::filesystem::directory_iterator(bin))
    if (entry.path().filename() != "domeprojection")
      std::filesystem::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
  for (const char* name : {"warpmap.png", "blendmap.png", "blackadjustmap.png"}) {
    const std::string map = folder + "/domeprojection/" + name;
    std::filesystem::copy_file(keystone2_domepro_folder() + "/" + name, map,
                               std::filesystem::copy_options::overwrite_existing);
    FILE* p = popen(("identify -format '%w %h %[channels]' '" + map + "'").c_str(), "r");
    char buffer[128] = "";
    ASSERT_NE(p, nullptr);
    const size_t n = fread(buffer, 1, sizeof buffer - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buffer, n).substr(0, 8), "320 180 ") << name << ": " << std::string(buffer, n);
  }
  ktv::test::remove_dome_maps();

  const std::string show = home + "/plain.ktv";
  write_show(show, [](ktv_keystone2& surface) { surface.elements.front()->video_track_number = 0; });
  const std::string picture = home + "/picture.png";
  const std::string command =
      kConvert +
      " -size 320x180 xc:black -fill white -draw 'rectangle 0,0 159,89 rectangle 160,90 319,179'"
      " -fill red -draw 'rectangle 0,0 40,30' '" +
      picture + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto differing = [](const wxImage& a, const wxImage& b) {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        n += std::abs(a.GetRed(x, y) - b.GetRed(x, y)) > 128 || std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) > 128;
    return n;
  };
  // The picture is showing: about half of the output is bright.
  const auto showing = [](const wxImage& shown) {
    int bright = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) bright += shown.GetRed(x, y) > 128;
    return bright > kWidth * kHeight * 2 / 5 && bright < kWidth * kHeight * 3 / 5;
  };
  // Once without the correction, then with it, in the same folder.
  wxImage plain;
  for (const bool corrected : {false, true}) {
    SCOPED_TRACE(corrected ? "corrected" : "plain");
    program_runner ktv("ktv_clips_driver", home);
    ktv.set_working_folder(folder);
    ktv::test::write_output_settings(
        ktv, kWidth, kHeight, std::string("<domeprojection open_on_start=\"") + (corrected ? "1" : "0") + "\"/>");
    ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {"--place", "1", "1", picture, show})) << ktv.stderr_text();
    const auto ready = [&](const wxImage& s) {
      return corrected ? showing(s) && differing(s, plain) <= kWidth * kHeight / 100 : showing(s);
    };
    const std::string keep = home + (corrected ? "/corrected.png" : "/plain.png");
    const wxImage shown = ktv::test::watch_output(ktv, kWidth, kHeight, ready, keep);
    ASSERT_TRUE(shown.IsOk()) << ktv.stderr_text();
    EXPECT_TRUE(showing(shown)) << "see " << keep;
    if (corrected) {
      EXPECT_LE(differing(shown, plain), kWidth * kHeight / 100) << "see " << keep << "\n" << ktv.stderr_text();
      EXPECT_EQ(ktv.stderr_text().find("is missing in domeprojection"), std::string::npos) << ktv.stderr_text();
    }
    plain = shown;
    ASSERT_TRUE(ktv.terminate(20s).has_value());
  }
}

}  // namespace
