// The real KTV_ENCODER under the test's X display, driven as an operator: Ctrl+O twice through the
// file dialog (a video, then one picture of a sequence), Run; the status bar's progress text changes
// and both jobs' chunk files and information files appear. Then KTV plays a sequence from the
// encoder's chunks: its output shows the chunks' frames, not the (since changed) pictures.

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include "encoder_program_run.h"
#include "encoder_test_support.h"
#include "ktvse_conversion.h"

#include "media/ffmpeg_test_media.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <filesystem>
#include <utime.h>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kTitle = kEncoderTitle;

TEST(encoder_run, two_jobs_from_the_file_dialog_convert_on_run) {
  // A display of its own: keys typed and pictures grabbed reach this encoder's windows only, whatever
  // other programs' windows come and go beside this run.
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string folder = fresh_folder("encoder_run");
  const std::string video = folder + "/clip.mkv";
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "60", "-c:v", "ffv1",
                          "-pix_fmt", "bgra", video}));
  const std::string shots = folder + "/shots";
  fs::create_directories(shots);
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "55", shots + "/shot_%04d.png"}));
  // The absolute cache folder exists: Run would ask for one otherwise.
  const std::string cache = folder + "/framecache/";
  fs::create_directories(cache);

  program_runner encoder("ktv_encoder", folder + "/home");
  write_file(encoder.settings_folder() + "/config/config.xml",
             quiet_settings_file("<filecache usecache=\"2\" abspath_x64=\"" + cache + "\"/>"));
  ASSERT_TRUE(encoder.start_with_window(kTitle, 30s));
  main_window window;
  window.id = encoder.wait_for_window(kTitle);
  ASSERT_NE(window.id, 0u);
  ASSERT_TRUE(window_geometry(window.id, window.x, window.y, window.width, window.height));

  int step = 0;
  for (const std::string& file : {shots + "/shot_0001.png", video}) {
    run_xdotool("windowfocus --sync " + std::to_string(window.id));
    run_xdotool("key --delay 150 ctrl+o");
    // An open dialog has no name field: its location field is opened first (Ctrl+L), so that none of
    // the typed path goes to the file list while the field is still opening (slow frames).
    unsigned long dialog = 0;
    ASSERT_TRUE(wait_until([&] { return (dialog = encoder.window_id("Any Video File")) != 0; }, 20s));
    run_xdotool("windowfocus --sync " + std::to_string(dialog));
    run_xdotool("key --delay 40 ctrl+l");
    ASSERT_TRUE(enter_path_in_file_dialog(encoder, "Any Video File", file)) << file;
    ASSERT_TRUE(wait_until([&] { return encoder.window_id("Any Video File") == 0; }, 20s)) << "the dialog closes";
    window.grab(folder + "/added_" + std::to_string(++step) + ".png");
  }
  int x = 0, y = 0;
  ASSERT_TRUE(wait_until([&] { return find_run_button(window, x, y); }, 10s));
  const wxImage before = window.grab(folder + "/before_run.png");
  run_xdotool("mousemove " + window.at(x, y) + " click 1");

  // The status bar's middle field shows "Running", then the progress texts.
  const int bar_top = window.height - 30;
  wxImage last = before;
  int changes = 0;
  const bool progressed = wait_until(
      [&] {
        const wxImage now = window.grab();
        if (!now.IsOk()) return false;
        if (!changed(last, now, 0, bar_top, window.width - 1, window.height - 1).empty()) ++changes;
        last = now;
        return changes >= 2;
      },
      60s);
  last.SaveFile(folder + "/progress.png", wxBITMAP_TYPE_PNG);
  EXPECT_TRUE(progressed) << "the status bar's text changed " << changes << " times";

  const std::string video_cache = cache + "clipmkv/";
  const std::string sequence_cache = shots + "/cache/shot_0001png/";
  const bool done = wait_until(
      [&] {
        return fs::exists(video_cache + "ktvvideoinfo.ktvvideoinfo") &&
               fs::exists(sequence_cache + "ktvvideoinfo.ktvvideoinfo");
      },
      120s);
  EXPECT_TRUE(done) << encoder.stderr_text();
  for (const std::string& chunk :
       {video_cache + "__0.kqc", video_cache + "__50.kqc", sequence_cache + "__0.kqc", sequence_cache + "__50.kqc"}) {
    EXPECT_TRUE(fs::exists(chunk)) << chunk;
  }
  EXPECT_TRUE(encoder.terminate(20s).has_value());
}

TEST(encoder_run, ktv_plays_a_sequence_from_the_encoders_chunks) {
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string folder = fresh_folder("encoder_to_ktv");
  const std::string shots = folder + "/shots";
  fs::create_directories(shots);
  const std::vector<std::string> red = {
      "-f", "lavfi", "-i", "color=c=red:size=320x180:rate=25", "-frames:v", "55", shots + "/shot_%04d.png"};
  ASSERT_TRUE(run_ffmpeg(red));
  {
    reset_settings();
    ktv_singleton_ref<ktv_configuration> config;
    t_encoder_job job = waiting_job(shots + "/shot_0001.png", ENC_FAST);
    job.rate_index = 0;
    test_host host;
    ASSERT_EQ(encoder_convert(job, host), kEncoderNoError);
  }
  // The pictures turn blue but stay older than the chunks: KTV takes the chunks.
  std::vector<std::string> blue = red;
  blue[3] = "color=c=blue:size=320x180:rate=25";
  ASSERT_TRUE(run_ffmpeg(blue));
  const time_t an_hour_ago = std::time(nullptr) - 3600;
  for (const auto& entry : fs::directory_iterator(shots)) {
    if (!entry.is_regular_file()) continue;
    const utimbuf times{an_hour_ago, an_hour_ago};
    ASSERT_EQ(::utime(entry.path().c_str(), &times), 0);
  }

  program_runner ktv("ktv_clips_driver", folder + "/home");
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/><out showoutwin=\"1\" "
             "removedecoration=\"1\" posX=\"600\" posY=\"400\" sizeX=\"320\" sizeY=\"180\"/></windows>"
             "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(ktv.start({"--place", "1", "1", shots + "/shot_0001.png"}));
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("driver placed 1 1 1") != std::string::npos; }, 60s))
      << ktv.stderr_text();
  char colour = '?';
  EXPECT_TRUE(wait_until([&] { return (colour = output_window_colour(ktv)) == 'r'; }, 30s))
      << "the output shows '" << colour << "'\n"
      << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
