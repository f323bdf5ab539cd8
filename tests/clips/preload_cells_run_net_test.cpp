// End-to-end: the real program started with a legacy show of three preload pictures (red, green,
// blue). With "Preview" on, a double click on place 2 opens its settings window and puts green on
// the output; the window's close box takes it off. Holding a cell's "Trigger" shows its colour on
// the output, letting go clears it. On the Live Editor tab "Create Clip" makes a node; Shift-dragged
// onto the "Layers" window it plays the default clip on a layer, and its minus button fades it out.

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cstdlib>
#include <string>

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using ktv::test::output_window_colour;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

// The main window 1280 x 820 at the screen's corner, the output window beside it.
constexpr int kWidth = 1280, kHeight = 820;
// The cells of the first row (the bank's zoom of 50 %): the lower part of their pictures, below the
// number, and the "Trigger" button of their trigger row.
constexpr int kPictureY = 128, kPlace2X = 130, kPlace1TriggerX = 47, kTriggerY = 141;
// The settings window's close box; the Live Editor tab; a point of its canvas.
constexpr int kCloseX = 851, kCloseY = 39;
// The node made there: its picture and its minus button; the "Layers" tab and a point of its
// window.
constexpr int kNodePictureX = 380, kNodePictureY = 300, kNodeMinusX = 483, kNodeMinusY = 415;
constexpr int kLayersTabX = 1003, kLayersTabY = 35, kLayersX = 1100, kLayersY = 200;
constexpr int kLiveEditorTabX = 447, kBottomTabY = 776, kCanvasX = 200, kCanvasY = 200;

std::string description(int place, const std::string& movie, int id) {
  return "<clipdescription place=\"" + std::to_string(place) +
         "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movie +
         "\"><InnerWidget id=\"" + std::to_string(id) + "\"/></Clip><Layer clipid=\"" + std::to_string(id) +
         "\" positioninstack=\"0\"/></clipdescription>";
}

void write_settings(program_runner& ktv) {
  // OSC stays off; its replies and sends would go to 127.0.0.1 only.
  ktv::test::write_file(
      ktv.settings_folder() + "/config/config.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/><mainV7 rememberorspecify=\"1\" "
      "lastposX=\"0\" lastposY=\"0\" lastsizeX=\"" +
          std::to_string(kWidth) + "\" lastsizeY=\"" + std::to_string(kHeight) +
          "\"/><out showoutwin=\"1\" removedecoration=\"1\" posX=\"1300\" posY=\"40\" sizeX=\"280\" sizeY=\"160\"/>"
          "</windows><osc receive=\"0\" send_ip=\"127.0.0.1\"/></Configuration0></LumerantaConfiguration20>\n");
}

// The picture colours crossing row y, left to right ("rgb"): runs of at least 16 pixels.
std::string picture_colours(const ktv::test::main_window& m, int y) {
  const wxImage shot = m.grab();
  if (!shot.IsOk() || y >= shot.GetHeight()) return "no picture";
  std::string out;
  char run = 0;
  int length = 0;
  for (int x = 0; x < 890 && x < shot.GetWidth(); ++x) {
    const char c = ktv::test::primary_colour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
    const bool picture = c == 'r' || c == 'g' || c == 'b';
    length = picture && c == run ? length + 1 : 1;
    run = picture ? c : 0;
    if (picture && length == 16) out += c;
  }
  return out;
}

TEST(preload_cells_run, preview_window_trigger_and_live_editor_node) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = ktv::test::fresh_folder("preload-cells-run");
  for (const char* colour : {"red", "lime", "blue"}) {
    const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
                                ":s=64x64 -frames:v 1 '" + home + "/" + colour + ".png'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  const std::string preloads = home + "/three.ktvpreload";
  ktv::test::write_file(preloads, "<lumeranta_preload_file version=\"5006\">" + description(0, home + "/red.png", 7) +
                                      description(1, home + "/lime.png", 8) + description(2, home + "/blue.png", 9) +
                                      "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  const std::string show = home + "/show.xml";
  ktv::test::write_file(show, "<ktv_showfile><showfilemembers preloadfile=\"" + preloads + "\"/></ktv_showfile>");

  program_runner ktv("ktv", home);
  write_settings(ktv);
  ktv::test::main_window m;
  ASSERT_TRUE(ktv::test::start_with_main_window(ktv, m, {show})) << ktv.stderr_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return ktv.window_id("^Palcora Output$") != 0; }, 20s)) << ktv.stderr_text();
  ktv::test::frame_steps steps(m);
  ASSERT_TRUE(steps.ok());
  run_xdotool("windowfocus --sync " + std::to_string(m.id));
  // The bank has loaded: the three cells show their pictures.
  ASSERT_TRUE(ktv::test::wait_until([&] { return picture_colours(m, kPictureY) == "rgb"; }, 30s))
      << picture_colours(m, kPictureY);
  steps.double_click_at(kPlace2X, kPictureY);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'g'; }, 15s))
      << output_window_colour(ktv) << "\n" << ktv.stderr_text();
  // The settings window covers the editor area; its close box closes the preview.
  steps.click_at(kCloseX, kCloseY);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 15s))
      << output_window_colour(ktv);

  // "Trigger" held on the red cell: red shows until the button is let go.
  steps.move(kPlace1TriggerX, kTriggerY);
  steps.press();
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'r'; }, 15s))
      << output_window_colour(ktv);
  steps.release();
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 15s))
      << output_window_colour(ktv);

  // The Live Editor: "Create Clip" from the canvas's menu makes a node there.
  steps.click_at(kLiveEditorTabX, kBottomTabY);
  steps.click_at(kCanvasX, kCanvasY, 3);
  steps.click_at(kCanvasX + 30, kCanvasY + 12);
  steps.seen();
  // Shift-dragged from its picture onto the "Layers" window: the default clip plays on a layer.
  steps.click_at(kLayersTabX, kLayersTabY);
  EXPECT_EQ(output_window_colour(ktv), 'k');
  steps.holding("shift", [&] { steps.drag(kNodePictureX, kNodePictureY, kLayersX, kLayersY, 8); });
  char shown = 'k';
  EXPECT_TRUE(ktv::test::wait_until([&] { return (shown = output_window_colour(ktv)) != 'k' && shown != '?'; }, 15s))
      << shown << "\n" << ktv.stderr_text();
  // Its minus button fades the layer out.
  steps.click_at(kNodeMinusX, kNodeMinusY);
  EXPECT_TRUE(ktv::test::wait_until([&] { return output_window_colour(ktv) == 'k'; }, 15s))
      << output_window_colour(ktv);
}

}  // namespace
