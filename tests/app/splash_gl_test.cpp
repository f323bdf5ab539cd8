// The splash window: switched off or without its picture there is none; shown, errors are notices,
// its black pixels are holes, and it closes on its timer or at the first press anywhere, which still
// reaches its own window.

#include "app/ktv_splash.h"

#include "core/ktv_log.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/weakref.h>

namespace {

// Supplies the tests with a decorated picture and a way to run events, since no main loop is
// running in them.
class splash : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
    wxImage image;
    ASSERT_TRUE(image.LoadFile(KTV_BIN_DIR "/splash_PA-70.bmp", wxBITMAP_TYPE_BMP)) << "the picture is staged";
    picture_ = wxBitmap(image);
    // Changes the bitmap in place; the tests use the picture, with its mask and its texts, as this
    // call leaves it.
    ktv_splash_decorate(picture_);
  }
  // Dispatch would wait for an event if none were there, so Pending is asked first. The limit of
  // 50 events lets a round end even when new events keep arriving, and callers repeat the call
  // until their condition holds.
  static void pump() {
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    for (int i = 0; i < 50 && loop.Pending(); ++i) loop.Dispatch();
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    if (wxTheApp) wxTheApp->ProcessIdle();  // closed frames are destroyed at idle time
  }
  wxBitmap picture_;
};

TEST_F(splash, none_when_switched_off_or_without_its_picture_and_errors_stay_errors) {
  config()->set_bool("/windows/misc/", "showsplash", false);
  EXPECT_EQ(show_splash(), nullptr);
  config()->set_bool("/windows/misc/", "showsplash", true);
  ktv::test::log_capture log;
  EXPECT_EQ(show_splash(), nullptr) << "the test's working folder has no picture";
  EXPECT_TRUE(log.records.empty()) << "a missing picture says nothing";
  EXPECT_FALSE(is_splash_shown());
  KTV_ERROR("E900: an error at start");
  // With no splash on screen the message counts as an error; the timer test shows the other case,
  // where the same macro yields no error.
  EXPECT_EQ(log.errors().size(), 1u);
}

TEST_F(splash, black_pixels_are_holes_and_the_texts_are_drawn) {
  ASSERT_NE(picture_.GetMask(), nullptr);
  // Built from a bitmap with a mask, a region covers the unmasked pixels, so Contains tells holes
  // from picture.
  const wxRegion shape(picture_);  // the pixels the mask leaves
  EXPECT_FALSE(shape.Contains(1, 1)) << "the black corner is a hole";
  EXPECT_TRUE(shape.Contains(picture_.GetWidth() / 2, picture_.GetHeight() / 2));
  // The version line is drawn in light grey onto the dark panel.
  const wxImage drawn = picture_.ConvertToImage();
  int light = 0;
  // The area is 180 by 20 pixels, 3600 in all. Each one whose red value exceeds 150 adds 1, and
  // more than 20 are needed, which leaves room for differences in font rendering.
  for (int y = 400; y < 420; ++y)
    for (int x = 120; x < 300; ++x) light += drawn.GetRed(x, y) > 150;
  EXPECT_GT(light, 20);
}

TEST_F(splash, closes_on_its_timer) {
  // The weak reference becomes null when the window is destroyed. The splash destroys itself after
  // its 100 ms, so the test must not delete it.
  wxWeakRef<ktvSplashScreen> window(
      new ktvSplashScreen(picture_, ktvSplashScreen::centre_on_screen | ktvSplashScreen::close_after_time, 100, nullptr,
                          ktvSplashScreen::kWindowId));
  EXPECT_TRUE(window->IsShown());
  EXPECT_TRUE(is_splash_shown());
  {
    ktv::test::log_capture log;
    // While the splash stands, the text still reaches the log but not as an error.
    KTV_ERROR("E901: an error while the splash is shown");
    EXPECT_TRUE(log.errors().empty());
    EXPECT_TRUE(log.contains("E901"));
  }
  EXPECT_TRUE(ktv::test::wait_until(
      [&] {
        // Each round has to pump: the timer's event needs dispatching, and the closed window is
        // destroyed in idle processing.
        pump();
        return !window;
      },
      std::chrono::seconds(5)));
  EXPECT_FALSE(is_splash_shown());
}

TEST_F(splash, a_press_anywhere_closes_it_and_still_reaches_its_window) {
  // No close_after_time flag and a time of 0, so the timer cannot be what closes this window.
  wxWeakRef<ktvSplashScreen> window(
      new ktvSplashScreen(picture_, ktvSplashScreen::centre_on_screen, 0, nullptr, ktvSplashScreen::kWindowId));
  auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(0, 0), wxSize(100, 100));
  other->Show();
  int presses = 0;
  other->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) { ++presses; });
  pump();
  // The splash has outlived a round of events, so its closing below can be put down to the press.
  EXPECT_TRUE(window);
  wxMouseEvent press(wxEVT_LEFT_DOWN);
  press.SetEventObject(other);
  // The press is handed straight to the other frame, so the splash has to notice events that are
  // not addressed to it. The count of 1 shows that it does not swallow them.
  other->ProcessWindowEvent(press);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(ktv::test::wait_until(
      [&] {
        pump();
        return !window;
      },
      std::chrono::seconds(5)));
  // Destroy puts the deletion off to idle time, so the pump after it removes the frame while
  // presses, which its handler refers to, still exists.
  other->Destroy();
  pump();
}

}  // namespace
