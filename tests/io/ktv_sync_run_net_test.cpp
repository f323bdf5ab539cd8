// Real programs in step on loopback: two instances on 127.0.0.2 and 127.0.0.3, each in its own
// sandbox, find their roles, the slave takes the master's frame rate, and a key typed on the master
// moves the mapped widget of the slave. Then one instance with TUIO touches sent by oscsend, a line
// on a serial pseudo terminal answered on the reply port, and a Wii remote that is not there.
#include "support/ktv_frame_watch.h"
#include "support/ktv_layout_report.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_status_strip.h"
#include "support/ktv_test_env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

extern char** environ;

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kMasterAddress = 0x7F000002u;  // 127.0.0.2
constexpr uint32_t kSlaveAddress = 0x7F000003u;   // 127.0.0.3

// One OSC message with string arguments to the address and port.
void send_strings(uint32_t address, int port, const char* osc_address, const std::vector<std::string>& strings) {
  char buffer[256];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage(osc_address);
  for (const std::string& text : strings) p << text.c_str();
  p << osc::EndMessage;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(address);
  ::sendto(fd, p.Data(), p.Size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

// "info" with an id string to the address and port; the value the reply carries, -1 without one.
double ask_info(const loopback_socket& replies, uint32_t address, int port, const std::string& id) {
  send_strings(address, port, "/ktv/javascript", {id, "info"});
  const auto end = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < end) {
    const std::string reply = replies.receive(200);
    if (reply.empty()) continue;
    try {
      const osc::ReceivedPacket packet(reply.data(), static_cast<osc::osc_bundle_element_size_t>(reply.size()));
      if (!packet.IsBundle()) continue;
      const osc::ReceivedMessage m(*osc::ReceivedBundle(packet).ElementsBegin());
      auto it = m.ArgumentsBegin();
      if (std::string(m.AddressPattern()) != "/ktv/reply" || !it->IsString() || id != it->AsStringUnchecked()) continue;
      ++it;
      ++it;
      ++it;
      return it->AsFloat();
    } catch (const osc::Exception&) {
    }
  }
  return -1;
}

std::string instance_settings(uint32_t own, uint32_t peer_address, int port, int reply_port, int rate, bool distribute,
                              const std::string& more, bool dump_received = false) {
  in_addr peer{htonl(peer_address)};
  char peer_text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &peer, peer_text, sizeof peer_text);
  return quiet_settings_file("<performance framerate=\"" + std::to_string(rate) +
                             "\"/>"
                             "<osc receive=\"1\" sendingreply=\"1\" dump_received=\"" +
                             (dump_received ? "1" : "0") +
                             "\">"
                             "<receiving port=\"" +
                             std::to_string(port) + "\" address=\"" + std::to_string(static_cast<int32_t>(own)) +
                             "\"/>"
                             "<sendingreply address=\"127.0.0.1\" port=\"" +
                             std::to_string(reply_port) +
                             "\" sendlivesign=\"0\"/>"
                             "<broadcast address=\"" +
                             peer_text + "\" timesync=\"1\" synchronize_clips=\"1\" distribute_io_events=\"" +
                             (distribute ? "1" : "0") + "\"/></osc>" + more);
}

// The status strip of the program's main window with the pointer in its lower left corner and the
// keyboard focus in the window: the frame rate, and the master an instance follows.
strip_look corner_strip(const program_runner& ktv, const std::string& name) {
  main_window window;
  int column = 0;
  if (!find_main_window(ktv, window) ||
      !wait_until([&] { return (column = right_column_width(ktv.stderr_text())) > 0; }, 20s)) {
    ADD_FAILURE() << name << ": no main window laid out\n" << ktv.stderr_text();
    return {};
  }
  // The two windows lie one over the other (the display has no window manager): this one on top.
  run_xdotool("windowraise " + std::to_string(window.id));
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  frame_steps steps(window);
  steps.move(10, window.height - 10);
  steps.seen();
  return look_at_strip(grab_status_strip(window, column, sandbox_root() + "/" + name + "-strip.png"));
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A mapping line of the device's key pair to "/ktv/javascript".
std::string line_to_javascript(const std::string& device, int keyA, int keyB) {
  return "<" + device + "mappings currentconfig=\"0\"><config0><iomapline keyA=\"" + std::to_string(keyA) +
         "\" keyB=\"" + std::to_string(keyB) +
         "\" receiver=\"/ktv/javascript\" delta=\"0\" time=\"0\" type=\"1\"/>"
         "</config0></" +
         device + "mappings>";
}

// Two instances, on 127.0.0.2 (the lower: the master) and 127.0.0.3, on one receiving port, each
// with the test's socket as its reply port.
struct instance_pair {
  explicit instance_pair(const std::string& name)
      : lower("ktv", fresh_folder(name + "-lower")), higher("ktv", fresh_folder(name + "-higher")) {}
  struct t_settings {
    int rate;
    bool distribute;
    std::string more;
    bool dump_received = false;
  };
  void write(const t_settings& l, const t_settings& h) {
    write_file(lower.settings_folder() + "/config/config.xml",
               instance_settings(kMasterAddress, kSlaveAddress, port, lower_replies.port, l.rate, l.distribute, l.more,
                                 l.dump_received));
    write_file(higher.settings_folder() + "/config/config.xml",
               instance_settings(kSlaveAddress, kMasterAddress, port, higher_replies.port, h.rate, h.distribute, h.more,
                                 h.dump_received));
  }
  loopback_socket lower_replies, higher_replies;
  const int port = free_tcp_port();
  program_runner lower, higher;
};

TEST(sync_run, two_instances_find_their_roles_and_the_slave_follows_the_master) {
  net_run_display display;
  if (!display.open()) return;
  instance_pair pair("sync");
  pair.write({25, true, ""}, {30, false, line_to_javascript("keyboard", 0, 340)});
  program_runner& master = pair.lower;
  program_runner& slave = pair.higher;
  loopback_socket& slave_replies = pair.higher_replies;
  const int port = pair.port;
  // The later slave first: it leads, and its time signals reach the master, until the master's reach it.
  ASSERT_TRUE(slave.start_with_window("^Palcora 7", 30s)) << slave.stderr_text();
  ASSERT_TRUE(master.start_with_window("^Palcora 7", 30s)) << master.stderr_text();

  EXPECT_TRUE(wait_until(
      [&] { return slave.stderr_text().find("OSC broadcast: found master: 127.0.0.2") != std::string::npos; }, 30s))
      << slave.stderr_text();
  EXPECT_TRUE(wait_until(
      [&] { return master.stderr_text().find("OSC broadcast: found slave: 127.0.0.3") != std::string::npos; }, 30s))
      << master.stderr_text();
  EXPECT_EQ(master.stderr_text().find("found master"), std::string::npos) << "the lowest address leads";

  // In the corner the master's strip shows its frame rate (".ktv 25.00fps"), the slave's the same
  // and the master it follows (" - remote synced by 127.0.0.2"): three times as long.
  const strip_look slave_strip = corner_strip(slave, "slave"), master_strip = corner_strip(master, "master");
  EXPECT_TRUE(begins_with_a_dot(master_strip) && begins_with_a_dot(slave_strip));
  EXPECT_GT(master_strip.text_width(), 40);
  EXPECT_GT(slave_strip.text_width(), master_strip.text_width() * 5 / 2)
      << slave_strip.text_width() << " against " << master_strip.text_width();

  // The slave's keyboard line reads 0 until a key typed on the master reaches it.
  int n = 0;
  const auto slave_reads = [&](double expected) {
    return wait_until(
        [&] { return ask_info(slave_replies, kSlaveAddress, port, "MSGID" + std::to_string(++n)) == expected; }, 30s);
  };
  EXPECT_TRUE(slave_reads(0)) << slave.stderr_text();
  const unsigned long window = master.wait_for_window("^Palcora 7");
  ASSERT_NE(window, 0u);
  run_xdotool("windowactivate --sync " + std::to_string(window));
  run_xdotool("windowfocus --sync " + std::to_string(window));
  run_xdotool("keydown F1");
  EXPECT_TRUE(slave_reads(1)) << slave.stderr_text() << master.stderr_text();
  run_xdotool("keyup F1");

  // The slave ran at the master's rate without storing it: its settings keep its own.
  EXPECT_TRUE(slave.terminate(20s).has_value());
  EXPECT_TRUE(master.terminate(20s).has_value());
  const std::string saved = read_file(slave.settings_folder() + "/config/config.xml");
  EXPECT_NE(saved.find("framerate=\"30\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("framerate=\"25\""), std::string::npos) << saved;
}

TEST(sync_run, an_io_event_distributed_by_either_instance_fires_once_on_the_other) {
  net_run_display display;
  if (!display.open()) return;
  // Both distribute their events; DMX universe 1, channel 1 drives "/ktv/javascript" on each.
  instance_pair pair("distribute");
  pair.write({30, true, line_to_javascript("dmx", 0, 1), true}, {30, true, line_to_javascript("dmx", 0, 1), true});
  program_runner& first = pair.lower;
  program_runner& second = pair.higher;
  const loopback_socket& first_replies = pair.lower_replies;
  const loopback_socket& second_replies = pair.higher_replies;
  const int port = pair.port;
  ASSERT_TRUE(second.start_with_window("^Palcora 7", 30s)) << second.stderr_text();
  ASSERT_TRUE(first.start_with_window("^Palcora 7", 30s)) << first.stderr_text();
  EXPECT_TRUE(wait_until(
      [&] { return second.stderr_text().find("OSC broadcast: found master: 127.0.0.2") != std::string::npos; }, 30s))
      << second.stderr_text();

  int n = 0;
  const auto reads = [&](const loopback_socket& replies, uint32_t address, double expected) {
    return wait_until([&] { return ask_info(replies, address, port, "MSGID" + std::to_string(++n)) == expected; }, 30s);
  };
  const auto simulate = [&](uint32_t address, const std::string& text) {
    send_strings(address, port, "/ktv/io/simulate", {text});
  };
  // An event simulated on either instance fires there and on the other.
  simulate(kMasterAddress, "dmx 1/1 1");
  EXPECT_TRUE(reads(first_replies, kMasterAddress, 1)) << first.stderr_text();
  EXPECT_TRUE(reads(second_replies, kSlaveAddress, 1)) << second.stderr_text();
  simulate(kSlaveAddress, "dmx 1/1 0.5");
  EXPECT_TRUE(reads(second_replies, kSlaveAddress, 0.5)) << second.stderr_text();
  EXPECT_TRUE(reads(first_replies, kMasterAddress, 0.5)) << first.stderr_text();
  // Each received two event texts: the one asked of it and the one the other distributed, which it
  // did not send back (the other would have received a third).
  EXPECT_TRUE(first.terminate(20s).has_value());
  EXPECT_TRUE(second.terminate(20s).has_value());
  EXPECT_EQ(count_of(first.stderr_text(), "OSC:[/ktv/io/simulate"), 2) << first.stderr_text();
  EXPECT_EQ(count_of(second.stderr_text(), "OSC:[/ktv/io/simulate"), 2) << second.stderr_text();
}

TEST(sync_run, touches_and_serial_lines_reach_the_mapping_and_a_missing_remote_holds_nothing_up) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("tuio-serial");
  // A pair of pseudo terminals: the program reads one end, the test writes the other.
  const std::string line = home + "/line", peer = home + "/peer";
  const std::string a = "pty,raw,echo=0,link=" + line, b = "pty,raw,echo=0,link=" + peer;
  const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
  pid_t socat = -1;
  ASSERT_EQ(posix_spawnp(&socat, "socat", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(line) && std::filesystem::exists(peer); }, 10s));

  program_runner ktv("ktv", home);
  write_file(
      ktv.settings_folder() + "/config/config.xml",
      quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/>"
                          "<rs232 receive_osc_rs232=\"1\" device_path=\"" +
                          line +
                          "\"/></osc>"
                          "<io><wii open_wii=\"1\"/></io>"
                          "<tuiomappings currentconfig=\"0\"><config0><iomapline keyA=\"1\" keyB=\"1\" "
                          "receiver=\"/ktv/javascript\" delta=\"0\" time=\"0\" type=\"1\"/></config0></tuiomappings>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  ASSERT_TRUE(
      wait_until([&] { return ktv.stderr_text().find("Open RS232 Port successful 1") != std::string::npos; }, 10s))
      << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);

  // The y of the second touch ("2Dcur_Tap01_y") is mapped.
  EXPECT_TRUE(wait_until(
      [&] {
        oscsend(port, "/tuio/2Dcur sii alive 41 17");
        oscsend(port, "/tuio/2Dcur sifffff set 17 0.1 0.75 0 0 0");
        oscsend(port, "/ktv/javascript ss MSGID1 info");
        return wait_until([&] { return replies.replied_value("MSGID1") == 0.75; }, 1s);
      },
      30s))
      << replies.text() << ktv.stderr_text();

  // A line on the serial line asks too; the answer comes on the reply port.
  const int fd = ::open(peer.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const std::string ask = "/ktv/javascript MSGID2 info\n";
  ASSERT_EQ(::write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  EXPECT_TRUE(wait_until([&] { return replies.replied_value("MSGID2") == 0.75; }, 20s)) << replies.text();
  ::close(fd);

  // No Bluetooth here: the window came up while the remote was sought, which is reported once.
  EXPECT_NE(ktv.stderr_text().find("Try to open Wii device"), std::string::npos);
  EXPECT_TRUE(
      wait_until([&] { return ktv.stderr_text().find("IO010: Could not open Wii device") != std::string::npos; }, 30s))
      << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(count_of(ktv.stderr_text(), "IO010: Could not open Wii device"), 1);
  kill(socat, SIGTERM);
  waitpid(socat, nullptr, 0);
}

}  // namespace
}  // namespace ktv::test
