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

struct preload_editor : ktv_editor {
  int get_preload_place_count() override { return static_cast<int>(places.size()); }
  ktv_wptr<ktv_preloadclip> get_preload_clip(int place) override {
    return place >= 0 && place < get_preload_place_count() ? ktv_wptr<ktv_preloadclip>(places[place].get())
                                                           : ktv_wptr<ktv_preloadclip>();
  }
  std::vector<std::unique_ptr<ktv_preloadclip>> places;
};

class trigger_gl : public media_cache_gl_test {
 protected:
  void configure(ktv_configuration& c) override {
    c.set_int("/windows/out/", "sizeX", kW);
    c.set_int("/windows/out/", "sizeY", kH);
    c.set_int("/windows/misc/", "track_count", 1);
    c.set_int("/windows/misc/playlistgrid", "cols", 1);
    c.set_int("/windows/misc/playlistgrid", "cues", 4);
    c.set_bool("/stability/", "open_error_message_boxes", false);
  }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    reset_gl_services_state(kW, kH);
    g_widgetregistry = new ktv_widgetregistry;
    use_shipped_mode_tables();
    g_layermanager = &layers_;
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
    effects_ = std::make_unique<ktv_effectmanager>(std::string(KTV_BIN_DIR) + "/effects/");
    g_effectmanager = effects_.get();
    manager_ = std::make_unique<ktv_trackmanager_impl>(compositing_mode_tables());
    playlistitem_register_class(PLAYLISTITEM_TRIGGER,
                                [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
                                  return new ktv_playlistitem_trigger(g, p);
                                });
    editor_ = std::make_unique<preload_editor>();
    playlist_ = std::make_unique<ktv_playlist>();
    folder_ = fresh_folder("trigger-gl");
    clock_ = 1000;
    frame_clock_set(clock_);
  }
  void TearDown() override {
    playlist_.reset();
    if (manager_) {
      for (int t = 0; t < manager_->get_track_count(); ++t) {
        ktv_track& track = *manager_->get_track(t).raw();
        track.clear();
        while (track.deletion_queue_size()) track.flush_deleted_layers();
      }
    }
    manager_.reset();
    for (int i = 0; i < 3 && g_widgetregistry; ++i) g_widgetregistry->delete_pending();
    editor_.reset();
    if (g_widgetregistry) g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    g_effectmanager = nullptr;
    effects_.reset();
    g_layermanager = nullptr;
    set_widget_control_source({});
    set_widget_shift_source({});
    media_cache_gl_test::TearDown();
  }

  ktv_track& track() { return *manager_->get_track(0).raw(); }
  ktv_playlistcontainer& grid() { return *playlist_->active_grid(); }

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

  // One output frame ms after the last: media, widgets (animations and conditions), the placed
  // layers, the blend pass; the centre pixel of the output.
  rgba frame(double ms) {
    clock_ += ms;
    frame_clock_set(clock_);
    ++g_frame_counter;
    cache().update();
    playlist_->update();
    g_widgetregistry->update_widgets();
    ktv_track& t = track();
    while (t.deletion_queue_size()) t.flush_deleted_layers();
    for (const ktv_wptr<ktv_layer>& l : t.layer_slots) {
      if (l) l->render_clip();
    }
    t.generate_blend_shader();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<rgba> px(kW * kH);
    glBindTexture(GL_TEXTURE_2D, t.get_output_texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px[kH / 2 * kW + kW / 2];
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

  counted_layermanager layers_;
  std::unique_ptr<ktv_effectmanager> effects_;
  std::unique_ptr<ktv_trackmanager_impl> manager_;
  std::unique_ptr<preload_editor> editor_;
  std::unique_ptr<ktv_playlist> playlist_;
  std::string folder_;
  double clock_ = 0;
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
