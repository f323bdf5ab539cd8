// The real program with a scripted mapping line, on loopback only: a keyboard line to
// "/ktv/javascript" whose on_trigger prints, sends OSC and switches a projector; "/ktv/io/simulate"
// fires it. The console stays hidden until Ctrl+Shift+J shows it; a runaway on_always in the same
// show, and a stored endless loop and endless allocation at top level, are stopped and the
// program starts and goes on answering.
#include "io/ktv_iobase.h"
#include "support/ktv_fake_projector.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string line(int keyB, const std::string& script) {
  return "<iomapline keyA=\"0\" keyB=\"" + std::to_string(keyB) + "\" receiver=\"/ktv/javascript\" script=\"" +
         iobase_script_encode(script) + "\" delta=\"0\" time=\"0\" type=\"1\"/>";
}

TEST(scripts_run, a_simulated_key_runs_its_script_and_ctrl_shift_j_shows_the_console) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("scripts-run");
  program_runner ktv("ktv", home);
  // The namespace is ours: the projector takes PJLink's own port.
  fake_projector projector(t_projector_mode::answers, {}, 4352);
  ASSERT_EQ(projector.port(), 4352);
  const uint16_t peer_port = free_tcp_port();  // a free UDP port as well, on a fresh namespace
  oscdump peer(peer_port, home + "/peer.txt");
  const std::string script =
      "function on_trigger(v) {\n"
      "  if (v < 0.5) return;\n"
      "  print_console('script ran ' + v);\n"
      "  ktv.send_osc('127.0.0.1', " +
      std::to_string(peer_port) +
      ", '/script/hit', 'ic', '7', 'yes');\n"
      "  ktv.pjlink('ON', '127.0.0.1');\n"
      "}\n";
  // The stored endless allocation asks for blocks larger than the whole heap: the heap stops it at
  // the first at any speed (one that fills the heap in small pieces can meet the 50 ms limit first
  // on a loaded machine, and is then reported as running too long).
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
                                 "<io><javascript time_limit_ms=\"50\" heap_limit_mb=\"16\"/></io>"
                                 "<keyboardmappings currentconfig=\"0\"><config0>" +
                                 line(340, script) + line(341, "function on_always() { for (;;) {} }") +
                                 line(342, "while (true) {}") +
                                 line(343, "var a = []; for (;;) a.push(new Uint8Array(32 << 20));") +
                                 "</config0></keyboardmappings>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  osc_info info(port, replies);
  // The program answers "info" while the runaway line is stopped (and then switched off).
  const auto answers = [&] { return info.value("/ktv/javascript", 30s) >= 0; };
  ASSERT_TRUE(answers()) << ktv.stderr_text();

  oscsend(port, "/ktv/io/simulate s \"keyboard (f1) 1\"");
  EXPECT_TRUE(wait_until([&] { return peer.shows("/script/hit"); }, 20s)) << peer.text() << ktv.stderr_text();
  EXPECT_TRUE(peer.shows("7")) << peer.text();
  EXPECT_TRUE(peer.shows("yes")) << peer.text();
  EXPECT_TRUE(wait_until(
      [&] {
        const auto got = projector.received();
        return !got.empty() && got.front() == "%1POWR 1\r";
      },
      20s))
      << ktv.stderr_text();
  EXPECT_TRUE(answers());
  // The stored runaways: both top levels were stopped at the start, and the on_always line is
  // stopped in three frames and then off.
  EXPECT_NE(ktv.stderr_text().find("JS005: the script of keyboard line 0/342"), std::string::npos) << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find("JS006: the script of keyboard line 0/343"), std::string::npos) << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("JS007") != std::string::npos; }, 30s))
      << ktv.stderr_text();

  // Printing never showed the console; the operator's key does.
  EXPECT_FALSE(window_with_title_exists("^Javascript Console$", ktv.pid()));
  main_window window;
  ASSERT_TRUE(find_main_window(ktv, window));
  run_xdotool("windowfocus --sync " + std::to_string(window.id));
  run_xdotool("key --delay 40 ctrl+shift+j");
  EXPECT_TRUE(wait_until([&] { return window_with_title_exists("^Javascript Console$", ktv.pid()); }, 15s))
      << ktv.stderr_text();
  const auto ended = ktv.terminate(20s);
  EXPECT_TRUE(ended.has_value()) << ktv.stderr_text().substr(
      ktv.stderr_text().size() > 3000 ? ktv.stderr_text().size() - 3000 : 0);
}

}  // namespace
}  // namespace ktv::test
