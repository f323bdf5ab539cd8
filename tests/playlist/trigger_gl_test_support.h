#pragma once
// The Clip Trigger tests' playlist on a real GL driver: a real track manager and effect packs, the
// track's blend pass read back as the output.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "effects/ktv_effectmanager.h"
#include "media/ktv_media_cache_fixture.h"
#include "playlist/trigger_test_support.h"
#include "support/ktv_observer_scope.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widget_input.h"

#include <memory>
#include <string>
#include <vector>

namespace ktv::test {

// An output of width x height, one track, the grid's columns and
// rows, a fresh folder for the test's media, the frame clock at 1000 ms.
class trigger_gl_test : public media_cache_gl_test {
 protected:
  trigger_gl_test(int width, int height, int cols, int rows, const char* folder)
      : width_(width), height_(height), cols_(cols), rows_(rows), folder_name_(folder) {}
  void configure(ktv_configuration& c) override {
    c.set_int("/windows/out/", "sizeX", width_);
    c.set_int("/windows/out/", "sizeY", height_);
    c.set_int("/windows/misc/", "track_count", 1);
    c.set_int("/windows/misc/playlistgrid", "cols", cols_);
    c.set_int("/windows/misc/playlistgrid", "cues", rows_);
    c.set_bool("/stability/", "open_error_message_boxes", false);
  }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    reset_gl_services_state(width_, height_);
    g_widgetregistry = new ktv_widgetregistry;
    use_shipped_mode_tables();
    g_layermanager = &layers_;
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
    effects_ = std::make_unique<ktv_effectmanager>(std::string(KTV_BIN_DIR) + "/effects/");
    g_effectmanager = effects_.get();
    manager_.make(compositing_mode_tables());
    register_trigger_class();
    editor_.make();
    playlist_ = std::make_unique<ktv_playlist>();
    folder_ = fresh_folder(folder_name_);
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

  // One output frame ms after the last: media, the playlist, widgets (animations, conditions), the
  // track's deletions, the placed layers and the blend pass.
  void step_frame(double ms) {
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
  }
  // The track's output as it stands.
  std::vector<rgba> output() {
    std::vector<rgba> px(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    glBindTexture(GL_TEXTURE_2D, track().get_output_texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
  }

  counted_layermanager layers_;
  std::unique_ptr<ktv_effectmanager> effects_;
  observed_ptr<ktv_trackmanager_impl, ktv_trackmanager> manager_{g_trackmanager};
  observed_ptr<preload_editor, ktv_editor> editor_{g_editor};
  std::unique_ptr<ktv_playlist> playlist_;
  std::string folder_;
  double clock_ = 0;

 private:
  int width_, height_, cols_, rows_;
  const char* folder_name_;
};

}  // namespace ktv::test
