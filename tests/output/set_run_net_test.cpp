// End-to-end: the real program started with a set file of two patches. A number sent over OSC to
// "/ktv/set" (on 127.0.0.1) puts that patch's picture on the output window and "info" answers with
// the set's state; "Save Set" from the menu writes a file xmllint accepts that shows the same picture
// when started again; a damaged file chosen with "Load Set" changes neither the output nor the set.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "output/set_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

// A UDP socket on 127.0.0.1: sends OSC messages to the program and takes its replies.
class loopback_osc {
 public:
  explicit loopback_osc(int reply_port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const sockaddr_in a = address(reply_port);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  ~loopback_osc() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return bound_; }
  template <class T>
  void send(int port, const char* address_pattern, T argument) {
    char buffer[256];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage(address_pattern) << argument << osc::EndMessage;
    const sockaddr_in a = address(port);
    ::sendto(fd_, stream.Data(), stream.Size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  // The values after the address and time of the next "/ktv/reply" to "/ktv/set", as text.
  std::string set_reply(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[8192];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      try {
        const osc::ReceivedPacket packet(buffer, static_cast<osc::osc_bundle_element_size_t>(n));
        if (!packet.IsBundle()) continue;
        const osc::ReceivedBundle bundle(packet);
        for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
          const osc::ReceivedMessage m(*e);
          auto it = m.ArgumentsBegin();
          if (it == m.ArgumentsEnd() || !it->IsString() || std::string(it->AsString()) != "/ktv/set") continue;
          ++it;
          ++it;  // the time
          std::string text = std::to_string((it++)->AsInt32()) + "|";
          text += std::string((it++)->AsString()) + "|";
          text += std::to_string((it++)->AsInt32()) + "|";
          return text + (it++)->AsString();
        }
      } catch (const osc::Exception&) {
      }
    }
    return "no reply";
  }

 private:
  static sockaddr_in address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int fd_;
  bool bound_ = false;
};

// The colour in the middle of the output window: 'r', 'b', 'k' (black) or '?'.
char output_colour(program_runner& ktv) {
  const unsigned long window = ktv.wait_for_window("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!window || !ktv::test::window_geometry(window, x, y, w, h)) return '?';
  const wxImage shot = ktv::test::grab_screen(x + w / 2 - 2, y + h / 2 - 2, 4, 4);
  if (!shot.IsOk()) return '?';
  const int r = shot.GetRed(2, 2), g = shot.GetGreen(2, 2), b = shot.GetBlue(2, 2);
  if (r > 200 && g < 40 && b < 40) return 'r';
  if (b > 200 && r < 40 && g < 40) return 'b';
  if (r < 20 && g < 20 && b < 20) return 'k';
  return '?';
}

std::string patch(const std::string& title, const std::string& movie, int id) {
  return "<LumerantaPatch_V2_0 title=\"" + title + "\"><Track><Clip movie=\"" + movie + "\"><InnerWidget id=\"" +
         std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
         "\" positioninstack=\"0\"/></Track></LumerantaPatch_V2_0>";
}

TEST(set_run, osc_numbers_show_patches_and_the_menu_saves_and_keeps_the_set) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("set-run");
  ASSERT_TRUE(ktv::test::write_colour_pictures(home));
  const std::string set = home + "/two.kqs";
  ktv::test::write_file(
      set, ktv::test::set_file_text(patch("Red", home + "/red.png", 7) + patch("Blue", home + "/blue.png", 8)));
  const std::string damaged = home + "/damaged.kqs";
  ktv::test::write_file(damaged, "<LumerantaSet_V2_0><LumerantaPatch_V2_0 title=\"X\">");

  program_runner ktv("ktv", home);
  ktv::test::write_set_run_settings(
      ktv, "<misc showsplash=\"0\"/><out showoutwin=\"1\" posX=\"0\" posY=\"700\" sizeX=\"160\" sizeY=\"90\"/>");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {set})) << ktv.stderr_text();
  loopback_osc osc(ktv.osc_port("sendingreply"));
  ASSERT_TRUE(osc.ok());
  const int port = ktv.osc_port("receiving");
  ASSERT_TRUE(ktv::test::wait_until(
      [&] { return ktv.window_id("two.kqs") != 0 && ktv.window_id("^Palcora Output$") != 0; }, 20s))
      << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_for_osc_listening(ktv)) << ktv.stderr_text();

  for (const auto& [number, colour] : {std::pair{2.0f, 'b'}, std::pair{1.0f, 'r'}}) {
    osc.send(port, "/ktv/set", number);
    EXPECT_TRUE(ktv::test::wait_until([&] { return output_colour(ktv) == colour; }, 15s))
        << number << ": " << output_colour(ktv) << "\n"
        << ktv.stderr_text();
  }
  osc.send(port, "/ktv/set", "info");
  EXPECT_EQ(osc.set_reply(10s), "1|Red|2|Red,Blue,");

  // "Save Set" (second entry of the second menu) writes the file the set came from.
  const std::string before = ktv::test::read_file(set);
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  ASSERT_NE(window, 0u);
  run_xdotool("windowfocus --sync " + std::to_string(window));
  ASSERT_TRUE(ktv::test::choose_from_menu(18, 12, "Right Down Down Return")) << "the File menu";
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv::test::read_file(set) != before; }, 20s)) << ktv.stderr_text();
  EXPECT_EQ(std::system(("xmllint --noout '" + set + "'").c_str()), 0);

  // "Load Set" (the first entry) of a damaged file keeps the set and the output.
  run_xdotool("windowfocus --sync " + std::to_string(window));
  ASSERT_TRUE(ktv::test::choose_from_menu(18, 12, "Right Down Return")) << "the File menu";
  ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Select a Set File", damaged)) << ktv.stderr_text();
  EXPECT_TRUE(
      ktv::test::wait_until([&] { return ktv.stderr_text().find("Cannot load set: ") != std::string::npos; }, 20s))
      << ktv.stderr_text();
  osc.send(port, "/ktv/set", "info");
  EXPECT_EQ(osc.set_reply(10s), "1|Red|2|Red,Blue,");
  EXPECT_EQ(output_colour(ktv), 'r');
  ASSERT_TRUE(ktv.terminate(20s).has_value());

  // The saved file shows the same pictures.
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {set})) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s));
  ASSERT_TRUE(ktv::test::wait_for_osc_listening(ktv)) << ktv.stderr_text();
  osc.send(ktv.osc_port("receiving"), "/ktv/set", 2.0f);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_colour(ktv) == 'b'; }, 15s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
