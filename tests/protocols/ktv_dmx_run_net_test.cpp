// The real program with Art-Net and sACN on loopback: a show archive maps DMX channels to track
// faders, the tests' python peer (dmx_peer.py) moves them over Art-Net and sACN, "/ktv/io/simulate"
// moves them with an event text, and the "info" replies and the output window's picture follow. A
// lighting desk on the same computer (the peer as a desk, sharing port 6454) and the program see
// each other whichever starts first; a desk that stops sending leaves the faders and the picture as
// they were. A legacy show's DMX mapping file loads too. The whole test process first enters a
// network namespace of its own that holds only the loopback interface.
#include <gtest/gtest.h>

#include <cmath>

#include "io/ktv_iobase.h"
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

// What a desk prints of the program's output: a line of universe 1 whose only level is channel 10 at 255.
bool desk_got_output(const std::string& text) {
  const std::string tail = " nonzero=10:255";
  size_t at = 0;
  while ((at = text.find("dmx universe=1 sequence=", at)) != std::string::npos) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return true;
    at += 1;
  }
  return false;
}

// The set-up the README gives a lighting technician: the program sends on its first universe (Art-Net
// universe 1), a desk on the same computer sends Art-Net universe 2 ("Universe 3" on most desks) to
// the program's second universe, whose channel 1 moves the first track's fader; channel 2 runs a
// script that sends channel 10 back. The desk started before the program and a desk started after it
// (on the third universe) both list the program's node and get its output, and the program takes both
// desks' levels, broadcast or unicast, but not its own output heard back.
TEST(dmx_run, a_desk_on_the_same_computer_and_the_program_share_art_net_whichever_starts_first) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("dmx-desk");
  dmx_peer_process first(home + "/first-desk.txt", {"artnet-desk", "120", "--universe", "2", "--levels", "1=51,2=255"});
  ASSERT_TRUE(wait_until([&] { return first.shows("ready"); }, 10s)) << first.text();
  dmx_run run(home);
  const std::string script = "function on_trigger(v) { ktv.send_dmx(9, v); }";
  write_file(run.ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file(
                 "<osc receive=\"1\" sendingreply=\"1\"/>"
                 "<io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" universe_count=\"3\"/></dmx></io>"
                 "<dmxmappings currentconfig=\"0\"><config0>"
                 "<iomapline keyA=\"1\" keyB=\"1\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>"
                 "<iomapline keyA=\"0\" keyB=\"10\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>"
                 "<iomapline keyA=\"2\" keyB=\"1\" receiver=\"/ktv/track/2/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>"
                 "<iomapline keyA=\"1\" keyB=\"2\" receiver=\"/ktv/javascript\" script=\"" +
                 iobase_script_encode(script) + "\" delta=\"0\" time=\"0\" type=\"1\"/></config0></dmxmappings>"));
  ASSERT_TRUE(run.ktv.start_with_window("^Palcora 7", 30s)) << run.ktv.stderr_text();
  run.listen(home + "/replies.txt");
  ASSERT_GT(run.replies->pid, 0);
  EXPECT_TRUE(run.reads("/ktv/track/1/Fader", 0.2, 60s)) << run.replies->text() << run.ktv.stderr_text();
  const std::string listed =
      "reply ip=127.0.0.1 bindindex=1 net=0 subnet=0 ports=3 types=c0,c0,c0 swin=1,2,3 swout=1,2,3 short=Lumeranta1";
  EXPECT_TRUE(wait_until([&] { return first.shows(listed) && desk_got_output(first.text()); }, 30s))
      << first.text() << run.ktv.stderr_text();

  // A desk started after the program, sending universe 3 to the program's address.
  dmx_peer_process second(home + "/second-desk.txt",
                          {"artnet-desk", "120", "--universe", "3", "--levels", "1=255", "--to", "127.0.0.1"});
  EXPECT_TRUE(run.reads("/ktv/track/2/Fader", 1.0, 30s)) << second.text() << run.ktv.stderr_text();
  // It gets the program's output although nothing changed since it started: the output is sent again.
  EXPECT_TRUE(wait_until([&] { return second.shows(listed) && desk_got_output(second.text()); }, 30s))
      << second.text() << run.ktv.stderr_text();
  EXPECT_TRUE(run.reads("/ktv/track/1/Fader", 0.2, 20s)) << "the program's own output is no input";

  // A desk on Art-Net universe 0 (its "Universe 1"): the log window names the mistake after the start.
  EXPECT_EQ(run_dmx_peer("artnet-send 6454 0 1=255"), "");
  EXPECT_TRUE(wait_until(
      [&] {
        return run.ktv.stderr_text().find("IO029: Art-Net universe (port-address) 0 from 127.0.0.1:") !=
               std::string::npos;
      },
      20s))
      << run.ktv.stderr_text();
  EXPECT_TRUE(run.ktv.terminate(20s).has_value());
  EXPECT_EQ(run.ktv.stderr_text().find("IO002"), std::string::npos) << run.ktv.stderr_text();
}

// A desk that is closed (sACN ends its stream) or loses its cable (Art-Net just stops) leaves the
// faders where they were and the picture on the output, and the log window names the lost sACN
// source.
TEST(dmx_run, a_desk_that_stops_sending_leaves_the_faders_and_the_picture_as_they_were) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("dmx-desk-gone");
  const char* const mappings =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
      "<config0>\n"
      " <iomapline keyA=\"1\" keyB=\"1\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>\n"
      " <iomapline keyA=\"0\" keyB=\"1\" receiver=\"/ktv/track/2/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>\n"
      "</config0>\n";
  write_file(home + "/faders.dmxmappings", mappings);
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
             "posX=\"1200\" posY=\"600\" sizeX=\"160\" sizeY=\"90\"/></windows><osc receive=\"1\" sendingreply=\"1\"/>"
             "<io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\"/>"
             "<sacn sacn_open=\"1\" networkinterface=\"127.0.0.1\" sacn_universe_mapping=\"1;2\"/></dmx></io>"
             "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(run.ktv.start_with_window("^Palcora 7", 30s, {show})) << run.ktv.stderr_text();
  run.listen(home + "/replies.txt");
  ASSERT_GT(run.replies->pid, 0);
  EXPECT_TRUE(run.info->answers("/ktv/track/1/Fader", 60s)) << run.ktv.stderr_text();
  // The set's patch shows blue on the first track (at its default fader 1); the fader then goes to 0,
  // so that the desk's level is seen to arrive. The patch first: recalling it resets the faders.
  oscsend(run.ktv.osc_port("receiving"), "/ktv/set f 1");
  EXPECT_TRUE(wait_until([&] { return output_window_colour(run.ktv) == 'b'; }, 30s)) << run.ktv.stderr_text();
  oscsend(run.ktv.osc_port("receiving"), "/ktv/io/simulate s \"dmx 2/1 0\"");
  EXPECT_TRUE(run.reads("/ktv/track/1/Fader", 0.0, 20s)) << run.replies->text();

  // sACN universe 1 (the program's universe 2) moves the first track; Art-Net universe 1 the second.
  auto sacn = std::make_unique<dmx_peer_process>(
      home + "/sacn.txt", std::vector<std::string>{"sacn-send", "1", "100", "00112233445566778899aabbccddeeff", "Desk",
                                                   "1=255", "120", "--terminate"});
  auto artnet = std::make_unique<dmx_peer_process>(
      home + "/artnet.txt", std::vector<std::string>{"artnet-desk", "120", "--universe", "1", "--levels", "1=153"});
  EXPECT_TRUE(run.reads("/ktv/track/1/Fader", 1.0, 30s)) << run.replies->text() << run.ktv.stderr_text();
  EXPECT_TRUE(run.reads("/ktv/track/2/Fader", 0.6, 30s)) << run.replies->text() << artnet->text();
  EXPECT_TRUE(wait_until([&] { return output_window_colour(run.ktv) == 'b'; }, 20s)) << run.ktv.stderr_text();

  // The desk is closed: both stop; the sACN source ends its stream.
  sacn->finish();
  artnet->finish();
  EXPECT_TRUE(sacn->shows("ended")) << sacn->text();
  const std::string lost = "IO036: sACN source \"Desk\" (127.0.0.1:";
  // The notice, or (as before) the fader falling when the source is gone.
  EXPECT_TRUE(wait_until(
      [&] {
        if (run.ktv.stderr_text().find(lost) != std::string::npos) return true;
        const double fader = run.info->ask("/ktv/track/1/Fader");
        return fader >= 0 && fader < 0.999;
      },
      30s))
      << run.ktv.stderr_text();
  EXPECT_NE(run.ktv.stderr_text().find("left universe 1 (stream terminated): the levels it sent are held"),
            std::string::npos)
      << run.ktv.stderr_text();
  // Asked twice, each in a frame of its own after the notice.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(run.reads("/ktv/track/1/Fader", 1.0, 10s)) << run.replies->text();
    EXPECT_TRUE(run.reads("/ktv/track/2/Fader", 0.6, 10s)) << run.replies->text();
  }
  EXPECT_EQ(output_window_colour(run.ktv), 'b') << "the picture stays on the output";
  EXPECT_TRUE(run.ktv.terminate(20s).has_value());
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
