// The render's sharing step on its own GL context, with a /dev/shm of the test's own: the camera
// texture and the frame block (read through a second handle as the camera source does), the
// virtual senders through a recording fake, and screenshots with their regions and refusals.

#include "output/output_render_fixture.h"

#include "core/ktv_host.h"
#include "output/ktv_video_sender.h"
#include "platform/camera_frame_block.h"
#include "platform/ktv_ipc_memory.h"
#include "platform/user_folders.h"
#include "platform/user_registry.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_loopback.h"
#include "support/ktv_test_env.h"

#include <FreeImage.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using namespace output_render_test;
using ktv::test::rgba;

constexpr rgba kColour{200, 100, 40, 255};

// Records every frame and checks, at each send, that the frame before is still as it was handed
// over (the sender may read it until this send).
struct recording_sender : ktv_video_sender {
  struct t_sent {
    int width, height, stride;
    std::vector<uint8_t> first_pixel;
  };
  void send(const t_video_sender_frame& frame) override {
    if (previous && std::memcmp(previous, previous_copy.data(), previous_copy.size()) != 0) ++changed_in_flight;
    const size_t bytes = static_cast<size_t>(frame.stride) * frame.height;
    previous = frame.data;
    previous_copy.assign(frame.data, frame.data + bytes);
    sent.push_back({frame.width, frame.height, frame.stride, {frame.data, frame.data + 4}});
  }
  const uint8_t* previous = nullptr;
  std::vector<uint8_t> previous_copy;
  std::vector<t_sent> sent;
  int changed_in_flight = 0;
};

class output_sharing : public output_render {
 protected:
  void configure(ktv_configuration& c) override {
    output_render::configure(c);
    c.set_bool("/media/virtual/", "pure_internal", false);
    c.set_string_array("/media/live", "virtual_senders",
                       {"/ktv/render;ndi;;", "/ktv/render;ndi;;", "/ktv/nowhere;ndi;;", "/ktv/window/indigo;;;"});
  }
  void SetUp() override {
    static const bool own_shared_memory = ktv::test::private_shared_memory();
    if (!own_shared_memory) GTEST_SKIP() << "no /dev/shm of our own can be made here";
    set_video_sender_factory(
        [this](t_video_sender_kind kind, const std::string& name) -> std::unique_ptr<ktv_video_sender> {
          if (kind != t_video_sender_kind::ndi) return nullptr;
          auto sender = std::make_unique<recording_sender>();
          senders[name] = sender.get();
          return sender;
        });
    output_render::SetUp();
  }
  void TearDown() override {
    output_render::TearDown();
    set_video_sender_factory(nullptr);
  }
  std::map<std::string, recording_sender*> senders;
};

TEST_F(output_sharing, the_block_and_the_senders_get_the_output) {
  add_track(kColour);
  g_render = &render();  // "/ktv/render" names it
  ktv::test::log_capture log;
  for (int i = 0; i < 5; ++i) frame();
  int w = 0, h = 0;
  output_render_size(w, h);

  // One sender per address; the entry without the word in its field and the address that resolves
  // to nothing send nothing.
  ASSERT_EQ(senders.size(), 2u);
  recording_sender& sender = *senders.at("/ktv/render");
  EXPECT_TRUE(senders.at("/ktv/nowhere")->sent.empty());
  ASSERT_GE(sender.sent.size(), 3u) << "one frame late";
  EXPECT_EQ(sender.sent.back().width, w);
  EXPECT_EQ(sender.sent.back().height, h);
  EXPECT_EQ(sender.sent.back().stride, w * 4);
  EXPECT_EQ(sender.sent.back().first_pixel, (std::vector<uint8_t>{40, 100, 200, 255}));
  EXPECT_EQ(sender.changed_in_flight, 0);

  // The block as the camera source opens it: the default camera size, the output in BGRA.
  ktv_ipc_memory reader;
  ASSERT_TRUE(reader.open(ktv::camera_block::kName, 1, 1000)) << reader.error();
  EXPECT_TRUE(reader.existed());
  EXPECT_EQ(reader.data_size(), 320 * 240 * 4);
  const uint8_t* pixels = reader.lock();
  ASSERT_NE(pixels, nullptr);
  const size_t middle = (120 * 320 + 160) * 4;
  EXPECT_EQ(std::vector<uint8_t>(pixels + middle, pixels + middle + 4), (std::vector<uint8_t>{40, 100, 200, 255}));
  reader.unlock();
  EXPECT_FALSE(log.contains("Cannot open capture driver"));
}

TEST_F(output_sharing, a_block_held_by_a_peer_reports_the_capture_driver) {
  add_track(kColour);
  frame();
  ktv_ipc_memory peer;
  ASSERT_TRUE(peer.open(ktv::camera_block::kName, 1, 1000));
  ASSERT_NE(peer.lock(), nullptr);
  ktv::test::log_capture log;
  // The render waits for the lock as long as the frame block allows, then reports.
  frame();
  EXPECT_TRUE(log.contains("Cannot open capture driver. - Please re-open capturing applications.")) << "held";
  peer.unlock();
}

FIBITMAP* load_png(const std::string& path) { return FreeImage_Load(FIF_PNG, path.c_str(), 0); }

TEST_F(output_sharing, screenshots_take_the_region_and_refuse_names_outside_the_directory) {
  add_track(kColour);
  frame();
  int w = 0, h = 0;
  output_render_size(w, h);
  const std::string folder = ktv::test::fresh_folder("screenshots");
  render().screenshot_directory = folder;

  struct t_case {
    const char* name;
    int x, y, width, height;
    bool outside;
    const char* file;  // "" when nothing is written
    int shot_width, shot_height;
  } cases[] = {
      {"whole", 0, 0, 0, 0, true, "whole.png", w, h},
      {"part.jpg", 3, 2, 7, 5, true, "part.png", 7, 5},
      {"clipped", w - 4, h - 3, 100, 100, true, "clipped.png", 4, 3},
      {"empty", w + 10, 0, 5, 5, true, "", 0, 0},
      {"../escape", 0, 0, 0, 0, true, "", 0, 0},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.name);
    ktv::test::log_capture log;
    render().request_screenshot(c.name, c.x, c.y, c.width, c.height, !c.outside);
    frame();
    if (!*c.file) {
      EXPECT_FALSE(ktv::platform::file_exists(folder + "/" + c.name + ".png"));
      continue;
    }
    FIBITMAP* shot = load_png(folder + "/" + c.file);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(shot)), c.shot_width);
    EXPECT_EQ(static_cast<int>(FreeImage_GetHeight(shot)), c.shot_height);
    RGBQUAD colour{};
    FreeImage_GetPixelColor(shot, 0, 0, &colour);
    EXPECT_EQ(colour.rgbRed, kColour.r);
    EXPECT_EQ(colour.rgbGreen, kColour.g);
    EXPECT_EQ(colour.rgbBlue, kColour.b);
    FreeImage_Unload(shot);
  }
  {
    ktv::test::log_capture log;
    render().request_screenshot("/etc/ktv-should-not-be-here", 0, 0, 0, 0, false);
    frame();
    EXPECT_TRUE(log.contains("V020")) << "an absolute name from outside";
  }
  {
    ktv::test::log_capture log;
    render().screenshot_directory = folder + "/missing/folder";
    render().request_screenshot("", 0, 0, 0, 0, false);
    frame();
    EXPECT_TRUE(log.contains("V021: Cannot write the screenshot")) << "an unwritable file is reported";
  }
}

// A script's screenshot before any folder was chosen: into the stored folder, and on a new
// installation (no folder stored) onto the desktop.
TEST_F(output_sharing, a_script_screenshot_without_a_chosen_folder_goes_to_the_stored_one_or_the_desktop) {
  add_track(kColour);
  frame();
  const std::string home = ktv::test::fresh_folder("screenshot-home");
  const char* old_home = std::getenv("HOME");
  const std::string kept_home = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  render().screenshot_directory.clear();
  const std::string stored = ktv::test::fresh_folder("screenshot-stored");
  config().set_string("/render/", "screenshot_directory", stored);
  render().request_screenshot("ktv_jsscreenshot_7.png", 0, 0, 0, 0, false);
  frame();
  EXPECT_TRUE(ktv::platform::file_exists(stored + "/ktv_jsscreenshot_7.png"));
  config().set_string("/render/", "screenshot_directory", "");
  render().request_screenshot("ktv_jsscreenshot_8.png", 0, 0, 0, 0, false);
  frame();
  EXPECT_TRUE(ktv::platform::file_exists(home + "/Desktop/ktv_jsscreenshot_8.png"));
  if (old_home) {
    ::setenv("HOME", kept_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// A host whose render size is not a multiple of 4 and whose "Record before keystone" is off.
struct odd_size_host : ktv_host {
  wxGLContext* host_gl_context() const override { return nullptr; }
  wxWindow* host_main_window() const override { return nullptr; }
  wxWindow* host_main_canvas() const override { return nullptr; }
  void host_render_size(int& width, int& height) const override { width = 67, height = 21; }
  bool host_drag_over() const override { return false; }
  void host_popup_menu(wxEvtHandler*, wxMenu*) override {}
  bool host_record_before_keystone() const override { return false; }
};

TEST_F(output_sharing, a_screenshot_of_an_odd_width_keeps_its_rows_straight) {
  odd_size_host host;
  ktv_set_host(&host);
  // The mapped output (the mix copied, without a surface) of one colour; rows read with the wrong
  // length would leave black or shifted bytes in later rows.
  add_track(kColour);
  frame();
  const std::string folder = ktv::test::fresh_folder("odd-screenshot");
  render().screenshot_directory = folder;
  render().request_screenshot("odd", 0, 0, 0, 0, true);
  frame();
  ktv_set_host(nullptr);
  FIBITMAP* shot = load_png(folder + "/odd.png");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(shot), 67u);
  EXPECT_EQ(FreeImage_GetHeight(shot), 21u);
  int wrong = 0;
  for (unsigned y = 0; y < 21; ++y)
    for (unsigned x = 0; x < 67; ++x) {
      RGBQUAD c{};
      FreeImage_GetPixelColor(shot, x, y, &c);
      wrong += c.rgbRed != kColour.r || c.rgbGreen != kColour.g || c.rgbBlue != kColour.b;
    }
  EXPECT_EQ(wrong, 0);
  FreeImage_Unload(shot);
}

}  // namespace
