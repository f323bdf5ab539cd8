// End-to-end, on loopback only: the Preload tab's "Trigger" window with the keyboard page. The face
// of the key A dragged onto the Opacity slider makes the keyboard's line to it (the saved settings
// hold it); after a restart, pressing the face moves the slider (its OSC "info" answer), the status
// area dropped on the face removes the line, and a simulated A lights the face.
#include "support/ktv_frame_watch.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// The main window 1280 x 820 at the screen's corner; places in the window.
constexpr int kWidth = 1280, kHeight = 820;
constexpr int kKeyAX = 212, kKeyAY = 569;        // the face of A on the keyboard picture
constexpr int kOpacityX = 950, kOpacityY = 334;  // the Opacity slider of the render's transforms
constexpr int kStatusX = 60, kStatusY = 807;     // the status area below the editor

std::string settings() {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>") +
         "<windows><misc showsplash=\"0\"><editor last_active_tab=\"0\"/></misc><mainV7 rememberorspecify=\"1\" "
         "lastposX=\"0\" "
         "lastposY=\"0\" lastsizeX=\"" +
         std::to_string(kWidth) + "\" lastsizeY=\"" + std::to_string(kHeight) +
         "\"/><out showoutwin=\"0\"/></windows>"
         "<osc receive=\"1\" send=\"1\" sendingreply=\"1\"><sendingreply sendlivesign=\"0\"/></osc>"
         "</Configuration0></LumerantaConfiguration20>\n";
}

// The XPath value xmllint answers for the file.
std::string xpath(const std::string& file, const std::string& expression) {
  const std::string command = "xmllint --xpath \"" + expression + "\" '" + file + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// How red the face of A is over the picture's key colour (red minus green at its middle).
int redness(const main_window& m) {
  const wxImage shot = m.grab();
  if (!shot.IsOk()) return -1;
  return shot.GetRed(kKeyAX, kKeyAY + 8) - shot.GetGreen(kKeyAX, kKeyAY + 8);
}

const char* kLines =
    "count(//keyboardmappings//iomapline[@keyA='0' and @keyB='65' and @type='8' and "
    "@delta='0.1' and @time='100' and @receiver='/ktv/render/Opacity'])";

TEST(programmablemap_run, a_face_connects_posts_clears_and_lights) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("programmablemap-run");
  program_runner ktv("ktv", home);
  const std::string config = ktv.settings_folder() + "/config/config.xml";
  write_file(config, settings());
  {
    main_window m;
    ASSERT_TRUE(start_with_main_window(ktv, m)) << ktv.stderr_text();
    frame_steps steps(m);
    ASSERT_TRUE(steps.ok());
    run_xdotool("windowfocus --sync " + std::to_string(m.id));
    // The keyboard page shows its picture where the face of A lies.
    ASSERT_TRUE(wait_until([&] { return redness(m) > -20 && redness(m) < 0; }, 30s))
        << redness(m) << " " << m.width << "x" << m.height << (m.grab(home + "/first.png"), " first.png in ") << home;
    steps.drag(kKeyAX, kKeyAY, kOpacityX, kOpacityY, 20);
    steps.move(kOpacityX + 2, kOpacityY + 1);
    steps.release();
    ASSERT_TRUE(ktv.terminate(30s).has_value());
  }
  EXPECT_EQ(xpath(config, kLines), "1") << read_file(config);

  main_window m;
  ASSERT_TRUE(start_with_main_window(ktv, m)) << ktv.stderr_text();
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  const int port = ktv.osc_port("receiving");
  osc_info info(port, replies);
  // The slider's value as "info" answers it (asked again until it answers).
  const auto opacity = [&] { return info.value("/ktv/render/Opacity", 20s); };
  frame_steps steps(m);
  ASSERT_TRUE(steps.ok());
  run_xdotool("windowfocus --sync " + std::to_string(m.id));
  ASSERT_TRUE(wait_until([&] { return redness(m) > -20 && redness(m) < 0; }, 30s)) << redness(m);
  EXPECT_DOUBLE_EQ(opacity(), 1.0) << replies.text();
  // Pressed and released: 1 then 0 go to the line, each bouncing the slider 0.1 down from its top.
  steps.move(kKeyAX, kKeyAY);
  steps.press();
  steps.release();
  double v = -1;
  EXPECT_TRUE(wait_until([&] { return std::abs((v = opacity()) - 0.8) < 1e-3; }, 20s)) << v << "\n" << replies.text();

  // The status area dropped on the face clears the key.
  steps.drag(kStatusX, kStatusY, kKeyAX, kKeyAY, 20);
  steps.move(kKeyAX + 1, kKeyAY + 1);
  steps.release();
  // Away from the face, it goes dark; a simulated A lights it again.
  steps.move(kWidth / 2, 150);
  EXPECT_TRUE(wait_until([&] { return redness(m) < 0; }, 20s)) << redness(m);
  EXPECT_TRUE(wait_until(
      [&] {
        oscsend(port, "/ktv/io/simulate s \"keyboard A 1\"");
        steps.frames().wait_frames(2);
        return redness(m) > 40;
      },
      60s))
      << redness(m);
  m.grab(home + "/lit.png");
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  EXPECT_EQ(xpath(config, "count(//keyboardmappings//iomapline[@keyB='65'])"), "0") << read_file(config);
}

}  // namespace
}  // namespace ktv::test
