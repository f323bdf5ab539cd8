// The real program plays device cues: in a network namespace that holds only loopback, a show
// archive holds a playlist whose rows are an OSC cue (to the test's own UDP socket, and to a host
// name that does not resolve) and an IO command cue, and a DMX mapping that binds universe 1,
// channel 1 to the first track's fader. Playing the rows over OSC makes the OSC message arrive
// whole, with its UTF-8 string, and the IO command moves the fader, which "info" then reads. A cell
// made an OSC cue through its menu takes the address typed into its editor and sends to it.
#include "core/ktv_osc_reply.h"
#include "editor/ktv_showarchive.h"
#include "playlist_run_support.h"
#include "protocols/dmx_peer.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/image.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

const char* const kMappings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<config0>\n"
    " <iomapline keyA=\"0\" keyB=\"1\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/>\n"
    "</config0>\n";

std::string osc_cell(int row, const std::string& host, int port) {
  return "<PlaylistItemSendOSC UdpHostname=\"" + host + "\" UdpPort=\"" + std::to_string(port) +
         "\" UdpAdresspattern=\"/cue/go\" ValueString=\"i,3,s,gr&#xFC;&#xDF;e,x,9,f,1.5\" PreviousPosCol=\"0\" "
         "PreviousPosCue=\"" +
         std::to_string(row) + "\" Type=\"15\"/>";
}

TEST(device_cues_run, played_rows_send_their_osc_message_and_move_a_fader_through_an_io_command) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("device-cues-run");
  loopback_socket receiver;
  // Row 0: a name that does not resolve, then the test's socket; row 1: the IO command.
  const std::string playlist = playlist_file_of(
      {osc_cell(0, "no-such-host.invalid", receiver.port) +
           "<PlaylistItemIo IOCommand=\"dmx 1/1 0.6\" PreviousPosCol=\"0\" PreviousPosCue=\"1\" Type=\"5\"/>" +
           empty_cell(0, 2),
       osc_cell(0, "127.0.0.1", receiver.port) + empty_cell(1, 1) + empty_cell(1, 2)},
      3);
  write_file(home + "/cues.ktvplaylist", playlist);
  write_file(home + "/faders.dmxmappings", kMappings);
  const std::string show = home + "/cues.ktv";
  std::string error;
  const auto copy = [](const std::string& from) {
    return [from](const std::string& temp) { return std::system(("cp '" + from + "' '" + temp + "'").c_str()) == 0; };
  };
  ASSERT_TRUE(show_archive_write(show,
                                 {{show_archive_entry_name("*.ktvplaylist"), copy(home + "/cues.ktvplaylist")},
                                  {show_archive_entry_name("*.dmxmappings"), copy(home + "/faders.dmxmappings")}},
                                 error))
      << error;

  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"/>"
                                 "<windows><misc><editor last_active_tab=\"1\"/></misc></windows>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  const int port = ktv.osc_port("receiving");

  // Row 0 plays, once: from the moment the program listens, every Go sent is taken, in order. (A Go
  // sent again while the first one still waited would play row 0 once more, later.)
  ASSERT_TRUE(wait_for_osc_listening(ktv)) << ktv.stderr_text();
  oscsend(port, "/ktv/playlist/gotostart f 0");
  oscsend(port, "/ktv/playlist/play f 0");
  std::string packet;
  ASSERT_TRUE(wait_until([&] { return !(packet = receiver.receive(1000)).empty(); }, 60s)) << ktv.stderr_text();
  const osc::ReceivedPacket received(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
  ASSERT_TRUE(received.IsBundle());
  const osc::ReceivedBundle bundle(received);
  // The frame clock in milliseconds, not the OSC form of seconds and fractions since 1900 (whose
  // high word is above 2^31 for any date after 1968) nor "immediately" (1).
  EXPECT_GT(bundle.TimeTag(), 1u);
  EXPECT_LT(bundle.TimeTag(), uint64_t{1} << 32) << "the frame clock's milliseconds";
  ASSERT_EQ(bundle.ElementCount(), 1u);
  const osc::ReceivedMessage message(*bundle.ElementsBegin());
  EXPECT_STREQ(message.AddressPattern(), "/cue/go");
  EXPECT_STREQ(message.TypeTags(), "isf");
  auto argument = message.ArgumentsBegin();
  EXPECT_EQ((argument++)->AsInt32(), 3);
  EXPECT_STREQ((argument++)->AsString(),
               "gr\xc3\xbc\xc3\x9f"
               "e");
  EXPECT_FLOAT_EQ(argument->AsFloat(), 1.5f);

  // Row 1: the IO command moves the fader the DMX mapping binds.
  osc_info info(port, replies);
  const auto fader_reads = [&](double expected) { return info.reads("/ktv/track/1/Fader", expected, 20s, 1e-3); };
  oscsend(port, "/ktv/playlist/play f 0");
  EXPECT_TRUE(fader_reads(0.6)) << replies.text() << ktv.stderr_text();
  // The name that does not resolve is reported and sends nothing anywhere.
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("IO027") != std::string::npos; }, 20s))
      << ktv.stderr_text();
  // The fader moved: row 1's Go was taken after row 0's, whose cues have all been sent by now.
  EXPECT_TRUE(receiver.receive(500).empty()) << "one message per play";
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  for (const char* code : {"LS002", "PL010", "PL021", "PL022"}) {
    EXPECT_EQ(ktv.stderr_text().find(code), std::string::npos) << code << ": " << ktv.stderr_text();
  }
}

// A row of two DMX cues reaches an Art-Net receiver (the tests' DMX peer) at the node's output
// target: universe 1 (port-address 1) with both levels, and nothing says that no output is open.
TEST(device_cues_run, a_played_dmx_cue_reaches_an_art_net_receiver_with_its_levels) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("dmx-cue-run");
  dmx_peer_process listener(home + "/artnet.txt", {"artnet-listen", "240"});
  ASSERT_TRUE(wait_until([&] { return listener.port() > 0; }, 20s)) << listener.text();
  const auto dmx_cell = [](int column, int channel, int value) {
    return "<PlaylistItemSendDmx DMXChannel=\"" + std::to_string(channel) + "\" DMXValue=\"" + std::to_string(value) +
           "\" PreviousPosCol=\"" + std::to_string(column) + "\" PreviousPosCue=\"0\" Type=\"9\"/>";
  };
  write_file(home + "/dmx.ktvplaylist", playlist_file_of({dmx_cell(0, 5, 200), dmx_cell(1, 512, 255)}, 1));
  const std::string show = home + "/dmx.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(show, "*.ktvplaylist", home + "/dmx.ktvplaylist", error)) << error;
  program_runner ktv("ktv", home);
  write_file(
      ktv.settings_folder() + "/config/config.xml",
      quiet_settings_file("<osc receive=\"1\"/><io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" "
                          "output_targets=\"127.0.0.1:" +
                          std::to_string(listener.port()) + "\"/></dmx></io>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  // Played again until the levels come: the program may not listen yet.
  EXPECT_TRUE(wait_until(
      [&] {
        oscsend(port, "/ktv/playlist/gotostart f 0");
        oscsend(port, "/ktv/playlist/play f 0");
        return wait_until([&] { return listener.shows("universe=1 length=512 nonzero=5:200,512:255"); }, 1s);
      },
      60s))
      << listener.text() << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(ktv.stderr_text().find("IO028"), std::string::npos) << ktv.stderr_text();
}

TEST(device_cues_run, an_osc_cue_made_from_the_cell_menu_sends_the_address_typed_into_its_editor) {
  net_run_display display;
  if (!display.open()) return;
  loopback_socket receiver;
  const std::string home = fresh_folder("osc-cue-editor");
  const std::string source = home + "/source.ktvplaylist";
  // The marker cell (magenta) in the first of three rows.
  write_file(source, one_column_playlist("<PlaylistItemNone PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"0\">"
                                         "<CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor>"
                                         "</PlaylistItemNone>",
                                         3));
  const std::string show = home + "/show.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(show, "*.ktvplaylist", source, error)) << error;
  program_runner ktv("ktv", home);
  main_window win;
  // A new OSC cue takes the last entries: this test's socket. (The quiet settings written out whole:
  // the store reads the first "windows" element only.)
  write_file(
      ktv.settings_folder() + "/config/config.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"0\"/><osc receive=\"1\"/><windows><misc showsplash=\"0\">"
      "<editor last_active_tab=\"1\"/><playlistgrid><plitemdefault osc_udphostname=\"127.0.0.1\" osc_udpport=\"" +
          std::to_string(receiver.port) +
          "\" osc_valuestring=\"i,7\"/></playlistgrid></misc>"
          "<out showoutwin=\"1\" posX=\"0\" posY=\"700\" sizeX=\"160\" sizeY=\"90\"/></windows>"
          "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
  const int osc = ktv.osc_port("receiving");
  t_rect cell;
  ASSERT_TRUE(wait_until([&] { return !(cell = magenta_cells(win.grab())).empty(); }, 30s))
      << "the playlist's marker cell shows " << ktv.stderr_text();
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  cell = magenta_cells(win.grab());

  // "OSC Command" is the fifth of the twelve entries of the cell menu's "Input/Output"; its editor
  // shows its own tab first, then "Address pattern".
  wxImage plain;
  std::string why;
  const t_rect editor = choose_input_output_conversion(win, steps, cell, 4, plain, why);
  ASSERT_FALSE(editor.empty()) << why;
  const int left = editor.x1, address_y = editor.y1 + 14 + 22;
  steps.click_at(left + 80, address_y);
  steps.key("ctrl+a");
  steps.type("/typed/go");
  steps.hold_key("Return");

  // The keys reach the field over the next frames, and Go may come over OSC before the Return did:
  // the cue sends what its field holds when it plays, so it is played until it sends the typed
  // address (a typing that never arrived leaves the default, "/ktv/render").
  std::string address = "(no packet)";
  int argument = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        oscsend(osc, "/ktv/playlist/gotostart f 0");
        oscsend(osc, "/ktv/playlist/play f 0");
        const std::string packet = receiver.receive(1000);
        if (packet.empty()) return false;
        const osc::ReceivedPacket received(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
        if (!received.IsBundle()) {
          address = "(a message outside a bundle)";
          return false;
        }
        const osc::ReceivedMessage message(*osc::ReceivedBundle(received).ElementsBegin());
        address = message.AddressPattern();
        argument = message.ArgumentsBegin()->AsInt32();
        return address == "/typed/go";
      },
      30s))
      << "the cue sends " << address << "\n"
      << ktv.stderr_text();
  EXPECT_EQ(argument, 7);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  // The typed address is the default of the next new cue.
  EXPECT_NE(read_file(ktv.settings_folder() + "/config/config.xml").find("osc_udpadresspattern=\"/typed/go\""),
            std::string::npos);
}

}  // namespace
}  // namespace ktv::test
