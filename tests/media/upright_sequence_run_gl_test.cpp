// End-to-end with the real program: a picture sequence whose quarters differ (red top left, green
// top right, blue bottom left, black bottom right) is placed on track 1 and compressed by the
// program itself ("Compress To Hardware", Import). The output window shows each quarter where it
// belongs, both while the frames come from the pictures and, after a new start, from the chunks
// alone (the pictures have turned white meanwhile, keeping the time of the chunks' pictures).

#include "media/ffmpeg_test_media.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

TEST(upright_sequence_run, a_sequence_compressed_by_the_program_shows_its_quarters_in_place) {
  ASSERT_TRUE(gui_available());
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("upright-sequence");
  const std::string pictures = home + "/sequence";
  std::filesystem::create_directories(pictures);
  ASSERT_TRUE(make_quarter_pictures(pictures + "/shot_%03d.png", 60));
  const std::string first = pictures + "/shot_001.png";
  program_runner ktv("ktv_clips_driver", home);
  write_file(ktv.settings_folder() + "/config/config.xml", output_window_settings_file(1200, 700, 320, 180));

  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 60s, {"--place", "1", "1", first})) << ktv.stderr_text();
  ASSERT_NE(focus(ktv, "Compress To Hardware"), 0u) << ktv.stderr_text();
  keys("Right Tab Tab Return");  // "Fast", Import
  ASSERT_TRUE(gone(ktv, "Compress To Hardware"));
  ASSERT_TRUE(wait_until([&] { return ktv.stderr_text().find("driver placed 1 1 1") != std::string::npos; }, 60s))
      << ktv.stderr_text();
  std::string quarters;
  EXPECT_TRUE(wait_until([&] { return (quarters = output_window_quarters(ktv)) == "rgbk"; }, 30s))
      << "the output shows " << quarters << " (top left, top right, bottom left, bottom right)";
  const std::string cache = pictures + "/cache/shot_001png/";
  ASSERT_TRUE(wait_until(
      [&] { return std::filesystem::exists(cache + "__0.kqc") && std::filesystem::exists(cache + "__50.kqc"); }, 120s))
      << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(30s).has_value());

  // White pictures of the old time: the chunks stay valid, and only they hold the quarters.
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=320x180", "-frames:v", "60", pictures + "/shot_%03d.png"}));
  set_file_times(pictures, std::time(nullptr) - 3600);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 60s, {"--place", "1", "1", first})) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ktv.stderr_text().find("driver placed 1 1 1") != std::string::npos; }, 60s))
      << ktv.stderr_text();
  EXPECT_EQ(ktv.window_id("^Compress To Hardware$"), 0u) << "the chunks are newer than their pictures";
  EXPECT_TRUE(wait_until([&] { return (quarters = output_window_quarters(ktv)) == "rgbk"; }, 30s))
      << "from the chunks the output shows " << quarters;
  ASSERT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
}  // namespace ktv::test
