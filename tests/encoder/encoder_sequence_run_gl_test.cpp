// End-to-end: KTV_ENCODER's conversion of a picture sequence whose quarters differ (red top left,
// green top right, blue bottom left, black bottom right), played by the real program from the
// encoder's chunks alone (the pictures have turned white since, keeping the old time): the output
// window shows each quarter where it belongs.

#include "encoder_test_support.h"
#include "ktvse_conversion.h"

#include "media/ffmpeg_test_media.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(encoder_sequence_run, ktv_shows_the_quarters_of_the_encoders_sequence_chunks_in_place) {
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string folder = fresh_folder("encoder_sequence");
  const std::string shots = folder + "/shots";
  fs::create_directories(shots);
  ASSERT_TRUE(make_quarter_pictures(shots + "/shot_%04d.png", 55));
  {
    reset_settings();
    ktv_singleton_ref<ktv_configuration> config;
    t_encoder_job job = waiting_job(shots + "/shot_0001.png", ENC_FAST);
    job.rate_index = 0;
    test_host host;
    ASSERT_EQ(encoder_convert(job, host), kEncoderNoError);
  }
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=320x180", "-frames:v", "55", shots + "/shot_%04d.png"}));
  const time_t an_hour_ago = std::time(nullptr) - 3600;
  for (const auto& entry : fs::directory_iterator(shots)) {
    if (!entry.is_regular_file()) continue;
    const utimbuf times {an_hour_ago, an_hour_ago};
    ASSERT_EQ(::utime(entry.path().c_str(), &times), 0);
  }

  program_runner ktv("ktv_clips_driver", folder + "/home");
  write_file(ktv.settings_folder() + "/config/config.xml", output_window_settings_file(600, 400, 320, 180));
  ASSERT_TRUE(ktv.start({"--place", "1", "1", shots + "/shot_0001.png"}));
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("driver placed 1 1 1") != std::string::npos; }, 60s))
      << ktv.stderr_text();
  std::string quarters;
  EXPECT_TRUE(wait_until([&] { return (quarters = output_window_quarters(ktv)) == "rgbk"; }, 30s))
      << "the output shows " << quarters << " (top left, top right, bottom left, bottom right)\n" << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
