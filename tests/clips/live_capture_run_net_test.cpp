// End-to-end: the test build of the program with a capture device of the tests (lavfi's testsrc2),
// "ignoreunknown" off and a show of one empty preload place, in a network namespace of loopback
// only. The operator double-clicks the place, picks the device in the "Live Media" combo of its
// Media tab, and OSC "play" to the preload (on 127.0.0.1) puts the live picture on the output
// window: upright, and moving.

#include "clips/preload_place_run.h"
#include "media/ktv_media_cache_fixture.h"
#include "support/ktv_lavfi_capture_layer.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

constexpr int kW = 320, kH = 180;
constexpr int kSmallW = 80, kSmallH = 45;

// The picture shrunk to kSmallW x kSmallH, RGB, top row first.
std::vector<uint8_t> small_rgb(const wxImage& image) {
  const wxImage small = image.Scale(kSmallW, kSmallH, wxIMAGE_QUALITY_BOX_AVERAGE);
  return std::vector<uint8_t>(small.GetData(), small.GetData() + kSmallW * kSmallH * 3);
}

double difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool flip_a) {
  double sum = 0;
  for (int y = 0; y < kSmallH; ++y)
    for (int i = 0; i < kSmallW * 3; ++i)
      sum += std::abs(a[static_cast<size_t>((flip_a ? kSmallH - 1 - y : y) * kSmallW * 3 + i)] -
                      b[static_cast<size_t>(y * kSmallW * 3 + i)]);
  return sum / (kSmallW * kSmallH * 3);
}

TEST(live_capture_run, a_device_picked_in_the_live_media_combo_plays_upright_in_the_output) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("live_capture_run");
  // ffmpeg's own pictures of the device's source, shrunk, top row first: the first 60 seconds.
  const std::string frames_file = home + "/reference.rgb";
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-frames:v", "1500", "-s",
                          std::to_string(kSmallW) + "x" + std::to_string(kSmallH), "-pix_fmt", "rgb24", "-f",
                          "rawvideo", frames_file}));
  std::ifstream in(frames_file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frame_size = static_cast<size_t>(kSmallW) * kSmallH * 3;
  std::vector<std::vector<uint8_t>> reference;
  for (size_t at = 0; at + frame_size <= bytes.size(); at += frame_size)
    reference.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + frame_size));
  ASSERT_EQ(reference.size(), 1500u);

  const std::string show = write_empty_preload_show(home);
  program_runner ktv("ktv_clips_driver", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
             "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"1200\" posY=\"700\" "
             "sizeX=\"" +
                 std::to_string(kW) + "\" sizeY=\"" + std::to_string(kH) +
                 "\"/></windows>"
                 "<media><live ignoreunknown=\"0\"/></media><osc receive=\"1\"/></Configuration0>"
                 "</LumerantaConfiguration20>\n");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show, "--lavfi-capture", "KTV Pattern"})) << ktv.stderr_text();
  unsigned long output = 0;
  ASSERT_TRUE(wait_until([&] { return (output = ktv.window_id("^Palcora Output$")) != 0; }, 20s)) << ktv.stderr_text();
  int ox = 0, oy = 0, ow = 0, oh = 0;
  ASSERT_TRUE(wait_until([&] { return window_geometry(output, ox, oy, ow, oh) && ow == kW && oh == kH; }, 10s));

  // The first place's window opens on a double click; its Media tab shows the "Live Media" combo.
  // Each step is seen by frames of the program before the next.
  main_window m;
  ASSERT_TRUE(find_main_window(ktv, m));
  frame_steps steps(m);
  ASSERT_TRUE(steps.ok());
  std::vector<double> combo;
  ASSERT_TRUE(open_place_and_find(ktv, steps, "live_combo", combo)) << ktv.stderr_text();
  steps.move_on_screen(static_cast<int>(combo[0]), static_cast<int>(combo[1]));
  steps.click();
  std::vector<double> popup;
  ASSERT_TRUE(wait_until([&] { return (popup = last_driver_report(ktv.stderr_text(), "popup")).size() == 3; }, 10s))
      << ktv.stderr_text();
  steps.move_on_screen(static_cast<int>(popup[0] + 20), static_cast<int>(popup[1] + popup[2] / 2));
  steps.click();
  ASSERT_TRUE(wait_until([&] { return preload_reports(ktv, "driver preload 1 KTV_Pattern"); }, 10s))
      << ktv.stderr_text();

  oscsend(ktv.osc_port("receiving"), "/ktv/preload/1 s play");
  // The output shows one of the source's pictures the right way up.
  double upright = 0, flipped = 0;
  wxImage first;
  const auto matches = [&](const wxImage& shot) {
    if (!shot.IsOk()) return false;
    const std::vector<uint8_t> rgb = small_rgb(shot);
    upright = flipped = std::numeric_limits<double>::max();
    for (const auto& frame : reference) {
      upright = std::min(upright, difference(rgb, frame, false));
      flipped = std::min(flipped, difference(rgb, frame, true));
    }
    return upright < 12 && upright * 2 < flipped;
  };
  EXPECT_TRUE(wait_until([&] { return matches(first = grab_screen(ox, oy, ow, oh, home + "/first.png")); }, 20s))
      << "upright " << upright << " flipped " << flipped << "\n"
      << ktv.stderr_text();
  // The pattern moves.
  EXPECT_TRUE(wait_until(
      [&] {
        const wxImage later = grab_screen(ox, oy, ow, oh, home + "/later.png");
        return matches(later) && difference(small_rgb(later), small_rgb(first), false) > 1.0;
      },
      20s))
      << "upright " << upright << " flipped " << flipped;
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
