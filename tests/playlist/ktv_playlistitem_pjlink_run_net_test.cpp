// The real program switches a projector: in a network namespace that holds only loopback, with the
// fake projector (login required) on 127.0.0.1:4352, a cell becomes a PJLINK cue through its menu,
// its editor takes "Power on", dry run off, the password and the projector's host, and playing the
// row over OSC makes the projector receive the login digest and the command while the frames go on.
// Neither config.xml, the show saved with Ctrl+S (its playlist and its config.xml) nor the terminal
// log holds the password or the digest; the machine's password store holds the password, for its
// owner alone.
#include "playlist_run_support.h"
#include "support/ktv_fake_projector.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "Stage9Pass";

// The marker cell (magenta) in the first of three rows.
std::string playlist_file() {
  return one_column_playlist(
      "<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"0\"><CellColor>"
      "<color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor></PlaylistItemNone>",
      3);
}

TEST(pjlink_run, a_cue_made_in_the_editor_switches_the_projector_and_keeps_its_password_out_of_the_show) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  net_run_display display;
  if (!display.open()) return;
  fake_projector projector(t_projector_mode::answers, kPassword, 4352);
  ASSERT_EQ(projector.port(), 4352);

  const std::string home = fresh_folder("pjlink-run");
  // A show archive that holds the playlist.
  std::string error;
  const std::string show = write_show_of_playlist(home, playlist_file(), error);
  ASSERT_FALSE(show.empty()) << error;
  program_runner ktv("ktv", home);
  main_window win;
  write_file(
      ktv.settings_folder() + "/config/config.xml",
      quiet_settings_file("<osc receive=\"1\"/><windows><misc><editor last_active_tab=\"1\"/></misc>"
                          "<out showoutwin=\"1\" posX=\"0\" posY=\"700\" sizeX=\"160\" sizeY=\"90\"/></windows>"));
  ASSERT_TRUE(start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
  const int osc = ktv.osc_port("receiving");

  t_rect cell;
  ASSERT_TRUE(wait_until([&] { return !(cell = magenta_cells(win.grab())).empty(); }, 30s))
      << "the playlist's marker cell shows " << ktv.stderr_text();
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  cell = magenta_cells(win.grab());

  // "PJLINK Projector Control" is the last of the twelve entries of the cell menu's "Input/Output".
  // The cell's editor fills the pane below the grid: its own tab first, then one row per control,
  // 22 pixels apart (the combo, dry run, the password, "Beamers:", one row per projector).
  wxImage plain;
  std::string why;
  const t_rect editor = choose_input_output_conversion(win, steps, cell, 11, plain, why);
  ASSERT_FALSE(editor.empty()) << why;
  const int left = editor.x1, tab_y = editor.y1 + 14;
  const int combo_y = tab_y + 22, dry_y = tab_y + 44, password_y = tab_y + 66, first_beamer_y = tab_y + 110;
  // "Power on", the first entry of the combo's list, which opens below it.
  steps.click_at(left + 80, combo_y);
  steps.click_at(left + 80, combo_y + 22);
  // Dry run off.
  steps.click_at(left + 10, dry_y);
  // The password, ended with Enter (which stores it).
  steps.click_at(left + 80, password_y);
  steps.type(kPassword);
  steps.hold_key("Return");
  // The first projector becomes the fake one: its text replaced, committed with Enter.
  steps.click_at(left + 120, first_beamer_y);
  steps.key("ctrl+a");
  steps.type("127.0.0.1");
  steps.hold_key("Return");

  // Play the row over OSC while the projector holds back its greeting: the exchange waits on its
  // own thread, the frames go on meanwhile, and once released the projector gets the login digest
  // and the command (the exchange gives up after its time-out, so the frames came before that).
  // The last entry is taken a few frames after its Enter: thirty frames go by first.
  ASSERT_TRUE(steps.frames().wait_frames(30, 60s));
  projector.hold_greetings(true);
  oscsend(osc, "/ktv/playlist/play f 0");
  ASSERT_TRUE(wait_until([&] { return projector.connections() > 0; }, 30s)) << ktv.stderr_text();
  const bool frames_went_on = steps.frames().wait_frames(3, 60s);
  projector.hold_greetings(false);
  EXPECT_TRUE(frames_went_on) << "no frames while the projector's exchange waited";
  ASSERT_TRUE(wait_until([&] { return !projector.received().empty(); }, 30s)) << ktv.stderr_text();
  EXPECT_EQ(projector.received(),
            std::vector<std::string>{fake_projector::md5sum(std::string(fake_projector::kChallenge) + kPassword) +
                                     "%1POWR 1\r"})
      << "the exchange waited for the greeting while the frames went on";

  // The saved show's playlist names the projector by host only; the password is in the machine's
  // store. Ctrl+S writes the show to its file (pressed again until the file changes).
  const int64_t before = modified_ns(show);
  ASSERT_TRUE(wait_until(
      [&] {
        run_xdotool("windowfocus --sync " + std::to_string(win.id));
        run_xdotool("key --delay 150 ctrl+s");
        return wait_until([&] { return modified_ns(show) != before; }, 5s);
      },
      30s))
      << ktv.stderr_text();
  const std::string playlist = home + "/saved.ktvplaylist";
  ASSERT_EQ(std::system(("unzip -p '" + show + "' ktv_saved.ktvplaylist > '" + playlist + "'").c_str()), 0);
  const std::string archive = home + "/saved-members.txt";
  ASSERT_EQ(std::system(("unzip -p '" + show + "' > '" + archive + "'").c_str()), 0);
  EXPECT_EQ(std::system(("xmllint --noout '" + playlist + "'").c_str()), 0);
  EXPECT_EQ(xpath(playlist, "string(//PlaylistItemPJLINKCommand/@PJlinkAction)"), "Power on") << read_file(playlist);
  EXPECT_EQ(xpath(playlist, "string(//PlaylistItemPJLINKCommand/@PJlinkDialog)"), "0");
  EXPECT_EQ(xpath(playlist, "string(//PlaylistItemPJLINKCommand/@BeamerList)"),
            "127.0.0.1,192.168.1.2,192.168.1.3,192.168.1.4");
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  const std::string store = ktv.settings_folder() + "/config/pjlink_passwords.xml";
  EXPECT_NE(read_file(store).find(kPassword), std::string::npos) << read_file(store);
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string digest = fake_projector::md5sum(std::string(fake_projector::kChallenge) + kPassword);
  EXPECT_NE(read_file(archive).find("LumerantaConfiguration20"), std::string::npos) << "the show's config.xml is read";
  for (const auto& [what, text] : {std::pair{"the saved show", read_file(archive)},
                                   {"config.xml", read_file(ktv.settings_folder() + "/config/config.xml")},
                                   {"the log", ktv.stderr_text()}}) {
    EXPECT_EQ(text.find(kPassword), std::string::npos) << what;
    EXPECT_EQ(text.find(digest), std::string::npos) << what;
  }
  EXPECT_FALSE(read_file(ktv.settings_folder() + "/config/config.xml").empty());
}

}  // namespace
}  // namespace ktv::test
