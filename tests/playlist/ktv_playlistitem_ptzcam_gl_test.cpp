// The PTZ cue on a camera registered in the media cache as live media (a stand-in that records what
// it is sent, as the NDI capture hands it on): the camera list, a cue's command with its arguments
// cut to the command's count, the setup tab's position commands and the remembered position, and
// an empty camera list without a PTZ source.

#include "media/ktv_cached_media.h"
#include "media/ktv_media_cache_fixture.h"
#include "playlist/items/ktv_playlistitem_ptzcam.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>

namespace ktv::test {
namespace {

// A live source that takes PTZ commands: each one as "command arg arg".
class ptz_camera : public ktv_cached_media {
 public:
  explicit ptz_camera(std::vector<std::string>& calls, bool ptz) : calls_(calls), ptz_(ptz) {}
  t_media_type get_type() const override { return MEDIA_TYPE_LIVE; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}
  bool ptz_is_supported() override { return ptz_; }
  bool ptz_command(const std::string& command, const std::vector<std::string>& arguments) override {
    if (!ptz_) return ktv_cached_media::ptz_command(command, arguments);
    std::string call = command;
    for (const std::string& a : arguments) call += " " + a;
    calls_.push_back(call);
    return true;
  }

 private:
  std::vector<std::string>& calls_;
  bool ptz_;
};

class ptz_cue_test : public media_cache_gl_test {
 protected:
  void SetUp() override {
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
  }
  // Registers a camera under the name the media cache gives live sources.
  void add_camera(const std::string& name, bool ptz) {
    auto camera = std::make_unique<ptz_camera>(calls, ptz);
    camera->set_file_name(make_registry_safe_name(name));
    cache().adopt(make_registry_safe_name(name), std::move(camera));
  }
  std::vector<std::string> calls;
};

TEST_F(ptz_cue_test, a_cue_sends_its_command_to_the_camera_with_the_commands_argument_count) {
  if (HasFatalFailure()) return;
  ktv_playlistcontainer grid;
  EXPECT_TRUE(ktv_playlistitem_ptzcam::camera_names().empty()) << "no live source: an empty list";
  add_camera("NDI:Plain", false);
  EXPECT_TRUE(ktv_playlistitem_ptzcam::camera_names().empty()) << "a source without PTZ is not listed";
  add_camera("NDI:PTZ", true);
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
      {"ptz_zoom", {0.75f}, {"ptz_zoom 0.75"}},
      {"ptz_zoom", {0.75f, 0.25f}, {"ptz_zoom 0.75"}},  // left over from a two-argument command
      {"ptz_recall_preset", {3, 0.5f, 1, 1, 1, 1}, {"ptz_recall_preset 3 0.5"}},
      {"ptz_pan_tilt", {0.5f}, {"ptz_pan_tilt 0.5"}},  // too few: sent as they are, the camera refuses
      {"", {}, {""}},                                  // a new item's empty command
  };
  for (const auto& c : cases) {
    calls.clear();
    item->command_name = c.command;
    item->command_arguments = c.arguments;
    item->action();
    EXPECT_EQ(calls, c.calls) << c.command;
  }
  // The setup tab's moves, and the position a new item then starts with.
  calls.clear();
  EXPECT_TRUE(item->send("ptz_pan_tilt", {-1, 0.25f}));
  EXPECT_EQ(calls, (std::vector<std::string>{"ptz_pan_tilt -1 0.25"}));
  ptzcam_last_camera() = cameras[0];
  ptzcam_last_position(cameras[0]) = {0.1f, 0.2f, 0.3f, 0.4f};
  auto* next = dynamic_cast<ktv_playlistitem_ptzcam*>(grid.create_item({0, 1}, PLAYLISTITEM_PTZCAM).raw());
  EXPECT_EQ(next->camera_name, cameras[0]);
  EXPECT_EQ(next->position, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  ptzcam_last_camera().clear();
}

}  // namespace
}  // namespace ktv::test
