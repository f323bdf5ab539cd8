// Frame Step on a real clip: a picture folder whose frames differ in red stands on frame 2 of a
// running trigger's layer; the step of 4 frames ramps it through the shipped "transition_fade" to
// frame 6 over 400 ms, and the clip's rendered picture follows, frame by frame, without going back.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_framebuffer.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_compressthread.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_texture_readback.h"
#include "playlist/items/ktv_playlistitem_framestep.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist_test_support.h"
#include "support/ktv_effects_gl_fixture.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct clip_layer : ktv_layer {
  ktv_wptr<ktv_clip> get_clip() override { return clip; }
  ktv_wptr<ktv_clip> clip;
};

class framestep_gl : public ktv::test::effects_gl_test {
 protected:
  void configure(ktv_configuration& c) override {
    effects_gl_test::configure(c);
    c.set_int("/windows/misc/playlistgrid", "cols", 2);
    c.set_int("/windows/misc/playlistgrid", "cues", 4);
  }
  // The red of the clip's picture after a frame at the show time; the picture may take a few
  // tries to arrive from the loader.
  int red_at(ktv_clip& clip, double ms) {
    int red = -1;
    for (int tries = 0; tries < 100; ++tries) {
      frame_clock_set(ms);
      ++g_frame_counter;
      cache().update();
      clip.position_slider.update();
      clip.update_frame();
      const std::vector<uint8_t> px = ktv::test::texture_bgra(clip.clip_texture, 8, 8);
      red = px[4 * (4 * 8 + 4) + 2];
      if (red > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return red;
  }
};

constexpr int red_of(int frame) { return 20 * frame + 10; }

TEST_F(framestep_gl, a_frame_step_ramps_the_running_clip_through_the_transition) {
  ASSERT_FALSE(manager_->get_transition_names().empty()) << "the shipped transitions";
  const std::string dir = ktv::test::fresh_folder("framestep-folder");
  for (int k = 0; k < 10; ++k) {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    for (unsigned y = 0; y < 8; ++y) {
      BYTE* row = FreeImage_GetScanLine(bitmap, y);
      for (unsigned x = 0; x < 8; ++x) row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(red_of(k));
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, (dir + "/f_0" + std::to_string(k) + ".png").c_str(), 0));
    FreeImage_Unload(bitmap);
  }
  ktv_cachedpicturefolder folder;
  ASSERT_TRUE(folder.openVerifyInit(dir + "/f_00.png")) << folder.error_text();
  auto clip = std::make_unique<ktv_clip>();
  clip->set_media(&folder, true);
  clip->set_speed(0);  // only the step moves it
  double now = 1000;
  frame_clock_set(now);
  clip->set_position(0.2);
  EXPECT_NEAR(red_at(*clip, now), red_of(2), 3);

  {
    ktv_playlistcontainer grid;
    clip_layer layer;
    layer.clip = ktv_wptr<ktv_clip>(clip.get());
    auto* trigger = new ktv::test::fake_trigger(&grid, {1, 0});
    trigger->layer = ktv_wptr<ktv_layer>(&layer);
    grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(trigger), trigger->layer);
    auto* step = new ktv_playlistitem_frame_step(&grid, {1, 2});
    step->frames = 4;
    step->duration_ms = 400;
    step->action();
    EXPECT_EQ(clip->shader_override, "transition_fade");
    std::vector<int> reds;
    for (int i = 1; i <= 12; ++i) reds.push_back(red_at(*clip, now + i * 40));
    for (size_t i = 1; i < reds.size(); ++i) EXPECT_GE(reds[i], reds[i - 1] - 2) << "frame " << i;
    EXPECT_GT(reds[3], red_of(2) + 5) << "moving by the fourth frame";
    EXPECT_LT(reds[3], red_of(6) - 5);
    EXPECT_NEAR(reds.back(), red_of(6), 3) << "on frame 6 once the ramp ended";
    EXPECT_NEAR(clip->get_position(), 0.6, 1e-3);
  }
  clip.reset();
  cache().compress_thread().remove_media(&folder);
}

}  // namespace
