// The real program with a fake ENTTEC DMX USB Pro on a pseudo-terminal: a DMX grabber made in the
// Keystone tab's Create panel over a tinted element, its fixture laid out in the "DMX Grabber"
// dialog (4 x 2 RGB pixels from start channel 10; a first try cancelled), sends the tint on
// channels 11 to 34 of the interface's frames, also after the mapping is saved and loaded again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "grabber_run_support.h"
#include "protocols/enttec_fake_pro.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

void write_dmx_settings(program_runner& ktv, const std::string& device) {
  write_grabber_run_settings(ktv, "<dmx connectonstart=\"1\" enttec_device=\"" + device + "\"/>");
}

// The frame carries the tint (255, 128, 64) on channels 11 to 34 (each within two steps) and nothing
// on the others.
bool frame_tinted(const std::vector<uint8_t>& f) {  // start code, then channels 1..512
  if (f.size() != 513) return false;
  const int tint[3] = {255, 128, 64};
  for (int c = 1; c <= 512; ++c) {
    const int want = c >= 11 && c <= 34 ? tint[(c - 11) % 3] : 0;
    if (std::abs(f[static_cast<size_t>(c)] - want) > 2) return false;
  }
  return true;
}

// The last frame the fake received is tinted.
bool last_frame_tinted(fake_pro& pro) {
  const auto frames = pro.frames_copy();
  return !frames.empty() && frame_tinted(frames.back());
}

TEST(grabber_dmx_run, a_fixture_defined_in_the_dialog_drives_the_enttec_channels) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("grabber-dmx-run");
  const std::string show = home + "/tinted.ktv";
  ASSERT_NO_FATAL_FAILURE(write_tinted_show(show));
  fake_pro pro;
  const std::string saved = home + "/saved.ktvkeystone2";
  {
    program_runner ktv("ktv", home);
    write_dmx_settings(ktv, pro.path);
    main_window win;
    std::unique_ptr<frame_steps> steps;
    ASSERT_NO_FATAL_FAILURE(create_and_select_grabber(ktv, win, steps, show, kDmxGrabberRow));
    // The frames the interface had when the last dialog showed and when its closing key went.
    size_t at_open = 0, at_close = 0;
    const auto define = [&](const std::string& close_key) {
      ASSERT_TRUE(wait_until([&] { return bar_button_shown(win, kDefineFixtureRow, home + "/selected.png"); }, 20s));
      steps->click_at(kBarButtonX, kDefineFixtureRow);
      unsigned long dialog = 0;
      ASSERT_TRUE(wait_until([&] { return (dialog = ktv.window_id("^DMX Grabber$")) != 0; }, 20s)) << ktv.stderr_text();
      at_open = pro.frames_copy().size();
      run_xdotool("windowfocus --sync " + std::to_string(dialog));
      ASSERT_TRUE(window_settled(dialog).IsOk()) << "the dialog is not drawn";
      // X, Y and the start channel, one after the other from the first field (the toolkit takes the
      // keys in their order, each Tab before the next field's keys).
      for (const char* value : {"4", "2", "10"}) {
        run_xdotool("key --clearmodifiers ctrl+a");
        run_xdotool("type --delay 50 " + std::string(value));
        run_xdotool("key Tab");
      }
      at_close = pro.frames_copy().size();
      run_xdotool("key " + close_key);
      const bool closed = wait_until([&] { return ktv.window_id("^DMX Grabber$") == 0; }, 20s);
      if (!closed) grab_screen(0, 0, 1920, 1080, home + "/dialog.png");
      ASSERT_TRUE(closed) << home;
      run_xdotool("windowfocus --sync " + std::to_string(win.id));
    };
    ASSERT_NO_FATAL_FAILURE(define("Escape"));
    const size_t cancelled = at_close;
    ASSERT_NO_FATAL_FAILURE(define("alt+o"));
    EXPECT_TRUE(wait_until([&] { return last_frame_tinted(pro); }, 60s)) << ktv.stderr_text();
    // A cancelled dialog changes nothing: the interface gets a frame when its channels change, and
    // none it got from the cancel until the second dialog showed (the program drew many frames
    // meanwhile: the bar button was clicked and the dialog opened) is tinted.
    const auto frames = pro.frames_copy();
    for (size_t i = cancelled; i < at_open && i < frames.size(); ++i)
      ASSERT_FALSE(frame_tinted(frames[i])) << "frame " << i << ": a cancelled dialog changes nothing";
    // The mapping saved from the Keystone menu ("Save Keystone as").
    EXPECT_TRUE(choose_from_menu(win.x + 243, win.y + 12, "Down Down Down Down Return"));
    EXPECT_TRUE(enter_path_in_file_dialog(ktv, "Select a Keystone File", saved, 40s)) << ktv.stderr_text();
    EXPECT_TRUE(wait_until([&] { return read_file(saved).find("KTV_DMX_Fixture") != std::string::npos; }, 40s));
    EXPECT_TRUE(ktv.terminate(20s).has_value());
  }
  // Loaded again in a show of its own: the same channels.
  EXPECT_NE(
      command_output("xmllint --xpath 'string(//Keystone2Grabber_DMX/KTV_DMX_Fixture/@Matrix_XSiyze)' '" + saved + "'"),
      "");
  const std::string again = home + "/again.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(again, "*.ktvkeystone2", saved, error)) << error;
  fake_pro second;
  program_runner ktv("ktv", home);
  write_dmx_settings(ktv, second.path);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {again})) << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return last_frame_tinted(second); }, 40s)) << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
