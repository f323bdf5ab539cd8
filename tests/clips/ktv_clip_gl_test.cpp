// Clips on real media made by the test: a 25 fps video plays 25 media frames per second of a 60 fps
// show, a picture folder plays backwards and shows the frame it stands on, drawn through the
// media's decode shader of the shipped effect packs.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "effects/ktv_effectmanager.h"
#include "gl/ktv_framebuffer.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_compressthread.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_texture_readback.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

class clip_gl : public ktv::test::media_cache_gl_test {
 protected:
  void configure(ktv_configuration& c) override { c.set_bool("/stability/", "open_error_message_boxes", false); }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    g_widgetregistry = new ktv_widgetregistry;
    ktv::test::use_shipped_mode_tables();
    g_layermanager = &layers_;
    set_widget_shift_source([] { return false; });
    manager_ = std::make_unique<ktv_effectmanager>(std::string(KTV_BIN_DIR) + "/effects/");
    g_effectmanager = manager_.get();
  }
  void TearDown() override {
    g_effectmanager = nullptr;
    manager_.reset();
    if (g_widgetregistry) g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    g_layermanager = nullptr;
    set_widget_shift_source({});
    FramebufferObject::reset_bind_stack();
    media_cache_gl_test::TearDown();
  }
  // One output frame at the show time.
  void frame(ktv_clip& clip, double ms) {
    frame_clock_set(ms);
    ++g_frame_counter;
    cache().update();
    clip.update_frame();
  }

  ktv::test::counted_layermanager layers_;
  std::unique_ptr<ktv_effectmanager> manager_;
};

TEST_F(clip_gl, a_25_fps_video_plays_25_frames_a_second_on_a_60_fps_show) {
  const std::string file = ktv::test::fresh_folder("clip-video") + "/count.mp4";
  ASSERT_TRUE(ktv::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=25", "-t", "4", "-c:v", "mpeg4",
                                     "-q:v", "4", "-pix_fmt", "yuv420p", file}));
  ktv_cached_media* media = cache().open(file);
  ASSERT_NE(media, nullptr);
  ASSERT_EQ(media->get_type(), MEDIA_TYPE_FFMPEG);
  auto clip = std::make_unique<ktv_clip>();
  clip->set_media(media, true);
  double now = 1000;
  // Until the decoder has pictures the clip clock does not count as played.
  for (int i = 0; i < 500 && !media->is_user_ready(ktv_wptr<ktv_clip>(clip.get())); ++i) {
    frame(*clip, now += 1000 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(media->is_user_ready(ktv_wptr<ktv_clip>(clip.get())));
  frame(*clip, now += 1000 / 60.0);
  const float first = clip->get_current_frame();
  for (int i = 0; i < 60; ++i) frame(*clip, now += 1000 / 60.0);
  EXPECT_NEAR(clip->get_current_frame() - first, 25.0f, 0.01f);
  EXPECT_NE(clip->clip_texture, 0u);
  EXPECT_NE(clip->clip_texture, g_tex_black);
  clip.reset();
}

TEST_F(clip_gl, a_picture_folder_plays_backwards_and_shows_its_frame) {
  const std::string dir = ktv::test::fresh_folder("clip-folder");
  for (int k = 0; k < 10; ++k) {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    for (unsigned y = 0; y < 8; ++y) {
      BYTE* row = FreeImage_GetScanLine(bitmap, y);
      for (unsigned x = 0; x < 8; ++x) row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(20 * k + 10);
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, (dir + "/f_0" + std::to_string(k) + ".png").c_str(), 0));
    FreeImage_Unload(bitmap);
  }
  ktv_cachedpicturefolder folder;
  ASSERT_TRUE(folder.openVerifyInit(dir + "/f_00.png")) << folder.error_text();
  ASSERT_EQ(folder.frame_count(), 10u);
  ASSERT_FLOAT_EQ(folder.frame_ms(), 40.0f);
  auto clip = std::make_unique<ktv_clip>();
  clip->set_media(&folder, true);
  clip->set_speed(-1);
  double now = 1000;
  frame_clock_set(now);
  clip->set_position(0.5);
  // 100 ms backwards from frame 5: frame 2.5, shown as frame 2.
  for (int i = 0; i < 6; ++i) frame(*clip, now += 1000 / 60.0);
  EXPECT_NEAR(clip->get_current_frame(), 2.5f, 1e-3f);
  int red = 0;
  for (int tries = 0; tries < 300; ++tries) {
    frame(*clip, now);  // the same show time: the clip stands, its frame may arrive
    const std::vector<uint8_t> px = ktv::test::texture_bgra(clip->clip_texture, 8, 8);
    red = px[4 * (4 * 8 + 4) + 2];
    if (red == 20 * 2 + 10) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NEAR(red, 20 * 2 + 10, 3);

  EXPECT_NEAR(clip->get_current_frame(), 2.5f, 1e-3f);
  clip.reset();
  cache().compress_thread().remove_media(&folder);
}

}  // namespace
