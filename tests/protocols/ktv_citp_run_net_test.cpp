// The real program as a CITP media server, under its own X display and inside a network namespace
// that holds only loopback, with CITP and Art-Net on 127.0.0.1 and a media library of clips made by
// ffmpeg. The tests' console (citp_console.py) finds it by its PLoc, browses the library, decodes
// its thumbnails and a stream frame of "Render", which shows what the output window shows; Art-Net
// levels on the lines to a clip's "Folder" and "File" open a library element, which the output and
// the layer status show.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "protocols/dmx_peer.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

std::string console_path() { return std::string(KTV_TEST_FIXTURES) + "/citp_console.py"; }

// What the console (under Debian's python, which has PIL) printed, its errors included.
std::string run_console(const std::string& arguments) {
  return command_output("/usr/bin/python3 " + console_path() + " " + arguments + " 2>&1");
}

bool has_line(const std::string& out, const std::string& line) {
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    if (l == line) return true;
  }
  return false;
}

std::string line_starting(const std::string& out, const std::string& start) {
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind(start, 0) == 0) return l;
  }
  return {};
}

bool make_clip(const std::string& path, const char* colour) {
  const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
                              ":s=160x90:r=25 -t 2 -pix_fmt yuv420p '" + path + "'";
  return std::system(command.c_str()) == 0;
}

TEST(citp_run, a_console_finds_browses_and_streams_and_art_net_selects_library_media) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("citp-run");
  const std::string library = home + "/library";
  std::filesystem::create_directories(library + "/colours");
  ASSERT_TRUE(make_clip(library + "/colours/blue.mp4", "blue"));
  ASSERT_TRUE(make_clip(library + "/colours/green.mp4", "lime"));
  ASSERT_EQ(
      std::system(
          ("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x64 -frames:v 1 '" + home + "/red.png'").c_str()),
      0);
  // Place 1 holds a red picture; DMX channels 1 and 2 of the first universe choose its library media.
  write_file(home + "/show.ktvpreload",
             "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\" track_placement_index=\"0\" "
             "layer_placement_index=\"0\"><Clip movie=\"" +
                 home +
                 "/red.png\"><InnerWidget id=\"7\"/></Clip>"
                 "<Layer clipid=\"7\" positioninstack=\"0\"/></clipdescription><tabs><first_tab/></tabs>"
                 "</lumeranta_preload_file>");
  write_file(
      home + "/show.dmxmappings",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<config0>\n"
      " <iomapline keyA=\"0\" keyB=\"1\" receiver=\"/ktv/preload/1/Folder\" delta=\"0\" time=\"0\" type=\"1\"/>\n"
      " <iomapline keyA=\"0\" keyB=\"2\" receiver=\"/ktv/preload/1/File\" delta=\"0\" time=\"0\" type=\"1\"/>\n"
      "</config0>\n");
  write_file(home + "/show.xml", "<ktv_showfile><showfilemembers preloadfile=\"" + home +
                                     "/show.ktvpreload\" dmxfile=\"" + home + "/show.dmxmappings\"/></ktv_showfile>");
  program_runner ktv("ktv", home);
  const uint16_t port = free_tcp_port();
  write_file(
      ktv.settings_folder() + "/config/config.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"><preload media_base_lib_path=\"" +
          library +
          "\"/></misc><out showoutwin=\"1\" posX=\"1100\" posY=\"600\" sizeX=\"160\" sizeY=\"90\"/>"
          "</windows><osc receive=\"1\"/><io><dmx><artnet open_artnet=\"1\" open_citp=\"1\" "
          "networkinterface=\"127.0.0.1\" citp_tcp_port=\"" +
          std::to_string(port) + "\" citp_name=\"KTV run\"/></dmx></io></Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {home + "/show.xml"})) << ktv.stderr_text();

  // The console hears the announcement and connects to the port it names.
  const std::string found = run_console("find 10");
  EXPECT_EQ(found, "ploc " + std::to_string(port) + " MediaServer KTV_run Running\n") << ktv.stderr_text();

  // Place 1 plays its red picture; then Art-Net chooses library 0, element 1 (blue.mp4, the first in
  // name order) for it, and the output shows that (sent again until it does: the node may not listen
  // yet).
  oscsend(ktv.osc_port("receiving"), "/ktv/preload/1 s play");
  ASSERT_TRUE(wait_until([&] { return output_window_colour(ktv) == 'r'; }, 30s)) << ktv.stderr_text();
  const auto art_net_shows = [&](const char* levels, char colour) {
    return wait_until(
        [&] {
          run_dmx_peer(std::string("artnet-send 6454 1 ") + levels);
          return wait_until([&] { return output_window_colour(ktv) == colour; }, 2s);
        },
        60s);
  };
  EXPECT_TRUE(art_net_shows("1=0,2=1", 'b')) << ktv.stderr_text();

  // Browsing: names, file information (asked again until the file browser has it), thumbnails at the
  // asked size, the sources, a frame of the render, and the layer status.
  std::string out;
  EXPECT_TRUE(wait_until(
      [&] {
        out = run_console("browse " + std::to_string(port) + " " + home + " 96 54");
        return has_line(out, "element 1 blue.mp4 160 90 50");
      },
      60s))
      << out << ktv.stderr_text();
  EXPECT_TRUE(has_line(out, "pnam KTV_run")) << out;
  EXPECT_TRUE(has_line(out, "sinf KTV_run 7 0 8 ArtNet/0/0/1")) << out;
  EXPECT_TRUE(has_line(out, "library 0 colours 3")) << out;
  EXPECT_TRUE(has_line(out, "element 2 green.mp4 160 90 50")) << out;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(has_line(out, "thumb " + std::to_string(i) + " 96 54")) << out;
  EXPECT_TRUE(has_line(out, "source 0 Render 320 240")) << out;
  EXPECT_TRUE(has_line(out, "source 1 Track_1 320 240")) << out;
  EXPECT_TRUE(has_line(out, "layer 0 0 1 blue.mp4 1")) << out;
  // The stream frame shows the output's colour.
  int w = 0, h = 0, r = 0, g = 0, b = 0;
  ASSERT_EQ(std::sscanf(line_starting(out, "frame ").c_str(), "frame %d %d %d %d %d", &w, &h, &r, &g, &b), 5) << out;
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 54);
  EXPECT_EQ(primary_colour(r, g, b), output_window_colour(ktv)) << r << " " << g << " " << b;

  // Element 2: green.
  EXPECT_TRUE(art_net_shows("1=0,2=2", 'g')) << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  EXPECT_EQ(ktv.stderr_text().find("IO009"), std::string::npos) << ktv.stderr_text();
}

}  // namespace
}  // namespace ktv::test
