// End-to-end over loopback with the real program (the test program that places a picture on track
// 1): OSC sets the mapping element's track and the pivot animation slider, and the output window
// follows; the surface answers "info" with its element lists, which oscdump receives; with the
// Keystone tab open the program saves the show, and the mapping in it holds the animated pivot.
// The whole test process first enters a network namespace that holds only the loopback interface.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/ktv_showarchive.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_animation.h"
#include "mapping_run_support.h"
#include "mapping_test_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::output_of;

namespace {

constexpr int kWidth = 320, kHeight = 180;

// The show: one element over the whole output showing the mixed output, with an animation set of
// its four pivots: State 1 as they are, State 2 squeezed into the left half of the output.
// The mapping is made for the mapping state's own 100 x 100 output.
void write_animated_show(const std::string& path) {
  ktv::test::write_show(
      path,
      [](ktv_keystone2& surface) {
        ktv_keystone2element& e = *surface.elements.front();
        e.helper_texture = "Video";
        e.video_track_number = 0;
        ktv_selectablepivot<ktv_keystone2pivot>::set_selected(e.pivots);
        surface.animation->set_animation_set();
        surface.animation->store_state(0);
        for (const auto& p : e.pivots) p->set_x(p->x < 0 ? -0.5f : -0.1f);  // x in 0..0.4 of the output
        surface.animation->store_state(1);
        for (const auto& p : e.pivots) p->set_x(p->x < -0.3f ? -0.5f : 0.5f);
        ktv_selectablepivot<ktv_keystone2pivot>::clear_selection(true);
      },
      100, 100);
}

std::string write_white_picture(const std::string& path) {
  const std::string command = "/usr/bin/convert -size 320x180 xc:white '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// Bright pixels of the output window in its left and right halves.
struct t_bright {
  int left = -1, right = -1;
};

t_bright bright_pixels(ktv::test::program_runner& ktv, const std::string& keep) {
  t_bright b;
  const unsigned long output = ktv.wait_for_window("Palcora Output");
  int x = 0, y = 0, w = 0, h = 0;
  if (!output || !ktv::test::window_geometry(output, x, y, w, h) || w != kWidth || h != kHeight) return b;
  const wxImage shown = ktv::test::grab_screen(x, y, kWidth, kHeight, keep);
  if (!shown.IsOk()) return b;
  b.left = b.right = 0;
  for (int py = 0; py < kHeight; ++py)
    for (int px = 0; px < kWidth; ++px)
      if (shown.GetRed(px, py) > 128 && shown.GetGreen(px, py) > 128 && shown.GetBlue(px, py) > 128)
        ++(px < kWidth / 2 ? b.left : b.right);
  return b;
}

TEST(mapping_edit_run, osc_drives_the_element_and_the_animation_and_the_surface_replies) {
  ktv::test::net_run_display display;
  if (!display.open()) return;
  const std::string home = ktv::test::fresh_folder("mapping-edit-run");
  const std::string show = home + "/animated.ktv";
  write_animated_show(show);
  const std::string picture = write_white_picture(home + "/white.png");

  ktv::test::program_runner ktv("ktv_clips_driver", home);
  ktv::test::write_file(
      ktv.settings_folder() + "/config/config.xml",
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                  "<LumerantaConfiguration20><Configuration0>") +
          "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/><out showoutwin=\"1\" "
          "posX=\"900\" posY=\"600\" sizeX=\"320\" sizeY=\"180\"/></windows>"
          "<osc receive=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
          "</Configuration0></LumerantaConfiguration20>\n");
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {"--place", "1", "1", picture, show})) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.stderr_text().find("driver placed") != std::string::npos; }, 60s));
  const int port = ktv.osc_port("receiving");
  ktv::test::oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  const auto shows = [&](auto pred, const char* keep) {
    return ktv::test::wait_until([&] { return pred(bright_pixels(ktv, home + "/" + keep)); }, 30s);
  };
  constexpr int kHalf = kWidth * kHeight / 2;

  // The white picture on track 1 through the element over the whole output.
  EXPECT_TRUE(shows([&](t_bright b) { return b.left > kHalf * 9 / 10 && b.right > kHalf * 9 / 10; }, "start.png"))
      << ktv.stderr_text();

  // The element's track set to track 2, on which nothing plays: the output goes dark.
  ktv::test::oscsend(port, "/ktv/keystone/Element/1/video_track_number f 2");
  EXPECT_TRUE(shows([&](t_bright b) { return b.left == 0 && b.right == 0; }, "track2.png")) << ktv.stderr_text();
  ktv::test::oscsend(port, "/ktv/keystone/Element/1/video_track_number f 1");
  EXPECT_TRUE(shows([&](t_bright b) { return b.left > kHalf * 9 / 10 && b.right > kHalf * 9 / 10; }, "track1.png"));

  // The animation slider at 1: the pivots in State 2, the picture in the left part only.
  ktv::test::oscsend(port, "/ktv/keystone_io_animator f 1");
  EXPECT_TRUE(shows([&](t_bright b) { return b.left > kHalf / 2 && b.right < kHalf / 20; }, "state2.png"))
      << ktv.stderr_text();

  // The surface's reply: per group the selected place, its name, the count and the names.
  ktv::test::oscsend(port, "/ktv/keystone s info");
  EXPECT_TRUE(
      ktv::test::wait_until([&] { return replies.shows("/ktv/keystone") && replies.shows("\"Element 1,\""); }, 20s))
      << replies.text() << ktv.stderr_text();

  // The Keystone tab opened by its button, then the show saved (File, "Save as..").
  ktv::test::main_window win;
  ASSERT_TRUE(ktv::test::find_main_window(ktv, win));
  const int ww = win.width, wh = win.height;
  ktv::test::run_xdotool("windowfocus --sync " + std::to_string(win.id));
  // The tab bar: five equal buttons under the editor's 70 % of the width, 30 to 60 pixels above the
  // window's bottom; the Keystone button is the fourth. The GUI reads the pointer and its buttons
  // once per frame: each step is seen by a frame before the next, and the tab shows in the editor.
  ktv::test::frame_steps steps(win);
  ASSERT_TRUE(steps.ok());
  steps.move(ww * 70 / 100 * 7 / 10, wh - 45);
  const wxImage before = win.grab();
  steps.click();
  ASSERT_TRUE(steps.changed_picture(before, 0, 30, ww * 70 / 100, wh - 60).IsOk()) << "the Keystone tab shows";
  const std::string saved = home + "/saved.ktv";
  ASSERT_TRUE(ktv::test::choose_from_menu(win.x + 18, win.y + 12, "Down Down Down Down Return")) << "the File menu";
  ASSERT_TRUE(ktv::test::enter_path_in_file_dialog(ktv, "Select a Lumeranta File", saved)) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ::access(saved.c_str(), R_OK) == 0; }, 40s)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());

  // The mapping in it: the track, the pivot of column 2 in State 2, and the animation set's members.
  const std::string unpacked = home + "/unpacked/";
  ASSERT_EQ(std::system(("unzip -q -d '" + unpacked + "' '" + saved + "' ktv_saved.ktvkeystone2").c_str()), 0);
  const std::string mapping = unpacked + "ktv_saved.ktvkeystone2";
  const auto xpath = [&](const std::string& expression) {
    return output_of("xmllint --xpath '" + expression + "' '" + mapping + "'");
  };
  EXPECT_EQ(std::stod(xpath("string(/*/Keystone2Element/Keystone2Pivot[3]/Pivot/@transX)")), -0.1);
  EXPECT_EQ(xpath("count(/*/AnimationController/AnimateableRef)"), "4");
}

}  // namespace
