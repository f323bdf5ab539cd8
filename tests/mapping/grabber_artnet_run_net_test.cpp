// The real program with Art-Net on loopback: a show's mapping holds one element over the whole
// output showing the white raster tinted by its pivot colours, and an Art-Net grabber over it; the
// tests' python peer listens where the program sends its Art-Net output and sees the grabbed colour
// on the grabber's universe and channels, frame after frame. The whole test process first enters a
// network namespace of its own that holds only the loopback interface.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <sstream>
#include <string>

#include "mapping/ktv_keystone2.h"
#include "grabber_run_support.h"
#include "mapping_run_support.h"
#include "protocols/dmx_peer.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// The tinted show with an Art-Net grabber record written as a stored file holds it: 4 x 2 pixels,
// RGB, universe 3, DMX offset 10, its rectangle over the middle of the output.
void write_grabber_show(const std::string& path) {
  const std::string mapping = path + ".ktvkeystone2";
  ASSERT_NO_FATAL_FAILURE(write_tinted_show(path));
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
  write_grabber_run_settings(
      ktv, "<dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" output_targets=\"127.0.0.1:" +
               std::to_string(port) + "\"/></dmx>");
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

// True when the line's lit channels are exactly first .. first + count - 1 and read the tint
// (255, 128, 64) from the colour `phase` on (within two steps), with length 512.
bool tint_run(const std::string& line, int first, int count, int phase) {
  const size_t at = line.find("nonzero=");
  if (at == std::string::npos || line.find("length=512") == std::string::npos) return false;
  const int tint[3] = {255, 128, 64};
  std::istringstream pairs(line.substr(at + 8));
  int n = 0;
  for (std::string pair; std::getline(pairs, pair, ',');) {
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) return false;
    const int c = std::atoi(pair.c_str()), v = std::atoi(pair.c_str() + colon + 1);
    if (c < first || c >= first + count || std::abs(v - tint[(c - first + phase) % 3]) > 2) return false;
    ++n;
  }
  return n == count;
}

// The end of the listener's text, for a failure's message.
std::string tail_of(const std::string& text) { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }

// A private display, the process confined to loopback, the listener and the program's sandbox with
// its Art-Net settings.
class grabber_artnet_run : public ::testing::Test {
 protected:
  void SetUp() override { display_.open(); }
  // The show written by write into a fresh folder, the listener started and the program's settings
  // written; the show's path.
  template <class Write>
  std::string prepare(const std::string& name, Write write) {
    home_ = fresh_folder(name);
    const std::string show = home_ + "/" + name + ".ktv";
    write(show);
    listener_ =
        std::make_unique<dmx_peer_process>(home_ + "/artnet.txt", std::vector<std::string>{"artnet-listen", "120"});
    EXPECT_TRUE(wait_until([&] { return listener_->port() > 0; }, 10s)) << listener_->text();
    ktv_ = std::make_unique<program_runner>("ktv", home_);
    write_artnet_settings(*ktv_, listener_->port());
    return show;
  }

  net_run_display display_;
  std::string home_;
  std::unique_ptr<dmx_peer_process> listener_;
  std::unique_ptr<program_runner> ktv_;
};

TEST_F(grabber_artnet_run, the_grabbed_colour_goes_out_on_its_universe_and_channels) {
  const std::string show = prepare("grabber-artnet-run", write_grabber_show);
  ASSERT_FALSE(HasFailure());
  program_runner& ktv = *ktv_;
  dmx_peer_process& listener = *listener_;
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();

  // The tinted raster reads (255, 127 or 128, 63 or 64) once the colour matrix has faded in.
  size_t seen = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto packets = packets_of(listener.text(), 3);
        for (; seen < packets.size(); ++seen)
          if (tint_run(packets[seen], 11, 24, 0)) return true;
        return false;
      },
      60s))
      << tail_of(listener.text()) << ktv.stderr_text();
  // And so it goes on: more packets come, still with the colour. One block a frame is the grabber's
  // own test.
  const size_t before = packets_of(listener.text(), 3).size();
  std::vector<std::string> packets;
  EXPECT_TRUE(wait_until([&] { return (packets = packets_of(listener.text(), 3)).size() >= before + 2; }, 60s))
      << "the packets keep coming\n"
      << tail_of(listener.text());
  ASSERT_FALSE(packets.empty());
  EXPECT_TRUE(tint_run(packets.back(), 11, 24, 0)) << packets.back();
  // Only the grabber's universe is sent.
  EXPECT_EQ(packets_of(listener.text(), 0).size(), 0u);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

TEST_F(grabber_artnet_run, an_art_net_grabber_made_in_the_create_panel_sends_its_pixels) {
  const std::string show = prepare("grabber-create-run", write_tinted_show);
  ASSERT_FALSE(HasFailure());
  program_runner& ktv = *ktv_;
  dmx_peer_process& listener = *listener_;
  const std::string& home = home_;
  main_window win;
  std::unique_ptr<frame_steps> steps;
  ASSERT_NO_FATAL_FAILURE(create_and_select_grabber(ktv, win, steps, show, kArtnetGrabberRow));
  // The new grabber: 16 x 16 pixels of RGB from channel 0 of universe 0, 768 bytes, so universe 0
  // is full and universe 1 carries the last 256 bytes.
  // Universe 1 starts at byte 512 of the block, the third colour of a pixel (512 = 3 x 170 + 2).
  ASSERT_TRUE(wait_until(
      [&] {
        const auto first = packets_of(listener.text(), 0), second = packets_of(listener.text(), 1);
        return !first.empty() && !second.empty() && tint_run(first.back(), 1, 512, 0) &&
               tint_run(second.back(), 1, 256, 2);
      },
      60s))
      << tail_of(listener.text()) << ktv.stderr_text();
  win.grab(home + "/created.png");

  // Selected by a double click (Element Mode), the grabber's bar shows "Set Patchfile" above the
  // element control bar; a double click on it chooses a patch that sends the first pixel alone, at
  // channels 21 to 23.
  const std::string patch = home + "/one.ktvartnetpatch";
  write_file(patch,
             "<?xml version=\"1.0\"?><Lumeranta_ARTNETPatch><Section SizeX=\"16\" SizeY=\"16\" "
             "InFormat=\"RGBA\" OutFormat=\"RGB\"><Pixel X=\"0\" Y=\"0\" InputOffset=\"0\" "
             "OutputOffset=\"20\"/></Section></Lumeranta_ARTNETPatch>");
  ASSERT_TRUE(wait_until([&] { return bar_button_shown(win, kSetPatchfileRow, home + "/selected.png"); }, 20s));
  steps->double_click_at(kBarButtonX, kSetPatchfileRow);
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "^Choose a file of type", patch, 30s)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until(
      [&] {
        const auto first = packets_of(listener.text(), 0);
        return !first.empty() && tint_run(first.back(), 21, 3, 0);
      },
      30s))
      << tail_of(listener.text()) << ktv.stderr_text();
  // The block of the patch is 23 bytes: universe 1 is no longer sent, while the next frames send
  // universe 0.
  const size_t spilled = packets_of(listener.text(), 1).size();
  const size_t sent = packets_of(listener.text(), 0).size();
  ASSERT_TRUE(wait_until([&] { return packets_of(listener.text(), 0).size() >= sent + 3; }, 60s))
      << tail_of(listener.text());
  EXPECT_EQ(packets_of(listener.text(), 1).size(), spilled);
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
