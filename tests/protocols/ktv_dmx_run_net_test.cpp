// The real program with Art-Net and sACN on loopback: a show archive maps DMX channels to track
// faders, the tests' python peer (dmx_peer.py) moves them over Art-Net and sACN, "/ktv/io/simulate"
// moves them with an event text, and the "info" replies and the output window's picture follow. A legacy show's
// DMX mapping file loads too. The whole test process first enters a network namespace of its own
// that holds only the loopback interface.
#include <gtest/gtest.h>

#include <cmath>

#include "output/set_run_support.h"
#include "protocols/dmx_peer.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

const char* const kMappings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<config0>\n"
    " <iomapline keyA=\"0\" keyB=\"1\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>\n"
    " <iomapline keyA=\"2\" keyB=\"17\" receiver=\"/ktv/track/2/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>\n"
    "</config0>\n";

const char* const kDmxSettings =
    "<osc receive=\"1\" sendingreply=\"1\"/>"
    "<io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\"/>"
    "<sacn sacn_open=\"1\" networkinterface=\"127.0.0.1\" sacn_universe_mapping=\"5;3\"/></dmx></io>";

// A set whose one patch shows a blue picture on the first track.
std::string blue_patch_set(const std::string& home) {
  return set_file_text("<LumerantaPatch_V2_0 title=\"Blue\"><Track><Clip movie=\"" + home +
                       "/blue.png\"><InnerWidget id=\"7\"/></Clip><Layer clipid=\"7\" positioninstack=\"0\"/></Track>"
                       "</LumerantaPatch_V2_0>");
}

struct dmx_run {
  explicit dmx_run(const std::string& home) : ktv("ktv", home) {}
  // oscdump on the reply port of the started program.
  void listen(const std::string& file) {
    replies = std::make_unique<oscdump>(ktv.osc_port("sendingreply"), file);
    info = std::make_unique<osc_info>(ktv, *replies);
  }
  // Asks "info" of the address until the reply reads the value.
  bool reads(const std::string& address, double expected, std::chrono::milliseconds timeout,
             const std::function<void()>& each = {}) {
    return info->reads(address, expected, timeout, 1e-3, each);
  }
  program_runner ktv;
  std::unique_ptr<oscdump> replies;
  std::unique_ptr<osc_info> info;
};

TEST(dmx_run, art_net_sacn_and_event_texts_move_the_faders_a_show_maps) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("dmx-run");
  write_file(home + "/faders.dmxmappings", kMappings);
  ASSERT_TRUE(write_colour_pictures(home));
  write_file(home + "/blue.kqs", blue_patch_set(home));
  const std::string show = home + "/dmx.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(
      show, {{"*.dmxmappings", home + "/faders.dmxmappings"}, {"*.kqs", home + "/blue.kqs"}}, error))
      << error;
  dmx_run run(home);
  write_file(run.ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/><out showoutwin=\"1\" "
             "posX=\"1200\" posY=\"600\" sizeX=\"160\" sizeY=\"90\"/></windows>" +
                 std::string(kDmxSettings) + "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(run.ktv.start_with_window("^Palcora 7", 30s, {show})) << run.ktv.stderr_text();
  run.listen(home + "/replies.txt");
  ASSERT_GT(run.replies->pid, 0);

  // Art-Net universe 1, channel 1 at 51: the first track's fader at 0.2 (sent again until it shows:
  // the program may not listen yet).
  EXPECT_TRUE(run.reads("/ktv/track/1/Fader", 0.2, 60s, [] { run_dmx_peer("artnet-send 6454 1 1=51"); }))
      << run.replies->text() << run.ktv.stderr_text();
  // The set's patch puts the blue picture on that track: the output shows it as the fader goes up
  // and down over Art-Net.
  oscsend(run.ktv.osc_port("receiving"), "/ktv/set f 1");
  run_dmx_peer("artnet-send 6454 1 1=255");
  EXPECT_TRUE(wait_until([&] { return output_window_colour(run.ktv) == 'b'; }, 20s)) << run.ktv.stderr_text();
  run_dmx_peer("artnet-send 6454 1 1=0");
  EXPECT_TRUE(wait_until([&] { return output_window_colour(run.ktv) == 'k'; }, 20s)) << run.ktv.stderr_text();
  EXPECT_TRUE(run.reads("/ktv/track/1/Fader", 0.0, 20s)) << run.replies->text();
  run_dmx_peer("artnet-send 6454 1 1=255");
  EXPECT_TRUE(wait_until([&] { return output_window_colour(run.ktv) == 'b'; }, 20s)) << run.ktv.stderr_text();
  // An event text at "/ktv/io/simulate" moves it as the DMX device's own event would.
  oscsend(run.ktv.osc_port("receiving"), "/ktv/io/simulate s \"dmx 1/1 0.6\"");
  EXPECT_TRUE(run.reads("/ktv/track/1/Fader", 0.6, 20s)) << run.replies->text();
  // sACN universe 5 feeds universe 3: channel 17 moves the second track's fader.
  dmx_peer_process source(home + "/sacn.txt",
                          {"sacn-send", "5", "100", "00112233445566778899aabbccddeeff", "Run", "17=255", "60"});
  EXPECT_TRUE(run.reads("/ktv/track/2/Fader", 1.0, 30s)) << run.replies->text() << run.ktv.stderr_text();
  EXPECT_TRUE(run.ktv.terminate(20s).has_value());
  EXPECT_EQ(run.ktv.stderr_text().find("LS101"), std::string::npos) << run.ktv.stderr_text();
}

TEST(dmx_run, a_legacy_shows_dmx_file_maps_the_channels) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("dmx-legacy");
  write_file(home + "/faders.dmxmappings", kMappings);
  const std::string show = home + "/old.xml";
  write_file(show, "<ktv_showfile><showfilemembers dmxfile=\"" + home + "/faders.dmxmappings\"/></ktv_showfile>");
  dmx_run run(home);
  write_file(run.ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"/>"));
  ASSERT_TRUE(run.ktv.start_with_window("^Palcora 7", 30s, {show})) << run.ktv.stderr_text();
  run.listen(home + "/replies.txt");
  ASSERT_GT(run.replies->pid, 0);
  EXPECT_TRUE(run.reads("/ktv/track/2/Fader", 0.4, 60s,
                        [&] { oscsend(run.ktv.osc_port("receiving"), "/ktv/io/simulate s \"dmx 3/17 0.4\""); }))
      << run.replies->text() << run.ktv.stderr_text();
  EXPECT_TRUE(run.ktv.terminate(20s).has_value());
  EXPECT_EQ(run.ktv.stderr_text().find("LS101"), std::string::npos) << run.ktv.stderr_text();
}

TEST(dmx_run, the_runner_refuses_art_net_and_sacn_off_loopback) {
  for (const char* settings : {"<io><dmx><artnet networkinterface=\"10.0.0.2\"/></dmx></io>",
                               "<io><dmx><sacn networkinterface=\"0.0.0.0\"/></dmx></io>",
                               "<io><dmx><artnet output_targets=\"127.0.0.1;10.1.1.1:6454\"/></dmx></io>"}) {
    const std::string home = fresh_folder("dmx-refuse");
    program_runner ktv("ktv", home);
    write_file(ktv.settings_folder() + "/config/config.xml", std::string("<LumerantaConfiguration20><Configuration0>") +
                                                                 settings +
                                                                 "</Configuration0></LumerantaConfiguration20>");
    EXPECT_FALSE(ktv.start()) << settings;
    EXPECT_EQ(ktv.pid(), -1) << settings;
  }
}

}  // namespace
}  // namespace ktv::test
