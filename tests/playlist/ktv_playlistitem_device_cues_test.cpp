// The device cue items (OSC, DMX, IO command, MIDI): the OSC value list and the packet it makes, a
// port outside 1..65535, DMX and MIDI edge values, IO command texts through the IO system, the
// elements written and read back (checked with xmllint), a damaged element, and an edit of several
// selected cells as one undo group.

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_undoable.h"
#include "core/ktv_xml_reader.h"
#include "io/ktv_iobase.h"
#include "playlist/items/ktv_playlistitem_io.h"
#include "playlist/items/ktv_playlistitem_send_dmx.h"
#include "playlist/items/ktv_playlistitem_send_midi.h"
#include "playlist/items/ktv_playlistitem_send_osc.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist_run_support.h"
#include "playlist_test_support.h"
#include "protocols/ktv_iodmx.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_midi_stand_in.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace ktv::test {
namespace {

using device_cue_test = playlist_test;

// The cell's pointer as its concrete class. The dynamic_cast gives null when the class created for
// the type is not T, which is why several tests assert on the pointer before they use it.
template <class T>
T* make_cell(ktv_playlistcontainer& grid, int column, int row, t_playlistitem_type type) {
  return dynamic_cast<T*>(grid.create_item({column, row}, type).raw());
}

// The one message of a cue packet as "address ,tags arg arg".
std::string message_text(const char* data, size_t size) {
  // oscpack reads in place: packet, bundle and message all point into data, so the buffer has to
  // outlive them. The result is a string of its own and may outlive the buffer.
  const osc::ReceivedPacket packet(data, static_cast<osc::osc_bundle_element_size_t>(size));
  EXPECT_TRUE(packet.IsBundle());
  const osc::ReceivedBundle bundle(packet);
  EXPECT_EQ(bundle.ElementCount(), 1u);
  const osc::ReceivedMessage m(*bundle.ElementsBegin());
  // oscpack returns a null tag pointer for a message without arguments, and a null must not be
  // appended to a std::string. Such a message therefore ends in " ,".
  const char* tags = m.ArgumentCount() > 0 ? m.TypeTags() : "";
  std::string text = std::string(m.AddressPattern()) + " ," + tags;
  for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
    // std::to_string prints a float with six decimals, so 0.5 appears as 0.500000 in the expected
    // texts. An argument of another type would show only in the tags.
    if (it->IsFloat()) text += " " + std::to_string(it->AsFloat());
    if (it->IsInt32()) text += " " + std::to_string(it->AsInt32());
    if (it->IsString()) text += " '" + std::string(it->AsString()) + "'";
  }
  return text;
}

// The list is cut at commas into tag and value pairs. In "f,0.5,,i,3" the empty text becomes a tag
// with "i" as its value, and "3" becomes a tag without a value, so only the float reaches the
// packet. Rows keep such pairs for display, while the packet skips a tag it does not know, "F" and
// "S" included. Numbers are read leniently: "abc" gives 0, "12abc" gives 12, and an integer too
// large ends at 2147483647.
TEST(osc_value_list, pairs_rows_and_packets_follow_the_grammar) {
  const struct {
    const char* list;
    std::vector<std::string> rows;
    const char* message;
  } cases[] = {
      {"f,0.5", {"f,0.5"}, "/a ,f 0.500000"},
      {"i,3,s,up,f,1.5", {"i,3", "s,up", "f,1.5"}, "/a ,isf 3 'up' 1.500000"},
      {"x,1,i,2", {"x,1", "i,2"}, "/a ,i 2"},
      {"f,abc,i,zz", {"f,abc", "i,zz"}, "/a ,fi 0.000000 0"},
      {"i,7,", {"i,7"}, "/a ,i 7"},
      {"f,0.5,,i,3", {"f,0.5", ",i", "3,"}, "/a ,f 0.500000"},
      {"s", {"s,"}, "/a ,s ''"},
      {"", {}, "/a ,"},
      {",f,1", {",f", "1,"}, "/a ,"},
      {"float,2,int,-4,string,x", {"float,2", "int,-4", "string,x"}, "/a ,fis 2.000000 -4 'x'"},
      {"F,1,S,2", {"F,1", "S,2"}, "/a ,"},
      {"s,gr\xc3\xbc\xc3\x9f \xe2\x82\xac",
       {"s,gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
       "/a ,s 'gr\xc3\xbc\xc3\x9f \xe2\x82\xac'"},
      {"i,99999999999,i,12abc", {"i,99999999999", "i,12abc"}, "/a ,ii 2147483647 12"},
  };
  for (const auto& c : cases) {
    // The rows and the packet are checked from the same text, because a pair can be a valid row
    // and still add no argument: "x,1,i,2" has two rows and one argument.
    EXPECT_EQ(osc_value_list_rows(c.list), c.rows) << c.list;
    char buffer[512];
    const size_t size = osc_build_cue_packet("/a", c.list, 12345, buffer, sizeof buffer);
    // Size 0 means that no packet was built. The test has to stop here, since message_text would
    // otherwise parse an unwritten buffer.
    ASSERT_GT(size, 0u) << c.list;
    EXPECT_EQ(message_text(buffer, size), c.message) << c.list;
    EXPECT_EQ(
        osc::ReceivedBundle(osc::ReceivedPacket(buffer, static_cast<osc::osc_bundle_element_size_t>(size))).TimeTag(),
        12345u)
        << "the frame clock's milliseconds as the tag";
  }
  // Rows joined back drop those with an empty tag.
  EXPECT_EQ(osc_value_list_join({"f,0.250000", ",x", "s,ab", "i,2,s,z"}), "f,0.250000,s,ab,i,2,s,z");
  // A row whose tag is empty vanishes with its value, so a list made only of such rows joins to an
  // empty text.
  EXPECT_EQ(osc_value_list_join({",1"}), "");
  // A message that does not fit is not built.
  char small[32];
  // The bundle's header, time tag and element size take 8 + 8 + 4 bytes, and the 22 characters of
  // the address are padded to 24. That makes 44 bytes before any argument, already more than the
  // 32 on offer.
  EXPECT_EQ(osc_build_cue_packet("/a/rather/long/address", "s,a long string argument", 1, small, sizeof small), 0u);
}

TEST_F(device_cue_test, osc_defaults_come_from_the_last_entries_and_ports_are_checked) {
  ktv_playlistcontainer grid;
  auto* fresh = make_cell<ktv_playlistitem_send_osc>(grid, 0, 0, PLAYLISTITEM_SEND_OSC);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->hostname, "127.0.0.1");
  EXPECT_EQ(fresh->address_pattern, "/ktv/render");
  EXPECT_EQ(fresh->value_list, "f,0.5");
  EXPECT_EQ(fresh->port, 7000);
  fresh->update_cell_label();
  EXPECT_EQ(fresh->get_text(), "OSC Command");
  EXPECT_NEAR(fresh->cell_color.r, 51 / 255.0f, 1e-5);
  EXPECT_NEAR(fresh->cell_color.b, 94 / 255.0f, 1e-5);

  // These entries are written before the second cell is created, because a new item takes its
  // defaults at creation. Host and port come from here, but an empty value list falls back to
  // "f,0.5".
  config()->set_string("/windows/misc/playlistgrid/plitemdefault", "osc_udphostname", "desk.local");
  config()->set_int("/windows/misc/playlistgrid/plitemdefault", "osc_udpport", 9001);
  config()->set_string("/windows/misc/playlistgrid/plitemdefault", "osc_valuestring", "");
  auto* next = make_cell<ktv_playlistitem_send_osc>(grid, 1, 0, PLAYLISTITEM_SEND_OSC);
  EXPECT_EQ(next->hostname, "desk.local");
  EXPECT_EQ(next->port, 9001);
  EXPECT_EQ(next->value_list, "f,0.5") << "an emptied default comes back as the built-in one";

  // 0 and 65536 are the nearest ports outside the range. Each pass has a log_capture of its own,
  // so the count of one notice belongs to that port alone.
  for (const int port : {0, -1, 65536, 100000}) {
    log_capture log;
    next->port = port;
    next->action();
    ASSERT_EQ(log.notices().size(), 1u) << port;
    EXPECT_EQ(log.notices()[0],
              "PL021: OSC Command: the port " + std::to_string(port) + " is outside 1..65535; nothing sent");
  }
}

TEST_F(device_cue_test, dmx_levels_reach_the_first_output_universe) {
  ktv_iodmx device;
  // The item finds its device through this global pointer. It is cleared at the end of the test
  // because the device is a local object and the pointer would dangle after it.
  g_iodmx = &device;
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_send_dmx>(grid, 0, 0, PLAYLISTITEM_SEND_DMX);
  ASSERT_NE(item, nullptr);
  item->update_cell_label();
  EXPECT_EQ(item->get_text(), "DMX - 1/1/0");
  EXPECT_NEAR(item->cell_color.g, 73 / 255.0f, 1e-5);
  // Every level goes out as it is, on every channel's index.
  for (int value = 0; value <= 255; ++value) {
    // Channels count from 1 and the level array from 0. The step of two spreads the 256 levels
    // over channels 1, 3, 5 up to 511: level 2 goes to channel 5 and is read at index 4, level 255
    // goes to channel 511 and is read at index 510.
    item->channel = 1 + value * 2;
    item->value = value;
    item->action();
    EXPECT_EQ(device.output_levels(0)[static_cast<size_t>(item->channel - 1)], value) << value;
  }
  item->channel = 512;
  item->value = 255;
  item->action();
  EXPECT_EQ(device.output_levels(0)[511], 255);
  EXPECT_EQ(device.output_levels(1)[511], 0) << "only the first universe";
  // Channels 0 and 513 and levels -1 and 256 each lie one step outside an end of the range. Every
  // one gives a single error, with a text that tells a wrong channel from a wrong level.
  const struct {
    int channel, value;
    const char* error;
  } refused[] = {{0, 10, "Send DMX: second index out of range [ 1..512 ]"},
                 {513, 10, "Send DMX: second index out of range [ 1..512 ]"},
                 {5, 256, "Send DMX: value out of range [ 0..1 ]"},
                 {5, -1, "Send DMX: value out of range [ 0..1 ]"}};
  for (const auto& r : refused) {
    log_capture log;
    item->channel = r.channel;
    item->value = r.value;
    item->action();
    ASSERT_EQ(log.errors().size(), 1u) << r.channel << " " << r.value;
    EXPECT_EQ(log.errors()[0], r.error);
  }
  // Channel 5 still holds the 2 it got in the loop above (1 + 2 * 2 = 5), although the last two
  // refused sends were aimed at it.
  EXPECT_EQ(device.output_levels(0)[4], 2) << "a refused level leaves the channel alone";
  g_iodmx = nullptr;
}

// Numbers too large for their field are cut to its bits and not clamped: the channel keeps 4 bits,
// controller and value keep 7. Channel 16 becomes 0 and -1 becomes 15, giving status 0xBF.
// Controller 200 is 0xC8, and its low 7 bits are 0x48, or 72; value 255 becomes 127.
TEST_F(device_cue_test, midi_messages_keep_every_byte_in_its_field) {
  const struct {
    int channel, controller, value;
    uint8_t status, data1, data2;
  } cases[] = {
      {0, 0, 0, 0xB0, 0, 0},   {15, 7, 127, 0xBF, 7, 127}, {3, 20, 1, 0xB3, 20, 1},
      {0, 0, 64, 0xB0, 0, 64}, {16, 128, 128, 0xB0, 0, 0}, {-1, 200, 255, 0xBF, 72, 127},
  };
  for (const auto& c : cases) {
    const t_midi_control_change m = midi_cue_message({c.channel, c.controller, c.value});
    EXPECT_EQ(m.status, c.status) << c.channel;
    EXPECT_EQ(m.controller, c.data1) << c.controller;
    EXPECT_EQ(m.value, c.data2) << c.value;
    // In MIDI a set high bit marks a status byte, so a data byte of 0x80 or more would be taken
    // for the start of another message.
    EXPECT_LT(m.controller, 0x80);
    EXPECT_LT(m.value, 0x80);
  }

  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_send_midi>(grid, 0, 0, PLAYLISTITEM_SEND_MIDI);
  ASSERT_NE(item, nullptr);
  item->update_cell_label();
  EXPECT_EQ(item->get_text(), "MIDI - 0/0/0");
  EXPECT_NEAR(item->cell_color.r, 44 / 255.0f, 1e-5);
  {
    log_capture log;
    item->action();  // no MIDI device in this program yet: nothing goes out, nothing is reported
    EXPECT_TRUE(log.errors().empty());
  }

  // Every value of a cue leaves the device's output port as that value (the cue hands the device a
  // fraction of 127, which the device turns back into a data byte).
  config()->set_string_array("/io/midi/devices/", "active_midi_devices", {"Out (output)"});
  // The port's record is kept apart from the fake_midi that the device owns, so the test can clear
  // and read the written messages while the device is in use.
  fake_midi::shared port;
  port.devices = {{"Out", false, true}};
  {
    ktv_iomidi device(std::make_unique<fake_midi>(port), {});
    // Declared after the device, so this scope ends first and g_iomidi is released before the
    // device it refers to is destroyed.
    ktv::test::observer_scope observe_device(g_iomidi, device);
    item->midi_channel = 3;
    item->controller_number = 9;
    // All 128 values are tried because the trip through a fraction of 127 and back could lose one
    // to rounding. A sample of a few values might miss it.
    for (int v = 0; v <= 127; ++v) {
      item->control_value = v;
      port.written.clear();
      item->action();
      ASSERT_EQ(port.written.size(), 1u) << v;
      // The message is one packed word with the status in the lowest byte, then the controller,
      // then the value. For v = 127 it is 0x7F09B3: value 0x7F, controller 9, status 0xB3 for
      // channel 3.
      EXPECT_EQ(port.written[0], 0xB3u | 9u << 8 | static_cast<uint32_t>(v) << 16) << "value " << v;
    }
  }
  config()->set_string_array("/io/midi/devices/", "active_midi_devices", {});
}

// g_iodmx is not set here: the events reach the device through the IO system. The command's
// "1/100" is universe 1, channel 100, which queued_events takes as universe index 0 and channel
// 100.
TEST_F(device_cue_test, io_commands_post_their_events_and_skip_faulty_ones) {
  ktv_iodmx device;
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_io>(grid, 0, 0, PLAYLISTITEM_IO);
  ASSERT_NE(item, nullptr);
  item->io_command = "dmx 1/100 2";
  item->update_cell_label();
  EXPECT_EQ(item->get_text(), "IO Command") << "the command is not shown";
  // Commas separate the commands, and each is handled by itself, so a bad one costs an error and
  // the others are still posted. An empty command among others is an error, while a wholly empty
  // text is not. A command without a value, such as "dmx 1/100", still queues an event.
  const struct {
    const char* command;
    size_t queued;  // events waiting for universe 1, channel 100 afterwards
    std::vector<std::string> errors;
  } cases[] = {
      {"", 0, {}},
      {"dmx 1/100 2", 1, {}},
      {"  DMX 1/100 2  ,dmx 1/100 3 Increment", 2, {}},
      {"dmx 1/100 1,,dmx 1/100 4", 2, {"simulate event: not enough arguments"}},
      {"dmx 1/100 x, dmx 1/100", 1, {"simulate event: cannot read value"}},
      {"lamp 1/100 1,dmx 0/100 1,dmx 1/100",
       1,
       {"simulate event: cannot read receiver lamp", "simulate event: cannot read event, copy/paste from I/O panel"}},
  };
  // Each pass first processes the IO system until the queue for this channel is empty, as events
  // left from the case before would add to the count. The log is captured only after that, so it
  // holds just what the action reports.
  for (const auto& c : cases) {
    while (device.queued_events(0, 100) > 0) iobase_process_all();
    log_capture log;
    item->io_command = c.command;
    item->action();
    EXPECT_EQ(device.queued_events(0, 100), c.queued) << c.command;
    EXPECT_EQ(log.errors(), c.errors) << c.command;
  }
}

// Writes the item as the only child of a Cells root and returns the file's path. xmllint then
// parses the file independently of TinyXML, so wrong escaping cannot go unnoticed because the same
// library wrote and read it.
std::string saved(ktv_playlistitem& item, const std::string& folder) {
  TiXmlDocument document;
  // LinkEndChild hands the root to the document, which deletes it, so there is no delete here.
  auto* root = new TiXmlElement("Cells");
  document.LinkEndChild(root);
  item.save_xml(root);
  const std::string path = fresh_folder(folder) + "/cells.xml";
  EXPECT_TRUE(ktv::write_xml_file(path, document));
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
  return path;
}

// The returned element belongs to the caller's document and is valid only as long as that lives.
// This is why each block declares its TiXmlDocument before the call. Without a root or a child the
// result is null.
const TiXmlElement* element_of(TiXmlDocument& document, const std::string& path) {
  EXPECT_TRUE(ktv::read_xml_file(path, document, {}).ok());
  return document.RootElement() ? document.RootElement()->FirstChildElement() : nullptr;
}

TEST_F(device_cue_test, elements_round_trip_and_damaged_ones_are_reported) {
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  ktv_playlistcontainer grid;
  {
    auto* osc = make_cell<ktv_playlistitem_send_osc>(grid, 0, 0, PLAYLISTITEM_SEND_OSC);
    osc->hostname = "10.0.0.5";
    osc->port = 9000;
    // The angle brackets and the ampersand need escaping in an attribute, and the two bytes before
    // them are one UTF-8 letter. The value list below does the same for quotes.
    osc->address_pattern = "/cue/\xc3\xa4<go>&";
    osc->value_list = "s,\"quoted\" \xe2\x82\xac,i,3";
    osc->cell_text = "to desk";
    const std::string path = saved(*osc, "osc-item");
    EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemSendOSC/@UdpHostname)"), "10.0.0.5");
    EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemSendOSC/@UdpPort)"), "9000");
    EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemSendOSC/@UdpAdresspattern)"), "/cue/\xc3\xa4<go>&");
    // The kind is stored as a number, so renumbering the OSC type would show up here.
    EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemSendOSC/@Type)"), "15");
    TiXmlDocument read;
    auto* loaded = make_cell<ktv_playlistitem_send_osc>(grid, 1, 0, PLAYLISTITEM_SEND_OSC);
    loaded->load_xml(element_of(read, path), 0);
    EXPECT_EQ(loaded->hostname, osc->hostname);
    EXPECT_EQ(loaded->port, 9000);
    EXPECT_EQ(loaded->address_pattern, osc->address_pattern);
    EXPECT_EQ(loaded->value_list, osc->value_list);
    EXPECT_EQ(loaded->cell_text, "to desk");
  }
  {
    auto* dmx = make_cell<ktv_playlistitem_send_dmx>(grid, 0, 1, PLAYLISTITEM_SEND_DMX);
    dmx->channel = 512;
    dmx->value = 255;
    const std::string path = saved(*dmx, "dmx-item");
    EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemSendDmx/@DMXChannel)"), "512");
    EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemSendDmx/@DMXValue)"), "255");
    TiXmlDocument read;
    auto* loaded = make_cell<ktv_playlistitem_send_dmx>(grid, 1, 1, PLAYLISTITEM_SEND_DMX);
    loaded->load_xml(element_of(read, path), 0);
    EXPECT_EQ(loaded->channel, 512);
    EXPECT_EQ(loaded->value, 255);
  }
  {
    auto* midi = make_cell<ktv_playlistitem_send_midi>(grid, 0, 2, PLAYLISTITEM_SEND_MIDI);
    midi->midi_channel = 3;
    midi->controller_number = 20;
    midi->control_value = 127;
    const std::string path = saved(*midi, "midi-item");
    // The attribute names differ from the members: MIDIDevice holds midi_channel and MIDIChannel
    // holds controller_number. The three values 3, 20 and 127 are all different, so a swapped pair
    // would be noticed.
    EXPECT_EQ(xpath(path, "string(//@MIDIDevice)"), "3");
    EXPECT_EQ(xpath(path, "string(//@MIDIChannel)"), "20");
    EXPECT_EQ(xpath(path, "string(//@MIDIValue)"), "127");
    TiXmlDocument read;
    auto* loaded = make_cell<ktv_playlistitem_send_midi>(grid, 1, 2, PLAYLISTITEM_SEND_MIDI);
    loaded->load_xml(element_of(read, path), 0);
    EXPECT_EQ(loaded->midi_channel, 3);
    EXPECT_EQ(loaded->controller_number, 20);
    EXPECT_EQ(loaded->control_value, 127);
  }
  {
    auto* io = make_cell<ktv_playlistitem_io>(grid, 0, 3, PLAYLISTITEM_IO);
    io->io_command = "keyboard (space), dmx 1/100 2 <&>";
    const std::string path = saved(*io, "io-item");
    EXPECT_EQ(xpath(path, "string(/Cells/PlaylistItemIo/@IOCommand)"), "keyboard (space), dmx 1/100 2 <&>");
    TiXmlDocument read;
    auto* loaded = make_cell<ktv_playlistitem_io>(grid, 1, 3, PLAYLISTITEM_IO);
    loaded->load_xml(element_of(read, path), 0);
    EXPECT_EQ(loaded->io_command, io->io_command);
  }
  // Missing and unknown attributes keep the defaults; an unreadable number is a damaged element.
  const struct {
    const char* xml;
    t_playlistitem_type type;
    const char* damaged;  // the LS002 text, or none
  } elements[] = {
      {"<PlaylistItemSendDmx Later=\"x\"/>", PLAYLISTITEM_SEND_DMX, nullptr},
      {"<PlaylistItemSendDmx DMXChannel=\"0\"/>", PLAYLISTITEM_SEND_DMX, nullptr},
      {"<PlaylistItemSendDmx DMXChannel=\"ten\"/>", PLAYLISTITEM_SEND_DMX,
       "LS002: Cannot load ktv_playlistitem_send_dmx element. Possibly corrupted file."},
      {"<PlaylistItemSendMIDI MIDIValue=\"99999999999\"/>", PLAYLISTITEM_SEND_MIDI,
       "LS002: Cannot load ktv_playlistitem_send_midi element. Possibly corrupted file."},
      {"<PlaylistItemSendOSC UdpPort=\"7x\"/>", PLAYLISTITEM_SEND_OSC,
       "LS002: Cannot load ktv_playlistitem_send_osc element. Possibly corrupted file."},
      {"<PlaylistItemSendOSC Later=\"1\"/>", PLAYLISTITEM_SEND_OSC, nullptr},
      {"<PlaylistItemIo/>", PLAYLISTITEM_IO, nullptr},
  };
  for (const auto& e : elements) {
    TiXmlDocument document;
    ASSERT_TRUE(ktv::parse_xml_text(e.xml, document, {}).ok()) << e.xml;
    const ktv_wptr<ktv_playlistitem> item = grid.create_item({2, 0}, e.type);
    // The capture starts after the item is created, so only messages from load_xml are compared.
    log_capture log;
    item->load_xml(document.RootElement(), 0);
    if (e.damaged) {
      EXPECT_EQ(log.errors(), std::vector<std::string>{e.damaged}) << e.xml;
    } else {
      EXPECT_TRUE(log.errors().empty()) << e.xml;
    }
    if (auto* dmx = dynamic_cast<ktv_playlistitem_send_dmx*>(item.raw())) {
      // Just one of the texts contains a quoted zero, and it must load as 0. The other DMX
      // elements, the damaged "ten" among them, leave the channel at its default of 1.
      EXPECT_EQ(dmx->channel, std::string(e.xml).find("\"0\"") != std::string::npos ? 0 : 1) << e.xml;
      EXPECT_EQ(dmx->value, 0);
    }
    if (auto* osc = dynamic_cast<ktv_playlistitem_send_osc*>(item.raw())) EXPECT_EQ(osc->port, 7000) << e.xml;
    if (auto* midi = dynamic_cast<ktv_playlistitem_send_midi*>(item.raw())) EXPECT_EQ(midi->control_value, 0);
    if (auto* io = dynamic_cast<ktv_playlistitem_io*>(item.raw())) EXPECT_EQ(io->io_command, "");
  }
}

TEST_F(device_cue_test, an_edit_of_several_cells_is_one_undo_group) {
  ktv_playlistcontainer grid;
  auto* a = make_cell<ktv_playlistitem_send_dmx>(grid, 0, 0, PLAYLISTITEM_SEND_DMX);
  auto* b = make_cell<ktv_playlistitem_send_dmx>(grid, 1, 0, PLAYLISTITEM_SEND_DMX);
  auto* osc = make_cell<ktv_playlistitem_send_osc>(grid, 2, 0, PLAYLISTITEM_SEND_OSC);
  auto* unselected = make_cell<ktv_playlistitem_send_dmx>(grid, 0, 1, PLAYLISTITEM_SEND_DMX);
  ASSERT_NE(unselected, nullptr);
  // select_item starts the selection with a, and the toggles add b and the OSC cell. The selection
  // thus mixes two kinds, while the fourth cell stays outside it.
  grid.select_item(ktv_wptr<ktv_playlistitem>(a));
  grid.toggle_selected(ktv_wptr<ktv_playlistitem>(b));
  grid.toggle_selected(ktv_wptr<ktv_playlistitem>(osc));
  // Creating and selecting cells may leave undo steps pending. They are committed first and then
  // cleared, so the single group expected below can only come from the edit.
  undo_group_commit();
  undo_groups_clear();

  create_headless_imgui(800, 300);
  headless_window_frame(ImVec2(800, 300), [&] {
    // The edit is given one cell but runs on every selected cell of the template's class. So b
    // changes along with a, and the OSC cell does not.
    playlistitem_apply_edit<ktv_playlistitem_send_dmx>(*a, [](ktv_playlistitem_send_dmx& d) { d.value = 200; });
    return true;
  });
  // Drawing the editor in a further frame must not record anything of its own: the stack is still
  // expected to hold one group afterwards.
  headless_window_frame(ImVec2(800, 300), [&] {
    a->draw_editor();
    return true;
  });
  ImGui::DestroyContext();
  EXPECT_EQ(a->value, 200);
  EXPECT_EQ(b->value, 200);
  EXPECT_EQ(unselected->value, 0);
  ASSERT_EQ(undo_stack().size(), 1u);
  // The group is taken from the first stack, undo is called on its widgets, and it moves to the
  // second stack. The redo below is the same call with the stacks swapped.
  undo_redo_group(undo_stack(), redo_stack(), &ktv_widget::undo);
  EXPECT_EQ(a->value, 0);
  EXPECT_EQ(b->value, 0);
  EXPECT_EQ(osc->value_list, "f,0.5") << "the other kind is left alone";
  undo_redo_group(redo_stack(), undo_stack(), &ktv_widget::redo);
  EXPECT_EQ(b->value, 200);
}

}  // namespace
}  // namespace ktv::test
