// End-to-end: the real program from a program folder of its own, on a display and in a network
// namespace of the test's own, driven from the keyboard and the pointer. The kiosk menu's entry
// simulates a DMX event that the show's mapping turns into a fader move (read back over OSC), only
// once the settings password is given; a wrong password in "End Kiosk Mode" keeps kiosk mode. Ctrl+3
// switches a pack off by renaming its file, and "Update Shaders From" with the test's HTTPS server
// as source writes the served packs into "effects/", which OK stores and loads.

#include "dialogs/ktv_password_protector.h"
#include "editor/ktv_showarchive.h"
#include "effects/effect_pack_maker.h"
#include "playlist/playlist_run_support.h"
#include "support/ktv_net_run.h"
#include "support/ktv_window_keys.h"
#include "support/ktv_https_test_server.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program folder of its own: the build's folders, with an effects folder of the test's.
std::string program_folder(const std::string& name) {
  const std::string folder = fresh_folder(name);
  for (const auto& entry : fs::directory_iterator(KTV_BIN_DIR)) {
    if (entry.path().filename() != "effects")
      fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
  }
  fs::create_directory(folder + "/effects");
  return folder;
}

const char* const kMappings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<config0>\n"
    " <iomapline keyA=\"0\" keyB=\"1\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>\n"
    "</config0>\n";

TEST(kiosk_shader_run, the_kiosk_menu_runs_its_entry_behind_the_password_and_keeps_kiosk_mode_without_it) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("kiosk-run");
  write_file(home + "/faders.dmxmappings", kMappings);
  const std::string show = home + "/kiosk.ktv";
  std::string error;
  ASSERT_TRUE(show_archive_write(show,
                                 {{show_archive_entry_name("*.dmxmappings"),
                                   [&](const std::string& temp) {
                                     return std::system(
                                                ("cp '" + home + "/faders.dmxmappings' '" + temp + "'").c_str()) == 0;
                                   }}},
                                 error))
      << error;

  program_runner ktv("ktv", home);
  ktv.set_working_folder(program_folder("kiosk-program"));
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"/>"));
  write_file(ktv.settings_folder() + "/config/kioskmode.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kiosk>"
             "<entry EntryTitle=\"Fader auf 60 \xE2\x80\x93 Akt 1\" EntryCommand=\"dmx 1/1 0.6\" "
             "EntryDescription=\"Moves the first fader\"/></kiosk>");
  ASSERT_TRUE(write_settings_password(ktv.settings_folder() + "/config/password.txt", "s3cret", error)) << error;
  main_window m;
  ASSERT_TRUE(start_with_main_window(ktv, m, {show})) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  const int port = ktv.osc_port("receiving");
  osc_info info(port, replies);
  const auto fader = [&] { return info.value("/ktv/track/1/Fader", 30s); };
  const double before = fader();
  ASSERT_GE(before, 0) << replies.text();
  ASSERT_GT(std::fabs(before - 0.6), 0.01);

  // File > "Go Kiosk Mode" (behind the password), then the overlay opens the kiosk menu.
  const int editor_x = m.width * 7 / 20, editor_y = m.height / 2;
  const auto overlay = [&] {
    return red_pixels(m.grab(), editor_x - 50, editor_y - 50, editor_x + 50, editor_y + 50) > 8000;
  };
  ASSERT_TRUE(choose_menu_entry(m, 0, 10));
  if (focus(ktv, "Password needed")) {
    type("s3cret");
    keys("Return");
    ASSERT_TRUE(gone(ktv, "Password needed"));
  }
  ASSERT_TRUE(wait_until(overlay, 20s)) << ktv.stderr_text();
  const auto open_menu = [&] {
    m.click(editor_x, editor_y);
    return focus(ktv, "Kiosk Mode") != 0;
  };
  ASSERT_TRUE(open_menu()) << ktv.stderr_text();

  // "Select" with a wrong password runs nothing and the menu stays; with the right one the fader moves.
  keys("Tab Tab space");
  ASSERT_TRUE(focus(ktv, "Password needed")) << ktv.stderr_text();
  type("wrong");
  keys("Return");
  ASSERT_TRUE(gone(ktv, "Password needed"));
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("PW009") != std::string::npos; }, 10s));
  ASSERT_TRUE(focus(ktv, "Kiosk Mode")) << "the menu stays open";
  EXPECT_NEAR(fader(), before, 1e-3) << "nothing ran";
  keys("space");
  ASSERT_TRUE(focus(ktv, "Password needed")) << ktv.stderr_text();
  type("s3cret");
  keys("Return");
  ASSERT_TRUE(gone(ktv, "Kiosk Mode")) << "the chosen entry closes the menu";
  EXPECT_TRUE(wait_until([&] { return std::fabs(fader() - 0.6) < 1e-3; }, 20s)) << replies.text() << ktv.stderr_text();
  EXPECT_TRUE(overlay()) << "still in kiosk mode";

  // "End Kiosk Mode" with a wrong password: the menu closes, kiosk mode stays; the right one ends it.
  ASSERT_TRUE(open_menu());
  keys("Tab Tab Tab");
  type("wrong");
  keys("Tab space");
  ASSERT_TRUE(gone(ktv, "Kiosk Mode"));
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("KM002") != std::string::npos; }, 10s));
  EXPECT_TRUE(overlay()) << "kiosk mode stays";
  ASSERT_TRUE(open_menu());
  keys("Tab Tab Tab");
  type("s3cret");
  keys("Tab space");
  ASSERT_TRUE(gone(ktv, "Kiosk Mode"));
  EXPECT_TRUE(wait_until([&] { return !overlay(); }, 20s)) << "kiosk mode ends";
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

TEST(kiosk_shader_run, ctrl_3_renames_a_pack_and_downloads_the_packs_of_the_test_server) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("shader-run");
  const std::string program = program_folder("shader-program");
  const std::string effects = program + "/effects";
  // One pack in the effects folder, first in the list.
  ASSERT_TRUE(make_pack(effects + "/aprobe.fxpack", {{"effects/aprobe.kqf", kPlainFragment}}));
  ASSERT_TRUE(make_pack(home + "/served.fxpack", {{"effects/served.kqf", kPlainFragment}}));
  const test_certificate certificate = make_test_certificate(home + "/certificates", "server");
  https_test_server server(
      certificate, {{"/packs/fxpack.txt", {https_test_server::ok_answer("dl/served.fxpack ../out.fxpack\n")}},
                    {"/packs/dl/served.fxpack", {https_test_server::ok_answer(read_file(home + "/served.fxpack"))}}});
  const std::string source = "127.0.0.1:" + std::to_string(server.port()) + "/packs/";

  program_runner ktv("ktv", home);
  ktv.set_working_folder(program);
  write_file(ktv.settings_folder() + "/config/config.xml",
             // The chosen source in other letter case: OK stores the listed one.
             quiet_settings_file("<shader ca_file=\"" + certificate.cert_file +
                                 "\" shader_download_source_selected=\"127.0.0.1:" + std::to_string(server.port()) +
                                 "/PACKS/" + "\"><shader_download_sources string_array_count=\"1\" item_0=\"" + source +
                                 "\"/></shader>"));
  main_window m;
  ASSERT_TRUE(start_with_main_window(ktv, m)) << ktv.stderr_text();

  // Ctrl+3; the first row is the probe pack: a double-click switches it off. (The dialog is 900 x 500
  // pixels: its first row, "Update Shaders From" and OK at fixed places.)
  run_xdotool("windowfocus --sync " + std::to_string(m.id));
  keys("ctrl+3");
  const unsigned long dialog = focus(ktv, "Shader Management");
  ASSERT_TRUE(dialog) << ktv.stderr_text();
  const auto click_at = [&](int x, int y, int count) {
    run_xdotool("mousemove --sync --window " + std::to_string(dialog) + " " + std::to_string(x) + " " +
                std::to_string(y) + " click --repeat " + std::to_string(count) + " --delay 80 1");
  };
  click_at(40, 52, 2);
  EXPECT_TRUE(wait_until([&] { return fs::exists(effects + "/_aprobe.fxpack"); }, 20s)) << ktv.stderr_text();
  EXPECT_FALSE(fs::exists(effects + "/aprobe.fxpack"));

  // "Update Shaders From": the served pack lands below "effects/", the climbing name nowhere.
  click_at(90, 433, 1);
  EXPECT_TRUE(wait_until([&] { return fs::exists(effects + "/dl/served.fxpack"); }, 30s)) << ktv.stderr_text();
  EXPECT_TRUE(gone(ktv, "Downloading, please be patient ...")) << ktv.stderr_text();
  EXPECT_EQ(read_file(effects + "/dl/served.fxpack"), read_file(home + "/served.fxpack"));
  EXPECT_FALSE(fs::exists(program + "/out.fxpack"));

  // OK stores the sources and loads the packs again.
  ASSERT_TRUE(focus(ktv, "Shader Management"));
  click_at(403, 476, 1);
  ASSERT_TRUE(gone(ktv, "Shader Management"));
  EXPECT_TRUE(ktv.terminate(30s).has_value());
  EXPECT_NE(read_file(ktv.settings_folder() + "/config/config.xml").find("shader_download_source_selected=\"" + source),
            std::string::npos)
      << "OK stored the chosen source";
  EXPECT_NE(ktv.stderr_text().find("FX011: Effect pack ../out.fxpack is refused"), std::string::npos)
      << ktv.stderr_text();
  for (const char* code : {"FX003", "FX010", "FX012"})
    EXPECT_EQ(ktv.stderr_text().find(code), std::string::npos) << code << ktv.stderr_text();
}

}  // namespace
}  // namespace ktv::test
