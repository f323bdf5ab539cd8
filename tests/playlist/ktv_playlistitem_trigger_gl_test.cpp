// The Clip Trigger on a real GL driver: a real track manager, preload clips of a white picture and
// of a one-second video, the track's blend pass read back as the output, frame by frame against the
// frame clock. The fade in and out as brightness per frame, the "manual, end clip" wait, the pause
// freezing the video, and going to the start clearing the stage.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "core/ktv_frame_clock.h"
#include "editor/ktv_editor.h"
#include "effects/ktv_effectmanager.h"
#include "gl/gl_render_target.h"
#include "media/ktv_cached_pic.h"
#include "media/ktv_media_cache_fixture.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/trigger_gl_test_support.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace ktv::test {
namespace {

constexpr int kW = 32, kH = 16;

class trigger_gl : public trigger_gl_test {
 protected:
  trigger_gl() : trigger_gl_test(kW, kH, 1, 4, "trigger-gl") {}

  // A preload at place 0 showing the file, filling the output.
  ktv_preloadclip& add_preload(const std::string& path) {
    ktv_cached_media* media = cache().open(path);
    EXPECT_NE(media, nullptr) << path;
    if (auto* picture = dynamic_cast<ktv_cached_pic*>(media)) picture->wait_loaded();
    editor_->places.push_back(std::make_unique<ktv_preloadclip>(0));
    ktv_preloadclip& preload = *editor_->places.back();
    preload.set_media(media, true);
    preload.get_layer_template()->scale_mode_combo.set_selection(kScaleModeFill);
    return preload;
  }
  std::string white_picture() {
    const std::string png = folder_ + "/white.png";
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    for (unsigned y = 0; y < 8; ++y) {
      BYTE* row = FreeImage_GetScanLine(bitmap, y);
      for (unsigned x = 0; x < 24; ++x) row[x] = 255;
    }
    EXPECT_TRUE(FreeImage_Save(FIF_PNG, bitmap, png.c_str(), 0));
    FreeImage_Unload(bitmap);
    return png;
  }
  // A second of video at 10 frames per second, red then green from its half on.
  std::string red_green_video() {
    const std::string mp4 = folder_ + "/red_green.mp4";
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=0xFF0000:size=16x16:rate=10:d=0.5", "-f", "lavfi", "-i",
                            "color=c=0x00FF00:size=16x16:rate=10:d=0.5", "-filter_complex", "[0][1]concat=n=2:v=1",
                            "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", mp4}));
    return mp4;
  }
  ktv_playlistitem_trigger& trigger_at(int row) {
    return *dynamic_cast<ktv_playlistitem_trigger*>(grid().create_item({0, row}, PLAYLISTITEM_TRIGGER).raw());
  }
  void play_row(int row) {
    grid().set_current_cue(row, false);
    grid().play_func(false);
  }

  // One output frame ms after the last; the centre pixel of the output.
  rgba frame(double ms) {
    step_frame(ms);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return output()[kH / 2 * kW + kW / 2];
  }
  // Frames until the video shows a picture (the decoder needs a few, and a slow machine longer).
  bool wait_for_picture() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      const rgba p = frame(1);
      if (p.r > 100 || p.g > 100) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// Fade in over 400 ms after the cue, then a later row fades out over 200 ms and clears the layer.
TEST_F(trigger_gl, fades_show_as_output_brightness_per_frame) {
  add_preload(white_picture());
  ktv_playlistitem_trigger& item = trigger_at(0);
  item.PreloadIndex = 1;
  item.FadeInTime = 400;
  item.FadeOutTime = 200;
  play_row(0);
  ASSERT_TRUE(item.get_placed_layer());
  for (int step = 0; step <= 5; ++step) {
    const rgba p = frame(step == 0 ? 0 : 100);
    const double want = std::min(step * 100 / 400.0, 1.0);
    EXPECT_NEAR(p.r / 255.0, want, 0.03) << "fade in, " << step * 100 << " ms";
  }
  play_row(1);
  const double from = clock_;
  for (int step = 1; step <= 2; ++step) {
    const rgba p = frame(100);
    EXPECT_NEAR(p.r / 255.0, 1.0 - (clock_ - from) / 200.0, 0.03) << "fade out, " << step * 100 << " ms";
  }
  frame(1);
  frame(1);
  EXPECT_EQ(frame(1).r, 0);
  EXPECT_FALSE(item.get_placed_layer()) << "cleared after the fade-out";
}

// "manual, end clip": Play on the next row waits until the video reaches its end less the fade-out.
TEST_F(trigger_gl, the_next_row_waits_for_the_clip_end) {
  add_preload(red_green_video());
  ktv_playlistitem_trigger& item = trigger_at(0);
  item.PreloadIndex = 1;
  item.ClipTriggerMode = t_clip_trigger_setting::of_text("manual, end clip");
  item.FadeInTime = 0;
  item.FadeOutTime = 300;
  // Without "Clear on end" the clip's own end fades nothing: only the waiting row's cue exit does.
  item.ClearOnEnd = false;
  play_row(0);
  ASSERT_TRUE(wait_for_picture());
  grid().play_func(true);
  ASSERT_EQ(grid().get_current_cue(), 1);
  double played_at = -1;
  for (int i = 0; i < 1500 && played_at < 0; ++i) {
    frame(20);
    if (grid().get_current_cue() == 2) played_at = item.get_layer_clip()->get_position();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(played_at, 0) << "the waiting row never played";
  EXPECT_GE(played_at, 0.6) << "not before end less fade-out";
  const rgba green = frame(1);
  EXPECT_GT(green.g, 100) << "the clip shows its second half when the row plays";
  frame(150);
  const rgba fading = frame(1);
  EXPECT_LT(fading.g, green.g) << "the row's cue exit fades the clip";
}

// Pausing the playlist freezes the video on its picture; resuming plays on.
TEST_F(trigger_gl, pause_freezes_the_clip) {
  add_preload(red_green_video());
  ktv_playlistitem_trigger& item = trigger_at(0);
  item.PreloadIndex = 1;
  item.FadeInTime = 0;
  item.ClipPlayMode = "loop";
  play_row(0);  // "manual" with rows below: no end conditions
  ASSERT_TRUE(wait_for_picture());
  for (int i = 0; i < 4; ++i) frame(50);
  grid().set_paused(true);
  frame(50);
  const double position = item.get_layer_clip()->get_position();
  EXPECT_GT(position, 0);
  for (int i = 0; i < 20; ++i) frame(50);
  EXPECT_DOUBLE_EQ(item.get_layer_clip()->get_position(), position) << "frozen while paused";
  grid().set_paused(false);
  for (int i = 0; i < 20; ++i) frame(50);
  EXPECT_NE(item.get_layer_clip()->get_position(), position) << "plays on after the pause";
}

TEST_F(trigger_gl, going_to_the_start_clears_the_stage) {
  add_preload(white_picture());
  ktv_playlistitem_trigger& item = trigger_at(0);
  item.PreloadIndex = 1;
  item.FadeInTime = 0;
  play_row(0);
  frame(10);
  EXPECT_GT(frame(10).r, 240);
  playlist_->request_go_to_start();
  frame(10);
  EXPECT_EQ(frame(10).r, 0);
  EXPECT_FALSE(item.get_placed_layer());
  EXPECT_EQ(grid().get_current_cue(), 0);
}

}  // namespace
}  // namespace ktv::test
