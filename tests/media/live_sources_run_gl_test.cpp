// End to end: the real program with NDI, Spout and the Datapath DMA path switched on
// ("ndi_try_receive", "spout_try_receive", "try_visionrgb_dma") and OSC at its default, under strace
// in a network namespace that holds only loopback: it opens no Internet socket in the whole run, its
// log names the missing NDI runtime and Spout library once each, a show whose preload clip names
// "NDI:CAM 1" shows the NDI placeholder picture in the clip's tile, and the termination signal ends
// it with exit code 0 within seconds.

#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string settings() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
         "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
         "<windows><misc showsplash=\"0\"/></windows>"
         "<media><live ndi_try_receive=\"1\" spout_try_receive=\"1\" try_visionrgb_dma=\"1\"/></media>"
         "</Configuration0></LumerantaConfiguration20>\n";
}

int mentions(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Pixels of the placeholder's face (its dark slate ground) in a tile-sized patch: the largest count
// in any 48 x 48 square of the picture (the place cell shows it in its body, about 38 x 28 pixels).
int placeholder_pixels(const wxImage& shot) {
  int best = 0;
  for (int y0 = 0; y0 + 48 <= shot.GetHeight(); y0 += 16)
    for (int x0 = 0; x0 + 48 <= shot.GetWidth(); x0 += 16) {
      int n = 0;
      for (int y = y0; y < y0 + 48; ++y)
        for (int x = x0; x < x0 + 48; ++x)
          n += std::abs(shot.GetRed(x, y) - 0x1e) <= 6 && std::abs(shot.GetGreen(x, y) - 0x22) <= 6 &&
               std::abs(shot.GetBlue(x, y) - 0x28) <= 6;
      best = std::max(best, n);
    }
  return best;
}

TEST(live_sources_run, no_internet_socket_missing_libraries_named_once_and_the_ndi_placeholder_shown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "no strace";
  if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "no zip";
  // The namespace first: the display server then listens inside it, where the program and the
  // screen grabs reach it by its abstract socket as well as by its socket file.
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("live-sources-run");
  const std::string parts = home + "/parts";
  ASSERT_EQ(std::system(("mkdir -p '" + parts + "'").c_str()), 0);
  write_file(parts + "/ktv_saved.ktvpreload",
             "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\" track_placement_index=\"0\" "
             "layer_placement_index=\"0\"><Clip movie=\"NDI:CAM 1\"><InnerWidget id=\"7\"/></Clip>"
             "<Layer clipid=\"7\" positioninstack=\"0\"/></clipdescription><tabs><first_tab/></tabs>"
             "</lumeranta_preload_file>");
  const std::string show = home + "/show.ktv";
  ASSERT_EQ(std::system(("cd '" + parts + "' && zip -q '" + show + "' ktv_saved.ktvpreload").c_str()), 0);

  program_runner ktv("ktv", home);
  const std::string trace = home + "/trace.txt";
  ktv.set_command_prefix({"/usr/bin/strace", "-f", "-qq", "-e", "trace=socket,connect", "-o", trace});
  write_file(ktv.settings_folder() + "/config/config.xml", settings());
  main_window window;
  ASSERT_TRUE(start_with_main_window(ktv, window, {show})) << ktv.stderr_text();

  // The clip's tile shows the NDI placeholder (a dummy media: no such source is found here).
  wxImage shot;
  EXPECT_TRUE(wait_until([&] { return placeholder_pixels(shot = window.grab(home + "/main.png")) >= 600; }, 30s))
      << "see " << home << "/main.png\n"
      << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("no NDI runtime") != std::string::npos; }, 20s))
      << ktv.stderr_text();

  const std::optional<int> code = ktv.terminate(60s);
  ASSERT_TRUE(code.has_value()) << ktv.stderr_text();
  EXPECT_EQ(*code, 0) << ktv.stderr_text();

  const std::string log = ktv.stderr_text();
  EXPECT_EQ(mentions(log, "NDI: no NDI runtime on this system"), 1) << log;
  EXPECT_EQ(mentions(log, "Spout: no Spout library on this system"), 1) << log;
  EXPECT_NE(log.find("ME022: Warning: served dummy media: NDI:CAM 1"), std::string::npos) << log;

  std::ifstream in(trace);
  const std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(calls.find("socket("), std::string::npos) << "strace saw no socket call at all";
  EXPECT_EQ(calls.find("AF_INET"), std::string::npos) << calls;  // AF_INET and AF_INET6
}

}  // namespace
}  // namespace ktv::test
