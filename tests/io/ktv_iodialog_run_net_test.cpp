// End-to-end: the IO events dialog of the real program on a display of the test's own, on loopback
// only. Ctrl+1 opens it on the keyboard's lines; "+", a receiver typed, "Learn" and F5 pressed,
// "Apply", "Save" through the file dialog: the saved mapping file holds the line. After "Cancel"
// the learned key drives its receiver (read back over OSC), and the line is in config.xml after
// exit. "Save HTML" writes the overview; the script editor offers completion, and Escape there
// leaves the dialog open. Boxes ticked on the OSC page (the Universe switch too) are stored by OK,
// and a stored network card that this machine lacks survives it; the generic TCP port opens and
// closes with its box at once.
// "Connect" on the DMX/Art-Net page opens Art-Net at once: a packet on loopback moves a mapped
// receiver while the result box is still up, and the settings stay stored though the dialog is
// cancelled. Every receiver address the Events page offers resolves when asked over OSC.
#include "io/ktv_iodialog_vocab.h"
#include "protocols/dmx_peer.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <cstring>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A click at a place of the dialog (its top-left corner is 0 0). The places are those of the
// dialog's layout at its fitted size.
void click(unsigned long dialog, int x, int y) {
  int dx = 0, dy = 0, w = 0, h = 0;
  ASSERT_TRUE(window_geometry(dialog, dx, dy, w, h));
  run_xdotool("mousemove --sync " + std::to_string(dx + x) + " " + std::to_string(dy + y));
  run_xdotool("click --delay 80 1");
  std::this_thread::sleep_for(300ms);
}

// The started program's OSC: its receiving port, the replies oscdump writes down, and "info" asked
// through them.
struct program_osc {
  program_osc(const program_runner& ktv, const std::string& home)
      : port(ktv.osc_port("receiving")),
        replies(ktv.osc_port("sendingreply"), home + "/replies.txt"),
        info(port, replies) {}
  int port;
  oscdump replies;
  osc_info info;
};

// The IO dialog, opened with Ctrl+1 on the main window, and pictures of its parts.
struct io_dialog {
  bool open(const program_runner& ktv, const main_window& main) {
    run_xdotool("windowfocus --sync " + std::to_string(main.id));
    run_xdotool("key --clearmodifiers ctrl+1");
    id = ktv.wait_for_window("^Midi,Keyboard,DMX$");
    if (id == 0) return false;
    run_xdotool("windowfocus --sync " + std::to_string(id));
    return window_geometry(id, x, y, w, h);
  }
  wxImage picture(int px, int py, int pw, int ph) const { return grab_screen(x + px, y + py, pw, ph); }
  static bool differs(const wxImage& a, const wxImage& b) {
    return std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) != 0;
  }
  // Clicks the tab at x and waits until another page shows.
  bool show_page(int tab_x) const {
    const wxImage before = picture(5, 45, 300, 60);
    click(id, tab_x, 18);
    return wait_until([&] { return differs(picture(5, 45, 300, 60), before); }, 20s);
  }
  // Clicks the check box at x y (its middle) and waits until it is drawn otherwise.
  bool tick(int bx, int by) const {
    const wxImage before = picture(bx - 8, by - 8, 16, 16);
    click(id, bx, by);
    return wait_until([&] { return differs(picture(bx - 8, by - 8, 16, 16), before); }, 20s);
  }
  unsigned long id = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

// The show the receiver walk runs on: a picture in preload places 1 and 2, each placed on track 1,
// layer 1 when played (a legacy show file that names the preload file).
std::vector<std::string> receivers_show(const std::string& home) {
  const std::string picture = home + "/red.png";
  if (std::system(
          ("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x36 -frames:v 1 '" + picture + "'").c_str()) != 0)
    return {};
  std::string places;
  for (int place = 0; place < 2; ++place) {
    const std::string id = std::to_string(7 + place);
    places += "<clipdescription place=\"" + std::to_string(place) +
              "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + picture +
              "\"><InnerWidget id=\"" + id + "\"/></Clip><Layer clipid=\"" + id +
              "\" positioninstack=\"0\"/></clipdescription>";
  }
  write_file(home + "/places.ktvpreload", "<lumeranta_preload_file version=\"5006\">" + places +
                                              "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  write_file(home + "/show.xml",
             "<ktv_showfile><showfilemembers preloadfile=\"" + home + "/places.ktvpreload\"/></ktv_showfile>");
  return {home + "/show.xml"};
}

TEST(iodialog_run, a_learned_keyboard_line_is_saved_applied_on_cancel_and_kept) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("iodialog-run");
  program_runner ktv("ktv", home);
  // The dialog opens on the keyboard (IO kind 2), which has no lines yet.
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
                                 "<io><dialogsettings lastopen=\"2\"/></io>"));
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main)) << ktv.stderr_text();
  program_osc osc(ktv, home);
  ASSERT_GT(osc.replies.pid, 0);
  const int port = osc.port;
  oscdump& replies = osc.replies;
  osc_info& info = osc.info;
  const auto reads = [&](double expected, std::chrono::milliseconds within) {
    return info.reads("/ktv/javascript", expected, within);
  };
  ASSERT_TRUE(reads(0, 30s)) << replies.text() << ktv.stderr_text();
  oscsend(port, "/ktv/io/simulate s \"keyboard (f5) 1\"");
  EXPECT_FALSE(reads(1, 3s)) << "F5 is mapped to nothing yet";

  run_xdotool("windowfocus --sync " + std::to_string(main.id));
  run_xdotool("key --clearmodifiers ctrl+1");
  const unsigned long dialog = ktv.wait_for_window("^Midi,Keyboard,DMX$");
  ASSERT_NE(dialog, 0u) << ktv.stderr_text();
  EXPECT_EQ(ktv.stderr_text().find("M001"), std::string::npos) << ktv.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(dialog));

  click(dialog, 175, 633);  // "+"
  click(dialog, 690, 135);  // Receiver
  run_xdotool("key --clearmodifiers ctrl+a");
  run_xdotool("type --delay 40 '/ktv/javascript'");
  // "Learn": its label turns to "..." and back to "Learn" once the keyboard device has written the
  // key of its next event into the learn field (told apart by the dark pixels of the label's text,
  // which a hover or focus highlight leaves as they are).
  int dx = 0, dy = 0, dw = 0, dh = 0;
  ASSERT_TRUE(window_geometry(dialog, dx, dy, dw, dh));
  // The dark pixels of a part of the dialog.
  const auto ink = [&](int x, int y, int w, int h) {
    const wxImage part = grab_screen(dx + x, dy + y, w, h);
    int dark = 0;
    for (int py = 0; py < h; ++py) {
      for (int px = 0; px < w; ++px) dark += part.GetRed(px, py) + part.GetGreen(px, py) + part.GetBlue(px, py) < 250;
    }
    return dark;
  };
  const auto label_ink = [&] { return ink(360, 68, 120, 22); };
  const int learn_ink = label_ink();
  ASSERT_GT(learn_ink, 20);
  click(dialog, 417, 79);
  ASSERT_TRUE(wait_until([&] { return label_ink() < learn_ink / 2; }, 20s)) << "\"...\" while it waits";
  run_xdotool("key --clearmodifiers F5");
  ASSERT_TRUE(wait_until([&] { return label_ink() > learn_ink * 3 / 4; }, 20s))
      << "the label comes back with the learned key";
  click(dialog, 587, 689);  // "Apply"
  const std::string saved = home + "/learned.keyboardmappings";
  click(dialog, 183, 693);  // "Save"
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Filename", saved)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ::access(saved.c_str(), R_OK) == 0; }, 30s)) << ktv.stderr_text();
  const auto xpath = [&](const std::string& e) { return output_of("xmllint --xpath '" + e + "' '" + saved + "'"); };
  EXPECT_EQ(xpath("count(//iomapline)"), "1") << read_file(saved);
  EXPECT_EQ(xpath("string(//iomapline/@keyA)"), "0") << read_file(saved);
  EXPECT_EQ(xpath("string(//iomapline/@keyB)"), "344") << "F5" << read_file(saved);
  EXPECT_EQ(xpath("string(//iomapline/@receiver)"), "/ktv/javascript") << read_file(saved);
  EXPECT_EQ(xpath("string(//iomapline/@type)"), "1") << read_file(saved);

  // "Save HTML": the overview that a browser reads.
  const std::string html = home + "/events.htm";
  run_xdotool("windowfocus --sync " + std::to_string(dialog));
  click(dialog, 283, 693);
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "HTML File", html)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return ::access(html.c_str(), R_OK) == 0; }, 30s)) << ktv.stderr_text();
  EXPECT_EQ(output_of("xmllint --html --xpath 'string(//tr[2]/td[1])' '" + html + "' 2>&1"), "(f5)") << read_file(html);
  EXPECT_EQ(output_of("xmllint --html --xpath 'string(//tr[2]/td[2])' '" + html + "' 2>&1"), "/ktv/javascript");
  EXPECT_EQ(output_of("xmllint --html --xpath 'string(//tr[2]/td[3])' '" + html + "' 2>&1"), "pass value");

  // "on_" typed into the script editor offers the completion list below the line; Escape there ends
  // the list and leaves the dialog open.
  click(dialog, 700, 450);
  const int blank = ink(390, 318, 300, 80);
  run_xdotool("type --delay 80 'on_'");
  EXPECT_TRUE(wait_until([&] { return ink(390, 318, 300, 80) > blank + 50; }, 20s)) << "the completion list shows";
  run_xdotool("key --clearmodifiers Escape");
  EXPECT_TRUE(wait_until([&] { return ink(390, 318, 300, 80) <= blank + 10; }, 20s)) << "Escape ends the list";
  run_xdotool("key --clearmodifiers Escape");
  EXPECT_FALSE(wait_until([&] { return ktv.window_id("^Midi,Keyboard,DMX$") == 0; }, 3s))
      << "Escape in the editor leaves the dialog open";

  // Cancel: the mapping edit stays all the same.
  run_xdotool("windowfocus --sync " + std::to_string(dialog));
  click(dialog, 411, 735);  // "Cancel"
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Midi,Keyboard,DMX$") == 0; }, 20s));
  oscsend(port, "/ktv/io/simulate s \"keyboard (f5) 1\"");
  EXPECT_TRUE(reads(1, 20s)) << replies.text() << ktv.stderr_text();

  ASSERT_TRUE(ktv.terminate(30s).has_value()) << ktv.stderr_text();
  const std::string config = read_file(ktv.settings_folder() + "/config/config.xml");
  const std::string config_path = ktv.settings_folder() + "/config/config.xml";
  EXPECT_EQ(output_of("xmllint --xpath 'string(//keyboardmappings//iomapline[@keyB=\"344\"]/@receiver)' '" +
                      config_path + "'"),
            "/ktv/javascript")
      << config;
}

// The settings pages under External IO Settings: check boxes clicked on the OSC page ("Log received
// data", file loading over OSC, the Universe show control switch) and OK'd are in config.xml after
// exit, and a stored network card that this machine lacks survives the OK.
TEST(iodialog_run, an_osc_page_value_is_stored_on_ok_and_an_absent_network_card_kept) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("iodialog-settings-run");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<io><dmx><artnet networkinterface=\"127.0.0.9\"/></dmx>"
                                 "<dialogsettings lastopen=\"2\"/></io>"));
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main)) << ktv.stderr_text();
  io_dialog d;
  ASSERT_TRUE(d.open(ktv, main)) << ktv.stderr_text();
  const unsigned long dialog = d.id;
  ASSERT_TRUE(d.show_page(361)) << "the OSC page shows";
  ASSERT_TRUE(d.tick(419, 80)) << "\"Log received data\" is ticked";
  ASSERT_TRUE(d.tick(22, 114)) << "\"Allow loading files over OSC(s)\" is ticked";
  // Ticked last: it hides the other groups.
  ASSERT_TRUE(d.tick(22, 370)) << "\"Listen to Universe Show Control (r)(s)(p)\" is ticked";
  ASSERT_TRUE(d.show_page(446)) << "the Generic TCP page shows";
  // "Open Generic TCP Receiver Port" opens the port at once, and closes it again when unticked.
  const auto listening = [] { return std::system("nc -z 127.0.0.1 8080 2>/dev/null") == 0; };
  ASSERT_FALSE(listening());
  click(dialog, 22, 80);
  EXPECT_TRUE(wait_until(listening, 20s)) << ktv.stderr_text();
  click(dialog, 22, 80);
  EXPECT_TRUE(wait_until([&] { return !listening(); }, 20s)) << ktv.stderr_text();
  click(dialog, 317, 735);  // "OK"
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Midi,Keyboard,DMX$") == 0; }, 20s));
  ASSERT_TRUE(ktv.terminate(30s).has_value()) << ktv.stderr_text();
  const std::string config_path = ktv.settings_folder() + "/config/config.xml";
  const auto xpath = [&](const std::string& e) {
    return output_of("xmllint --xpath '" + e + "' '" + config_path + "'");
  };
  EXPECT_EQ(xpath("string(//osc/@dump_received)"), "1") << read_file(config_path);
  EXPECT_EQ(xpath("string(//osc/@receive_universe_showcontrol)"), "1") << read_file(config_path);
  EXPECT_EQ(xpath("string(//osc/master/@allow_file_loading)"), "1") << read_file(config_path);
  EXPECT_EQ(xpath("string(//io/dmx/artnet/@networkinterface)"), "127.0.0.9") << read_file(config_path);
}

// OSC switched on as a new user does: "Receive OSC(r)(s)(p)" ticked on the OSC page, OK. The program
// asks whether to restart now, since nothing listens before; Yes closes it the normal way, and
// started again it answers "info".
TEST(iodialog_run, ticking_receive_osc_offers_the_restart_after_which_osc_is_answered) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("iodialog-receive-osc");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20>"
             "<Configuration0><stability open_error_message_boxes=\"1\"/><windows><misc showsplash=\"0\"/>"
             "</windows><osc receive=\"0\" sendingreply=\"1\"/><io><dialogsettings lastopen=\"2\"/></io>"
             "</Configuration0></LumerantaConfiguration20>\n");
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main)) << ktv.stderr_text();
  io_dialog d;
  ASSERT_TRUE(d.open(ktv, main)) << ktv.stderr_text();
  ASSERT_TRUE(d.show_page(361)) << "the OSC page shows";
  ASSERT_TRUE(d.tick(22, 80)) << "\"Receive OSC(r)(s)(p)\" is ticked";
  click(d.id, 317, 735);  // "OK"
  ASSERT_TRUE(focus(ktv, "Lumeranta: Please restart")) << "OK says the setting needs a restart" << ktv.stderr_text();
  keys("Return");  // Yes
  ASSERT_TRUE(focus(ktv, "Lumeranta: Shutdown")) << ktv.stderr_text();
  keys("Return");
  ASSERT_TRUE(ktv.wait_for_exit(30s).has_value()) << ktv.stderr_text();
  const std::string config = read_file(ktv.settings_folder() + "/config/config.xml");
  EXPECT_NE(config.find("receive=\"1\""), std::string::npos) << config;

  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  program_osc osc(ktv, home);
  EXPECT_TRUE(osc.info.answers("/ktv/track/1/Fader", 30s)) << osc.replies.text() << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

// Art-Net is stored closed; the page's "Open Art-Net" and "Connect" open it on loopback while the
// program runs.
TEST(iodialog_run, art_net_connect_opens_the_input_at_once_and_the_output_runs_under_its_result) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("iodialog-artnet-run");
  program_runner ktv("ktv", home);
  // Boxes are shown here: the result box is what the test looks at.
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20>"
             "<Configuration0><windows><misc showsplash=\"0\"/></windows>"
             "<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
             "<io><dmx><artnet open_artnet=\"0\" networkinterface=\"127.0.0.1\"/></dmx>"
             "<dialogsettings lastopen=\"2\"/></io>"
             "<dmxmappings currentconfig=\"0\"><config0>"
             "<iomapline keyA=\"0\" keyB=\"1\" receiver=\"/ktv/javascript\" delta=\"0\" time=\"0\" type=\"1\"/>"
             "</config0></dmxmappings></Configuration0></LumerantaConfiguration20>\n");
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main)) << ktv.stderr_text();
  program_osc osc(ktv, home);
  ASSERT_GT(osc.replies.pid, 0);
  const int port = osc.port;
  oscdump& replies = osc.replies;
  osc_info& info = osc.info;
  const auto send_51 = [] { run_dmx_peer("artnet-send 6454 1 1=51"); };
  ASSERT_TRUE(info.reads("/ktv/javascript", 0, 30s)) << replies.text() << ktv.stderr_text();
  EXPECT_FALSE(info.reads("/ktv/javascript", 0.2, 3s, 1e-3, send_51)) << "Art-Net is closed";

  io_dialog d;
  ASSERT_TRUE(d.open(ktv, main)) << ktv.stderr_text();
  const unsigned long dialog = d.id;
  ASSERT_TRUE(d.show_page(270)) << "the DMX/Art-Net page shows";
  ASSERT_TRUE(d.tick(22, 386)) << "\"Open Art-Net\" is ticked";
  click(dialog, 496, 386);  // "Connect"
  const unsigned long result = ktv.wait_for_window("Change Art-Net IP Address$");
  ASSERT_NE(result, 0u) << ktv.stderr_text();
  // The box is up: Art-Net on loopback moves the mapped receiver all the same.
  EXPECT_TRUE(info.reads("/ktv/javascript", 0.2, 30s, 1e-3, send_51)) << replies.text() << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find("Started artnet on 127.0.0.1"), std::string::npos) << ktv.stderr_text();
  run_xdotool("windowfocus --sync " + std::to_string(result));
  run_xdotool("key --clearmodifiers Return");
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("Change Art-Net IP Address$") == 0; }, 20s));
  run_xdotool("windowfocus --sync " + std::to_string(dialog));
  click(dialog, 411, 735);  // "Cancel"
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("^Midi,Keyboard,DMX$") == 0; }, 20s));
  ASSERT_TRUE(ktv.terminate(30s).has_value()) << ktv.stderr_text();
  const std::string config_path = ktv.settings_folder() + "/config/config.xml";
  EXPECT_EQ(output_of("xmllint --xpath 'string(//io/dmx/artnet/@open_artnet)' '" + config_path + "'"), "1")
      << "stored by Connect" << read_file(config_path);
}

// Every receiver address the Events page offers names a widget of a running show, whose preload 1
// plays on the active layer: each is asked "info" over OSC, and none is "could not resolve". (The
// layer manager's answer holds an OSC array, which oscdump cannot read: an address counts as
// resolved unless the program says it could not resolve it.)
TEST(iodialog_run, every_receiver_the_events_page_offers_resolves) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("iodialog-receivers-run");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\" silent_resolver_error=\"1\">"
                                 "<sendingreply sendlivesign=\"0\"/></osc>"));
  main_window main;
  ASSERT_TRUE(start_with_main_window(ktv, main, receivers_show(home))) << ktv.stderr_text();
  program_osc osc(ktv, home);
  ASSERT_GT(osc.replies.pid, 0);
  ASSERT_TRUE(osc.info.answers("/ktv/editor", 30s)) << ktv.stderr_text();
  // Preload 1 plays on track 1, layer 1, which the layer manager makes the active layer.
  ASSERT_TRUE(wait_until(
      [&] {
        oscsend(osc.port, "/ktv/preload/1 s play");
        return osc.info.answers("/ktv/track/1/layer/1/clip/speed", 2s);
      },
      30s))
      << ktv.stderr_text();
  ASSERT_TRUE(wait_until(
      [&] {
        oscsend(osc.port, "/ktv/layermanager f 1");
        return osc.info.answers("/ktv/track/active/layer/active/clip/speed", 2s);
      },
      30s))
      << ktv.stderr_text();
  // Named only while the operator has made them exist, which this walk does not: the parameters and
  // colours of effects in use (on a clip, or the output's final effect) and the mapping element the
  // operator selected. Their address forms are the resolver's own test (ktv_widgetresolver_test).
  const auto needs_an_operators_choice = [](const std::string& a) {
    return a.find("/param/") != std::string::npos || a.find("/color/") != std::string::npos ||
           a.find("/keystone/element/active/") != std::string::npos;
  };
  std::vector<std::string> offered;
  for (const std::string& address : io_receiver_suggestions()) {
    if (address != "--------" && !needs_an_operators_choice(address)) offered.push_back(address);
  }
  ASSERT_EQ(offered.size(), 110u);  // of the 141 offered, 31 need such a choice
  // All at once first; what did not answer then is asked again one by one (a reply can be lost).
  loopback_socket sender;
  for (size_t i = 0; i < offered.size(); ++i) {
    char buffer[512];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    const std::string id = "MSGID" + std::to_string(100000 + i);
    p << osc::BeginMessage(offered[i].c_str()) << id.c_str() << "info" << osc::EndMessage;
    sender.send_to(static_cast<uint16_t>(osc.port), p.Data(), p.Size());
  }
  const auto answered = [&](size_t i) { return osc.replies.shows("MSGID" + std::to_string(100000 + i)); };
  wait_until(
      [&] {
        for (size_t i = 0; i < offered.size(); ++i)
          if (!answered(i)) return false;
        return true;
      },
      20s);
  std::string unresolved;
  for (size_t i = 0; i < offered.size(); ++i) {
    if (answered(i) || osc.info.answers(offered[i], 3s)) continue;
    if (ktv.stderr_text().find("could not resolve " + offered[i] + "\n") != std::string::npos)
      unresolved += offered[i] + "\n";
  }
  EXPECT_EQ(unresolved, "");
  EXPECT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
}  // namespace ktv::test
