// End-to-end over loopback: OSC to "/ktv/editor" switches the real program's editor tab, which the
// tab bar shows (the active button takes the bar's darker grey).

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

void send_tab(int port, float value) {
  char buffer[256];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage("/ktv/editor") << value << osc::EndMessage;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, p.Data(), p.Size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

TEST(editor_osc_run, osc_to_the_editor_switches_the_tab) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("editor-osc");
  ktv::test::program_runner ktv("ktv", home);
  ktv::test::write_file(ktv.settings_folder() + "/config/config.xml",
                        ktv::test::quiet_settings_file("<osc receive=\"1\"/>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(ktv::test::window_geometry(window, x, y, width, height));
  const int port = ktv.osc_port("receiving");

  // The tab bar lies 30 to 60 pixels above the canvas's bottom, under the editor's 70 % of the
  // width, with five equal buttons; each is sampled near its top left corner, clear of its label.
  const auto active_button = [&] {
    const wxImage screen = ktv::test::grab_screen(x, y, width, height);
    if (!screen.IsOk()) return -1;
    const int bar_y = height - 56;
    int active = -1;
    for (int i = 0; i < 5; ++i) {
      const int px = width * 70 / 100 * i / 5 + 6;
      const int grey = screen.GetRed(px, bar_y);
      if (grey < 50) active = i;  // 0.15 of full scale; the others are 0.25
    }
    return active;
  };
  EXPECT_TRUE(ktv::test::wait_until([&] { return active_button() == 1; }, 20s));  // the stored default
  ASSERT_TRUE(ktv::test::wait_for_osc_listening(ktv)) << ktv.stderr_text();
  send_tab(port, 4);
  EXPECT_TRUE(ktv::test::wait_until([&] { return active_button() == 4; }, 20s)) << ktv.stderr_text();
  send_tab(port, 0);
  EXPECT_TRUE(ktv::test::wait_until([&] { return active_button() == 0; }, 20s));
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
