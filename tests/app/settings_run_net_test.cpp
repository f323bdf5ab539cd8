// End-to-end: the settings commands of the real program, driven from the keyboard on a display of
// the test's own, with oscdump on the loopback reply port. The stability dialog's frame rate shows
// in the live sign's frame counter; "Set password" locks Ctrl+4 and closing behind the
// prompt; the windows dialog opens the output window, places it over the ticked monitor with
// "do(r)", takes typed arithmetic and opens the dome wizard; a show with other settings brings up
// the mismatch dialog, whose project choices are written before the restart question; a show
// started from the command line runs (OSC answered, its preload playing) while that dialog waits.
#include "playlist/playlist_run_support.h"
#include "support/ktv_net_run.h"
#include "support/ktv_window_keys.h"
#include "support/ktv_loopback.h"
#include "support/ktv_pdf_file.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_settings_file.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// The frames drawn between each two live signs from the index'th sign on. The program sends a live
// sign from the first frame at least a second after the one before. At 1 frame per second, at most
// four frames come between two signs however slow the machine is (a frame that came late is
// followed by one more at once, and a frame just short of the second sends no sign); at 30 per
// second as many more as the machine draws (only a machine that draws no more than four frames a
// second anyway cannot tell the two apart).
std::vector<long long> frames_between_signs(const std::string& dump, size_t from) {
  const auto signs = live_signs(dump);
  std::vector<long long> frames;
  for (size_t i = std::max<size_t>(from, 1); i < signs.size(); ++i)
    frames.push_back(signs[i].second - signs[i - 1].second);
  return frames;
}

// A settings command behind the password: the accelerator typed into the main window, then the
// password into the prompt; true when the prompt showed.
bool command_with_password(const program_runner& ktv, const main_window& main, const std::string& accelerator,
                           const std::string& password) {
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys(accelerator);
  if (!focus(ktv, "Password needed")) return false;
  type(password);
  keys("Return");
  return gone(ktv, "Password needed");
}

TEST(settings_run, frame_rate_password_output_window_and_dome_wizard_from_the_keyboard) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // One monitor smaller than the screen, set the way "xrandr --setmonitor" sets it: the automatic
  // output setup takes the monitor's rectangle, not the screen's.
  private_x_display display;
  ASSERT_TRUE(display.ok());
  ASSERT_EQ(std::system("xrandr --setmonitor STAGE 1280/338x720/190+0+0 screen >/dev/null"), 0);
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  const std::string home = fresh_folder("settings-run");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc sendingreply=\"1\"><sendingreply sendlivesign=\"1\"/></osc>"));
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main)) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  ASSERT_TRUE(wait_until([&] { return live_signs(replies.text()).size() >= 3; }, 60s)) << replies.text();

  // Ctrl+5: the frame rate slider to its minimum, 1 frame per second.
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys("ctrl+5");
  ASSERT_TRUE(focus(ktv, "Stability and Performance")) << ktv.stderr_text();
  keys("ctrl+Next Home Return");
  ASSERT_TRUE(gone(ktv, "Stability and Performance"));
  // The first two signs read after the dialog closed may still count frames of the old rate (one
  // may have been on its way); from the next one on, one to four frames come between two signs.
  const size_t before = live_signs(replies.text()).size();
  ASSERT_TRUE(wait_until([&] { return live_signs(replies.text()).size() >= before + 5; }, 60s)) << replies.text();
  for (long long frames : frames_between_signs(replies.text(), before + 2)) {
    EXPECT_LE(frames, 4) << "the frame rate slider at its minimum, 1 frame per second\n" << replies.text();
  }

  // "Set password": twice the same entry; Escape then leaves the dialog, the password stays.
  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  keys("ctrl+5");
  ASSERT_TRUE(focus(ktv, "Stability and Performance"));
  keys("Tab space");
  ASSERT_TRUE(focus(ktv, "Settings password"));
  type("s3cret");
  keys("Tab");
  type("s3cret");
  keys("Return");
  ASSERT_TRUE(gone(ktv, "Settings password"));
  ASSERT_TRUE(focus(ktv, "Stability and Performance"));
  keys("Escape");
  ASSERT_TRUE(gone(ktv, "Stability and Performance"));
  const std::string record = read_file(ktv.settings_folder() + "/config/password.txt");
  EXPECT_EQ(record.rfind("ktv-pbkdf2-sha256$", 0), 0u) << record;
  EXPECT_EQ(record.find("s3cret"), std::string::npos);

  // File > Exit (the ninth entry of the File menu) is behind the password: a wrong entry keeps the
  // program running.
  ASSERT_TRUE(choose_menu_entry(main, 0, 9));
  ASSERT_TRUE(focus(ktv, "Password needed"));
  type("wrong");
  keys("Return");
  ASSERT_TRUE(gone(ktv, "Password needed"));
  EXPECT_FALSE(ktv.has_window("^Shutdown$")) << "the wrong password closes nothing";
  EXPECT_TRUE(ktv.running());

  // Ctrl+4 now asks; a wrong entry opens nothing (the next Ctrl+4 reaches the main window and asks
  // again), the right one opens the dialog. "Open Output Window", OK: the output window shows.
  ASSERT_TRUE(command_with_password(ktv, main, "ctrl+4", "wrong"));
  ASSERT_TRUE(command_with_password(ktv, main, "ctrl+4", "s3cret")) << "the wrong entry opened nothing";
  ASSERT_TRUE(focus(ktv, "Windows Startup Misc"));
  keys("ctrl+Next space Return");
  ASSERT_TRUE(gone(ktv, "Windows Startup Misc"));
  unsigned long output = 0;
  ASSERT_TRUE(wait_until([&] { return (output = ktv.window_id("^Palcora Output$")) != 0; }, 30s));

  // The monitor ticked, "do(r)": the output window covers the monitor at once. "1920*2" typed into
  // the width is stored as 3840.
  ASSERT_TRUE(command_with_password(ktv, main, "ctrl+4", "s3cret"));
  ASSERT_TRUE(focus(ktv, "Windows Startup Misc"));
  keys("ctrl+Next Tab Tab space Tab Tab Tab Tab Tab space");
  int x = -1, y = -1, w = 0, h = 0;
  EXPECT_TRUE(
      wait_until([&] { return window_geometry(output, x, y, w, h) && x == 0 && y == 0 && w == 1280 && h == 720; }, 20s))
      << x << "," << y << " " << w << "x" << h;
  keys("shift+Tab shift+Tab shift+Tab shift+Tab ctrl+a");
  type("1920*2");
  keys("shift+Tab Return");
  ASSERT_TRUE(gone(ktv, "Windows Startup Misc"));

  // The wizard button opens the dome wizard; Escape ends both.
  ASSERT_TRUE(command_with_password(ktv, main, "ctrl+4", "s3cret"));
  ASSERT_TRUE(focus(ktv, "Windows Startup Misc"));
  // From the first page's first control back to the page tabs, then to the last page.
  keys("shift+Tab End Tab Tab space");
  EXPECT_TRUE(focus(ktv, "DomePro Auto Projection Correction Wizard")) << ktv.stderr_text();
  keys("Escape");
  EXPECT_TRUE(gone(ktv, "DomePro Auto Projection Correction Wizard"));
  ASSERT_TRUE(focus(ktv, "Windows Startup Misc"));
  keys("Escape");
  ASSERT_TRUE(gone(ktv, "Windows Startup Misc"));

  // A termination request of the system asks nobody: the program ends at once, its settings saved.
  ASSERT_TRUE(ktv.terminate(30s).has_value()) << ktv.stderr_text();
  const std::string config = read_file(ktv.settings_folder() + "/config/config.xml");
  EXPECT_EQ(setting_in(config, "/performance/", "framerate"), "1");
  EXPECT_EQ(setting_in(config, "/windows/out/", "showoutwin"), "1");
  EXPECT_EQ(setting_in(config, "/windows/out/", "sizeX"), "3840");
  EXPECT_EQ(setting_in(config, "/windows/out/", "posX"), "0");
  EXPECT_EQ(setting_in(config, "/windows/out/", "sizeY"), "720");
  EXPECT_EQ(setting_in(config, "/windows/out/", "removedecoration"), "1");
}

TEST(settings_run, a_show_with_other_settings_asks_which_to_keep_and_then_to_restart) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("settings-mismatch");
  // A show archive whose settings ask for 25 frames per second and three tracks.
  const std::string show = home + "/other.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(show, {}, error,
                                    "<performance framerate=\"25\"/><windows><misc track_count=\"3\"/></windows>"))
      << error;
  program_runner ktv("ktv", home);
  // Boxes on: the restart question and the shut-down question are the operator's.
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" ?><LumerantaConfiguration20><Configuration0><stability "
             "open_error_message_boxes=\"1\"/><windows><misc showsplash=\"0\"/></windows></Configuration0>"
             "</LumerantaConfiguration20>");
  ASSERT_TRUE(ktv.start({show}));
  // Project for both rows (arrow keys within a row's pair, Tab to the next row), then OK.
  ASSERT_TRUE(focus(ktv, "C003: Mismatch between project and system property detected")) << ktv.stderr_text();
  keys("Right Tab Right Return");
  ASSERT_TRUE(gone(ktv, "C003: Mismatch between project and system property detected"));
  // The track count needs a restart: Yes closes the program the normal way, which asks again.
  ASSERT_TRUE(focus(ktv, "Lumeranta: Please restart")) << ktv.stderr_text();
  keys("Return");
  ASSERT_TRUE(focus(ktv, "Lumeranta: Shutdown"));
  keys("Return");
  ASSERT_TRUE(ktv.wait_for_exit(30s).has_value()) << ktv.stderr_text();
  const std::string config = read_file(ktv.settings_folder() + "/config/config.xml");
  EXPECT_EQ(setting_in(config, "/performance/", "framerate"), "25");
  EXPECT_EQ(setting_in(config, "/windows/misc/", "track_count"), "3");
}

// An installation that starts its show at power-on: the show (a preload of a blue picture, its
// settings asking for 25 frames per second) is the command line's; message boxes are off. The
// mismatch dialog shows over the running program and waits, while the output, OSC and the preload
// go on with this machine's settings; OK then keeps them.
TEST(settings_run, a_show_from_the_command_line_runs_while_the_mismatch_dialog_waits) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("settings-mismatch-unattended");
  write_file(home + "/blue.pdf", solid_pages_pdf({"0 0 1"}));
  write_file(home + "/show.ktvpreload",
             "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\" track_placement_index=\"0\" "
             "layer_placement_index=\"0\"><Clip movie=\"" +
                 home +
                 "/blue.pdf\"><InnerWidget id=\"7\"/></Clip>"
                 "<Layer clipid=\"7\" positioninstack=\"0\"/></clipdescription><tabs><first_tab/></tabs>"
                 "</lumeranta_preload_file>");
  std::string error;
  ASSERT_TRUE(write_show_archive_of(home + "/with-settings.ktv", {{"*.ktvpreload", home + "/show.ktvpreload"}}, error,
                                    "<performance framerate=\"25\"/>"))
      << error;
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" ?><LumerantaConfiguration20><Configuration0><stability "
             "open_error_message_boxes=\"0\"/><osc receive=\"1\" sendingreply=\"1\"/><windows><misc "
             "showsplash=\"0\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"900\" posY=\"600\" "
             "sizeX=\"320\" sizeY=\"180\"/></windows><media><pdf pdf_render_resolution_dpi=\"72\"/></media>"
             "</Configuration0></LumerantaConfiguration20>");
  ASSERT_TRUE(ktv.start({home + "/with-settings.ktv"})) << ktv.stderr_text();
  const std::string title = "C003: Mismatch between project and system property detected";
  const unsigned long dialog = ktv.wait_for_window(title, 60s);
  ASSERT_NE(dialog, 0u) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  EXPECT_TRUE(osc_info(ktv, replies).answers("/ktv/playlist", 30s)) << "OSC is answered\n" << ktv.stderr_text();
  oscsend(ktv.osc_port("receiving"), "/ktv/preload/1 s play");
  EXPECT_TRUE(wait_until([&] { return output_window_colour(ktv) == 'b'; }, 30s))
      << "the preload plays: " << output_window_colour(ktv) << "\n"
      << ktv.stderr_text();
  EXPECT_NE(ktv.window_id(title), 0u) << "the dialog still waits";
  // The operator answers: OK keeps this machine's 30 frames per second.
  ASSERT_TRUE(focus(ktv, title));
  keys("Return");
  ASSERT_TRUE(gone(ktv, title));
  ASSERT_TRUE(ktv.terminate(30s).has_value()) << ktv.stderr_text();
  const std::string config = read_file(ktv.settings_folder() + "/config/config.xml");
  EXPECT_EQ(setting_in(config, "/performance/", "framerate"), "30");
}

}  // namespace
}  // namespace ktv::test
