// The real program with Art-Net on loopback: a show's mapping holds one element over the whole
// output showing the white raster tinted by its pivot colours, and an Art-Net grabber over it; the
// tests' python peer listens where the program sends its Art-Net output and sees the grabbed colour
// on the grabber's universe and channels, frame after frame. The whole test process first enters a
// network namespace of its own that holds only the loopback interface.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <sstream>
#include <string>

#include "mapping/ktv_keystone2.h"
#include "mapping_run_support.h"
#include "protocols/dmx_peer.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320, kHeight = 180;

// The mapping of a tinted element, then an Art-Net grabber record written as a stored file holds it:
// 4 x 2 pixels, RGB, universe 3, DMX offset 10, its rectangle over the middle of the output.
// The tinted element alone.
void write_tinted_show(const std::string& path) {
  write_show(
      path,
      [&](ktv_keystone2& surface) {
        ktv_keystone2element& e = *surface.elements.front();
        e.helper_texture = "Raster_White";
        e.helper_texture_size = "1920x1080";
        for (auto& p : e.pivots) p->set_color(1.0f, 0.5f, 0.25f, 1.0f);
      },
      kWidth, kHeight);
}

void write_grabber_show(const std::string& path) {
  const std::string mapping = path + ".ktvkeystone2";
  write_show(
      path,
      [&](ktv_keystone2& surface) {
        ktv_keystone2element& e = *surface.elements.front();
        e.helper_texture = "Raster_White";
        e.helper_texture_size = "1920x1080";
        for (auto& p : e.pivots) p->set_color(1.0f, 0.5f, 0.25f, 1.0f);
      },
      kWidth, kHeight);
  TiXmlDocument d;
  ASSERT_TRUE(d.LoadFile(mapping.c_str()));
  TiXmlElement* root = d.RootElement();
  ASSERT_TRUE(root);
  TiXmlElement grabber("Keystone2Grabber_ARTNET");
  grabber.SetAttribute("dmx_offset", 10);
  grabber.SetAttribute("artnet_universe_start_value", 3);
  grabber.SetAttribute("artnet_output_type", 0);
  grabber.SetAttribute("size_x", 4);
  grabber.SetAttribute("size_y", 2);
  // The element record: the plain element's, its corner pivots (column by column: lower left, upper
  // left, lower right, upper right, about the element's place at (0.5, 0.5)) moved in.
  const TiXmlElement* plain = root->FirstChildElement("Keystone2Element");
  ASSERT_TRUE(plain);
  TiXmlElement base(*plain);
  base.SetAttribute("type", 5);
  const double corners[4][2] = {{-0.2, -0.2}, {-0.2, 0.2}, {0.2, -0.2}, {0.2, 0.2}};
  int i = 0;
  for (TiXmlElement* p = base.FirstChildElement("Keystone2Pivot"); p && i < 4;
       p = p->NextSiblingElement("Keystone2Pivot"), ++i) {
    TiXmlElement* where = p->FirstChildElement("Pivot");
    ASSERT_TRUE(where);
    where->SetDoubleAttribute("transX", corners[i][0]);
    where->SetDoubleAttribute("transY", corners[i][1]);
  }
  ASSERT_EQ(i, 4);
  grabber.InsertEndChild(base);
  root->InsertEndChild(grabber);
  ASSERT_TRUE(d.SaveFile(mapping.c_str()));
  std::string error;
  ASSERT_TRUE(write_show_archive_of(path, "*.ktvkeystone2", mapping, error)) << error;
}

// Quiet settings with the output window open and Art-Net sent to the listener's port on loopback.
void write_artnet_settings(program_runner& ktv, int port) {
  const std::string settings =
      "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" posX=\"900\" posY=\"600\" sizeX=\"" +
      std::to_string(kWidth) + "\" sizeY=\"" + std::to_string(kHeight) +
      "\"/></windows><io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" output_targets=\"127.0.0.1:" +
      std::to_string(port) + "\"/></dmx></io>";
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
             "<stability open_error_message_boxes=\"0\"/>" +
                 settings + "</Configuration0></LumerantaConfiguration20>\n");
}

// The "universe=U length=N nonzero=..." lines the listener printed for one universe.
std::vector<std::string> packets_of(const std::string& text, int universe) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  const std::string prefix = "universe=" + std::to_string(universe) + " ";
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// True when the levels of the line read (r, g, b) at channels 11..34 (within one step) and nothing
// else is lit.
bool carries_colour(const std::string& line, int r, int g, int b) {
  const size_t at = line.find("nonzero=");
  if (at == std::string::npos || line.find("length=512") == std::string::npos) return false;
  std::map<int, int> levels;
  std::istringstream pairs(line.substr(at + 8));
  for (std::string pair; std::getline(pairs, pair, ',');) {
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) return false;
    levels[std::atoi(pair.c_str())] = std::atoi(pair.c_str() + colon + 1);
  }
  if (levels.size() != 24) return false;
  for (int c = 11; c <= 34; ++c) {
    const int want = (c - 11) % 3 == 0 ? r : (c - 11) % 3 == 1 ? g : b;
    if (!levels.count(c) || std::abs(levels[c] - want) > 2) return false;
  }
  return true;
}

TEST(grabber_artnet_run, the_grabbed_colour_goes_out_on_its_universe_and_channels) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  const std::string home = fresh_folder("grabber-artnet-run");
  const std::string show = home + "/grabber.ktv";
  ASSERT_NO_FATAL_FAILURE(write_grabber_show(show));

  dmx_peer_process listener(home + "/artnet.txt", {"artnet-listen", "90"});
  ASSERT_TRUE(wait_until([&] { return listener.port() > 0; }, 10s)) << listener.text();
  program_runner ktv("ktv", home);
  write_artnet_settings(ktv, listener.port());
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();

  // The tinted raster reads (255, 127 or 128, 63 or 64) once the colour matrix has faded in.
  size_t seen = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto packets = packets_of(listener.text(), 3);
        for (; seen < packets.size(); ++seen)
          if (carries_colour(packets[seen], 255, 128, 64)) return true;
        return false;
      },
      60s))
      << listener.text().substr(0, 4000) << ktv.stderr_text();
  // And so it goes on, about once a frame (30 frames a second by default).
  const size_t before = packets_of(listener.text(), 3).size();
  std::this_thread::sleep_for(2s);
  const auto packets = packets_of(listener.text(), 3);
  EXPECT_GE(packets.size() - before, 20u) << "packets in two seconds";
  EXPECT_TRUE(carries_colour(packets.back(), 255, 128, 64)) << packets.back();
  // Only the grabber's universe is sent.
  EXPECT_EQ(packets_of(listener.text(), 0).size(), 0u);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

TEST(grabber_artnet_run, an_art_net_grabber_made_in_the_create_panel_sends_its_pixels) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  const std::string home = fresh_folder("grabber-create-run");
  const std::string show = home + "/tinted.ktv";
  ASSERT_NO_FATAL_FAILURE(write_tinted_show(show));
  dmx_peer_process listener(home + "/artnet.txt", {"artnet-listen", "120"});
  ASSERT_TRUE(wait_until([&] { return listener.port() > 0; }, 10s)) << listener.text();
  program_runner ktv("ktv", home);
  write_artnet_settings(ktv, listener.port());
  main_window win;
  ASSERT_TRUE(start_with_main_window(ktv, win, {show})) << ktv.stderr_text();
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.seen();
  ASSERT_TRUE(find_main_window(ktv, win));
  run_xdotool("windowfocus --sync " + std::to_string(win.id));
  const int ww = win.width, wh = win.height;
  // The Keystone tab, then the Mapping View panel's "Create" header, its single element kind
  // "Art-Net Grabber" and its "Create" button.
  steps.click_at(ww * 70 / 100 * 7 / 10, wh - 45);
  ASSERT_TRUE(wait_until([&] { return win.grab().IsOk(); }, 10s));
  std::this_thread::sleep_for(1s);
  steps.click_at(60, 145);
  steps.click_at(50, 281);
  steps.click_at(80, 395);
  steps.click_at(40, 303);
  // The new grabber: 16 x 16 pixels of RGB from channel 0 of universe 0, 768 bytes, so universe 0
  // is full and universe 1 carries the last 256 bytes.
  const auto full_of_colour = [](const std::string& line, int channels) {
    const size_t at = line.find("nonzero=");
    if (at == std::string::npos) return false;
    std::istringstream pairs(line.substr(at + 8));
    int n = 0;
    for (std::string pair; std::getline(pairs, pair, ',');) {
      const int c = std::atoi(pair.c_str()), v = std::atoi(pair.c_str() + pair.find(':') + 1);
      const int want = (c - 1) % 3 == 0 ? 255 : (c - 1) % 3 == 1 ? 128 : 64;
      if (c > channels || std::abs(v - want) > 2) return false;
      ++n;
    }
    return n == channels;
  };
  // Universe 0 starts at byte 0 of the block; universe 1 at byte 512, whose colour is the block's
  // third channel (512 % 3 = 2): its channel 1 is blue, 2 red, 3 green.
  const auto spill_of_colour = [](const std::string& line) {
    const size_t at = line.find("nonzero=");
    if (at == std::string::npos) return false;
    std::istringstream pairs(line.substr(at + 8));
    int n = 0;
    for (std::string pair; std::getline(pairs, pair, ',');) {
      const int c = std::atoi(pair.c_str()), v = std::atoi(pair.c_str() + pair.find(':') + 1);
      const int want = (c + 1) % 3 == 0 ? 255 : (c + 1) % 3 == 1 ? 128 : 64;
      if (c > 256 || std::abs(v - want) > 2) return false;
      ++n;
    }
    return n == 256;
  };
  ASSERT_TRUE(wait_until(
      [&] {
        const auto first = packets_of(listener.text(), 0), second = packets_of(listener.text(), 1);
        return !first.empty() && !second.empty() && full_of_colour(first.back(), 512) && spill_of_colour(second.back());
      },
      60s))
      << listener.text().substr(listener.text().size() > 3000 ? listener.text().size() - 3000 : 0) << ktv.stderr_text();
  win.grab(home + "/created.png");

  // Selected by a double click (Element Mode), the grabber's bar shows "Set Patchfile" above the
  // element control bar; a double click on it chooses a patch that sends the first pixel alone, at
  // channels 21 to 23.
  const std::string patch = home + "/one.ktvartnetpatch";
  write_file(patch, "<?xml version=\"1.0\"?><Lumeranta_ARTNETPatch><Section SizeX=\"16\" SizeY=\"16\" "
                    "InFormat=\"RGBA\" OutFormat=\"RGB\"><Pixel X=\"0\" Y=\"0\" InputOffset=\"0\" "
                    "OutputOffset=\"20\"/></Section></Lumeranta_ARTNETPatch>");
  steps.double_click_at(406, 368);
  ASSERT_TRUE(wait_until(
      [&] {
        const wxImage shown = win.grab(home + "/selected.png");
        // The light grey "Set Patchfile" button.
        return shown.IsOk() && shown.GetRed(360, 485) > 100 && shown.GetRed(360, 485) == shown.GetBlue(360, 485);
      },
      20s));
  steps.double_click_at(513, 485);
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "^Choose a file of type", patch, 30s)) << ktv.stderr_text();
  const auto first_pixel_only = [](const std::string& line) {
    const size_t at = line.find("nonzero=");
    if (at == std::string::npos) return false;
    int c1 = 0, v1 = 0, c2 = 0, v2 = 0, c3 = 0, v3 = 0;
    char rest = 0;
    const int n = std::sscanf(line.c_str() + at + 8, "%d:%d,%d:%d,%d:%d%c", &c1, &v1, &c2, &v2, &c3, &v3, &rest);
    return n == 6 && c1 == 21 && c2 == 22 && c3 == 23 && std::abs(v1 - 255) <= 2 && std::abs(v2 - 128) <= 2 &&
           std::abs(v3 - 64) <= 2;
  };
  ASSERT_TRUE(wait_until(
      [&] {
        const auto first = packets_of(listener.text(), 0);
        return !first.empty() && first_pixel_only(first.back());
      },
      30s))
      << listener.text().substr(listener.text().size() > 3000 ? listener.text().size() - 3000 : 0) << ktv.stderr_text();
  // The block of the patch is 23 bytes: universe 1 is no longer sent.
  const size_t spilled = packets_of(listener.text(), 1).size();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(packets_of(listener.text(), 1).size(), spilled);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
