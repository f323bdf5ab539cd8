// The PTZ cue on the in-process NDI runtime's camera: the camera list, a cue's command with its
// arguments cut to the command's count, the setup tab's position commands and the remembered
// position, and an empty camera list without a PTZ source.

#include "core/ktv_globals.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/live_fakes.h"
#include "playlist/items/ktv_playlistitem_ptzcam.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>

#include <thread>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

class ptz_cue_test : public media_cache_gl_test {
 protected:
  void configure(ktv_configuration& c) override {
    c.set_bool("/media/live/", "ndi_try_receive", true);
    c.set_string("/media/live/", "ndi_discovery_extra_ips", "127.0.0.1");
  }
  void SetUp() override {
    ktv::platform::ndi_library_set(&fake_);
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    g_widgetregistry = new ktv_widgetregistry;
  }
  void TearDown() override {
    if (g_widgetregistry) {
      g_widgetregistry->delete_pending();
      delete g_widgetregistry;
      g_widgetregistry = nullptr;
    }
    media_cache_gl_test::TearDown();
    livecapture_shutdown();
    ktv::platform::ndi_library_set(nullptr);
  }
  // Lets discovery run and opens the camera as live media.
  bool open_camera(const std::string& source) {
    fake_.set_sources({source});
    g_starting_up = false;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (livecapture_get_ndi_source_names().empty()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return cache().open_live("NDI:" + source);
  }
  fake_ndi fake_;
};

TEST_F(ptz_cue_test, a_cue_sends_its_command_to_the_camera_with_the_commands_argument_count) {
  if (HasFatalFailure()) return;
  ktv_playlistcontainer grid;
  EXPECT_TRUE(ktv_playlistitem_ptzcam::camera_names().empty()) << "no PTZ source: an empty list";
  ASSERT_TRUE(open_camera("PTZ"));
  const std::vector<std::string> cameras = ktv_playlistitem_ptzcam::camera_names();
  ASSERT_EQ(cameras.size(), 1u);
  auto* item = dynamic_cast<ktv_playlistitem_ptzcam*>(grid.create_item({0, 0}, PLAYLISTITEM_PTZCAM).raw());
  ASSERT_NE(item, nullptr);
  item->camera_name = cameras[0];

  const struct {
    const char* command;
    std::vector<float> arguments;
    std::vector<std::string> calls;
  } cases[] = {
      {"ptz_zoom", {0.75f}, {"zoom 0.75"}},
      {"ptz_zoom", {0.75f, 0.25f}, {"zoom 0.75"}},  // left over from a two-argument command
      {"ptz_recall_preset", {3, 0.5f, 1, 1, 1, 1}, {"recall_preset 3 0.5"}},
      {"ptz_pan_tilt", {0.5f}, {}},  // too few: the camera side refuses
      {"", {}, {}},                  // a new item's empty command
  };
  for (const auto& c : cases) {
    fake_.calls.clear();
    item->command_name = c.command;
    item->command_arguments = c.arguments;
    item->action();
    EXPECT_EQ(fake_.calls, c.calls) << c.command;
  }
  // The setup tab's moves, and the position a new item then starts with.
  fake_.calls.clear();
  EXPECT_TRUE(item->send("ptz_pan_tilt", {-1, 0.25f}));
  EXPECT_EQ(fake_.calls, (std::vector<std::string> {"pan_tilt -1 0.25"}));
  ptzcam_last_camera() = cameras[0];
  ptzcam_last_position(cameras[0]) = {0.1f, 0.2f, 0.3f, 0.4f};
  auto* next = dynamic_cast<ktv_playlistitem_ptzcam*>(grid.create_item({0, 1}, PLAYLISTITEM_PTZCAM).raw());
  EXPECT_EQ(next->camera_name, cameras[0]);
  EXPECT_EQ(next->position, (std::vector<float> {0.1f, 0.2f, 0.3f, 0.4f}));
  ptzcam_last_camera().clear();
}

}  // namespace
}  // namespace ktv::test
