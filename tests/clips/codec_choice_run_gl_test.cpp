// End-to-end: the codec question of the real program. With "prefer_external" off, a video placed on
// a layer asks "Internal or External"; Return answers "External Codec" with "Remember for this
// file" ticked, so the next start asks nothing. The file cache dialog (Ctrl+6) lists the choice on
// "File Specific Settings"; deleting it is refused while the clip plays, and once the clip is gone
// (a start without it) the entry goes and the next placement asks again.

#include "media/ffmpeg_test_media.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <gtest/gtest.h>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string settings() { return quiet_settings_file("<media><ffmpeg prefer_external=\"0\"/></media>"); }

// Ctrl+6, "File Specific Settings", the first row chosen and "Delete selected settings"; Escape.
void delete_first_file_setting(const program_runner& ktv, const main_window& main) {
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys("ctrl+6");
  const unsigned long dialog = focus(ktv, "Cache and File Settings");
  ASSERT_TRUE(dialog) << ktv.stderr_text();
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(wait_until([&] { return window_geometry(dialog, x, y, w, h); }, 10s));
  // The page shows once the dialog's picture has changed and settled.
  const wxImage first_page = window_settled(dialog);
  ASSERT_TRUE(first_page.IsOk());
  keys("ctrl+Next ctrl+Next");
  ASSERT_TRUE(window_settled(dialog, first_page).IsOk()) << "the page did not change";
  // The first row of the list, below its header, then the delete button: the row goes, or the
  // program says why it stays.
  run_xdotool("mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 91) + " click 1");
  const wxImage chosen = window_settled(dialog);
  keys("Tab space");
  ASSERT_TRUE(wait_until(
      [&] {
        if (ktv.stderr_text().find("Cannot delete entry while media is in use") != std::string::npos) return true;
        const wxImage now = grab_window(dialog);
        return now.IsOk() && chosen.IsOk() && !changed(chosen, now, 0, 0, now.GetWidth(), now.GetHeight()).empty();
      },
      20s))
      << ktv.stderr_text();
  keys("Escape");
  ASSERT_TRUE(gone(ktv, "Cache and File Settings"));
}

TEST(codec_choice_run, the_question_is_remembered_listed_kept_while_playing_and_asked_again_once_deleted) {
  ASSERT_TRUE(gui_available());
  const private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("codec_choice_run");
  const std::string clip = home + "/moving.avi";
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "4", "-c:v", "mpeg4", "-q:v", "2",
                          "-pix_fmt", "yuv420p", clip}));
  program_runner ktv("ktv_clips_driver", home);
  write_file(ktv.settings_folder() + "/config/config.xml", settings());
  const std::string config = ktv.settings_folder() + "/config/config.xml";
  const auto codec = [&] {
    const std::string text = read_file(config);
    const size_t at = text.find("filename=\"" + clip + "\"");
    if (at == std::string::npos) return std::string("<none>");
    const size_t element = text.rfind('<', at);
    const size_t value = text.find("internal_externalcodec=\"", element);
    return value == std::string::npos ? std::string("<missing>")
                                      : text.substr(value + 24, text.find('"', value + 24) - value - 24);
  };

  // First placement: the question, answered with Return ("External Codec", remembered).
  ASSERT_TRUE(ktv.start({"--place", "1", "1", clip}));
  ASSERT_TRUE(focus(ktv, "moving.avi")) << ktv.stderr_text();
  keys("Return");
  ASSERT_TRUE(wait_until([&] { return ktv.stderr_text().find("driver placed 1 1 1") != std::string::npos; }, 60s))
      << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  EXPECT_EQ(codec(), "external");

  // Placed again: no question; the entry cannot be deleted while the clip plays.
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main, {"--place", "1", "1", clip})) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ktv.stderr_text().find("driver placed 1 1 1") != std::string::npos; }, 60s));
  EXPECT_EQ(ktv.window_id("^moving.avi$"), 0u) << "the remembered answer asks nothing";
  delete_first_file_setting(ktv, main);
  EXPECT_TRUE(wait_until(
      [&] { return ktv.stderr_text().find("Cannot delete entry while media is in use") != std::string::npos; }, 10s))
      << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  EXPECT_EQ(codec(), "external");

  // Without the clip the entry goes; the next placement asks again.
  ASSERT_TRUE(start_with_main_window(ktv, main)) << ktv.stderr_text();
  delete_first_file_setting(ktv, main);
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  EXPECT_EQ(codec(), "<none>");
  ASSERT_TRUE(ktv.start({"--place", "1", "1", clip}));
  EXPECT_TRUE(focus(ktv, "moving.avi")) << "asked again";
  keys("Escape");
  ASSERT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
}  // namespace ktv::test
