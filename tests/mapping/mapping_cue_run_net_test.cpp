// The real program plays a Load Keystone cue, on loopback only: the show's mapping shows the white
// raster on the output's left half; the cue's row, played over OSC, loads a second mapping file that
// shows it on the right half, and the output window's picture follows.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>

#include "mapping/ktv_keystone2.h"
#include "mapping_run_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_playlist_fixture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_test_env.h"

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320, kHeight = 180;

// One element showing the white raster from x0 to x1 of the output (0..1), full height.
void write_half(const std::string& path, float x0, float x1) {
  write_show(
      path,
      [&](ktv_keystone2& surface) {
        ktv_keystone2element& e = *surface.elements.front();
        e.helper_texture = "Raster_White";
        e.helper_texture_size = "1920x1080";
        // Pivot (column, row) is r + c * 2; positions relative to the element at (0.5, 0.5).
        const float corners[4][2] = {{x0, 0}, {x1, 0}, {x1, 1}, {x0, 1}};
        const int order[4] = {0, 2, 3, 1};  // lower left, lower right, upper right, upper left
        for (int i = 0; i < 4; ++i) e.pivots[order[i]]->set_xy(corners[i][0] - 0.5f, corners[i][1] - 0.5f);
      },
      100, 100);
}

// The two mappings in the folder, lighting the left and the right half: "left.ktv.ktvkeystone2" and
// "right.ktv.ktvkeystone2".
void write_halves(const std::string& folder) {
  ASSERT_NO_FATAL_FAILURE(write_half(folder + "/left.ktv", 0.0f, 0.5f));
  ASSERT_NO_FATAL_FAILURE(write_half(folder + "/right.ktv", 0.5f, 1.0f));
}

// The runs' settings: no message boxes, the output window of the test's size, and the OSC section.
std::string run_settings(const std::string& osc) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
         "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
         "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\" posX=\"900\" posY=\"600\" sizeX=\"" +
         std::to_string(kWidth) + "\" sizeY=\"" + std::to_string(kHeight) + "\"/></windows>" + osc +
         "</Configuration0></LumerantaConfiguration20>\n";
}

// Bright at the middle of the left quarter and dark at the right quarter's, or the other way.
bool lit(const wxImage& image, bool left) {
  const int y = image.GetHeight() / 2;
  const int lx = image.GetWidth() / 4, rx = image.GetWidth() * 3 / 4;
  const auto bright = [&](int x) { return image.GetRed(x, y) > 200 && image.GetGreen(x, y) > 200; };
  const auto dark = [&](int x) { return image.GetRed(x, y) < 60 && image.GetGreen(x, y) < 60; };
  return left ? bright(lx) && dark(rx) : dark(lx) && bright(rx);
}

TEST(mapping_cue_run, a_load_keystone_row_changes_the_output_picture) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("mapping-cue-run");
  ASSERT_NO_FATAL_FAILURE(write_halves(home));
  const std::string right_mapping = home + "/right.ktv.ktvkeystone2";
  write_file(home + "/cue.ktvplaylist",
             one_column_playlist("<PlaylistItemKeystone KeystoneFilename=\"" + right_mapping +
                                     "\" PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"6\"/>",
                                 2));
  const std::string show = home + "/show.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(
      show, {{"*.ktvkeystone2", home + "/left.ktv.ktvkeystone2"}, {"*.ktvplaylist", home + "/cue.ktvplaylist"}}, error))
      << error;

  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml", run_settings("<osc receive=\"1\"/>"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
  const wxImage before = watch_output(
      ktv, kWidth, kHeight, [](const wxImage& i) { return lit(i, true); }, home + "/before.png");
  ASSERT_TRUE(before.IsOk() && lit(before, true))
      << "the show's own mapping lights the left half " << ktv.stderr_text();

  const int port = ktv.osc_port("receiving");
  const wxImage after = watch_output(
      ktv, kWidth, kHeight,
      [&](const wxImage& i) {
        if (lit(i, false)) return true;
        oscsend(port, "/ktv/playlist/gotostart f 0");
        oscsend(port, "/ktv/playlist/play f 0");
        return false;
      },
      home + "/after.png", 60s);
  EXPECT_TRUE(after.IsOk() && lit(after, false)) << "the cue's mapping lights the right half " << ktv.stderr_text();
  EXPECT_TRUE(ktv.terminate(20s).has_value());
  for (const char* code : {"LS002", "PL020", "IO025"}) {
    EXPECT_EQ(ktv.stderr_text().find(code), std::string::npos) << code << ": " << ktv.stderr_text();
  }
}

// A controller loads a mapping with "/ktv/master/load_keystonefile" once file loading over OSC is
// allowed for its address; the same command from the same controller is refused while it is off.
TEST(mapping_cue_run, a_controller_loads_a_mapping_when_file_loading_is_allowed) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("mapping-osc-run");
  ASSERT_NO_FATAL_FAILURE(write_halves(home));
  const std::string show = home + "/show.ktv";
  std::string error;
  ASSERT_TRUE(write_show_archive_of(show, "*.ktvkeystone2", home + "/left.ktv.ktvkeystone2", error)) << error;
  const std::string right_mapping = home + "/right.ktv.ktvkeystone2";
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "not allowed");
    program_runner ktv("ktv", home);
    write_file(ktv.settings_folder() + "/config/config.xml",
               run_settings(std::string("<osc receive=\"1\"><master allow_file_loading=\"") + (allowed ? "1" : "0") +
                            "\" allowed_senders=\"127.0.0.1\"/></osc>"));
    ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {show})) << ktv.stderr_text();
    const wxImage before = watch_output(
        ktv, kWidth, kHeight, [](const wxImage& i) { return lit(i, true); }, home + "/osc-before.png");
    ASSERT_TRUE(before.IsOk() && lit(before, true)) << ktv.stderr_text();
    const int port = ktv.osc_port("receiving");
    if (allowed) {
      const wxImage after = watch_output(
          ktv, kWidth, kHeight,
          [&](const wxImage& i) {
            if (lit(i, false)) return true;
            oscsend(port, "/ktv/master/load_keystonefile s " + right_mapping);
            return false;
          },
          home + "/osc-after.png", 60s);
      EXPECT_TRUE(after.IsOk() && lit(after, false)) << "the sent mapping lights the right half " << ktv.stderr_text();
      EXPECT_EQ(ktv.stderr_text().find("IO025"), std::string::npos) << ktv.stderr_text();
    } else {
      EXPECT_TRUE(wait_until(
          [&] {
            oscsend(port, "/ktv/master/load_keystonefile s " + right_mapping);
            return ktv.stderr_text().find(
                       "IO025: /ktv/master/load_keystonefile refused: file loading over OSC is off") !=
                   std::string::npos;
          },
          30s))
          << ktv.stderr_text();
      const wxImage still = watch_output(
          ktv, kWidth, kHeight, [](const wxImage& i) { return lit(i, true); }, home + "/osc-still.png");
      EXPECT_TRUE(still.IsOk() && lit(still, true)) << "the show's mapping stays " << ktv.stderr_text();
    }
    EXPECT_TRUE(ktv.terminate(20s).has_value());
  }
}

}  // namespace
}  // namespace ktv::test
