// Clip Fade on the real compositing: a running trigger's white clip on a track layer, faded to black
// over 1000 ms of frame clock, read back from the track's blend pass frame by frame.

#include <memory>
#include <vector>

#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "gl/gl_render_target.h"
#include "gl/ktv_shadercache.h"
#include "media/ktv_media_cache_fixture.h"
#include "playlist/items/ktv_playlistitem_fade.h"
#include "playlist_test_support.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

using ktv::test::rgba;

constexpr int kW = 32, kH = 16;

class fade_gl : public ktv::test::media_cache_gl_test {
 protected:
  // The output size equals the constants that brightness uses for its buffer, so the pixels read
  // back fit it.
  void configure(ktv_configuration& c) override {
    c.set_int("/windows/out/", "sizeX", kW);
    c.set_int("/windows/out/", "sizeY", kH);
  }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // set-up would go on without a working GL context.
    if (HasFatalFailure()) return;
    ktv::test::reset_gl_services_state(kW, kH);
    ktv::shadercache_detail::forget_all();
    g_widgetregistry = new ktv_widgetregistry;
    ktv::test::use_shipped_mode_tables();
    layers_ = std::make_unique<ktv::test::counted_layermanager>();
    g_layermanager = layers_.get();
    // Both modifier keys are reported as released, so the state of a real keyboard cannot
    // influence the widgets.
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
  }
  // Users go before what they use: the track, then its clip, then the clip's media and the
  // texture. Widgets queued for deletion are deleted while the registry still exists, and the base
  // class comes last because the GL calls need its context.
  void TearDown() override {
    track_.reset();
    clip_.reset();
    media_.reset();
    if (texture_) glDeleteTextures(1, &texture_);
    g_layermanager = nullptr;
    layers_.reset();
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    set_widget_control_source({});
    set_widget_shift_source({});
    ktv::shadercache_detail::forget_all();
    media_cache_gl_test::TearDown();
  }
  // The red channel in the middle of the track's picture after one blend pass.
  int brightness() {
    track_->generate_blend_shader();
    // glGetTexImage writes the whole texture, so the buffer must hold all 32 * 16 pixels. The one
    // returned is at index 8 * 32 + 16 = 272.
    std::vector<rgba> px(kW * kH);
    glBindTexture(GL_TEXTURE_2D, track_->get_output_texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px[kH / 2 * kW + kW / 2].r;
  }

  std::unique_ptr<ktv::test::counted_layermanager> layers_;
  std::unique_ptr<ktv::test::sized_media> media_;
  std::unique_ptr<ktv::test::texture_clip> clip_;
  std::unique_ptr<ktv_track> track_;
  GLuint texture_ = 0;
};

TEST_F(fade_gl, the_faded_layer_darkens_linearly_frame_by_frame) {
  texture_ = ktv::test::make_rgba_texture(4, 4, std::vector<rgba>(16, rgba{255, 255, 255, 255}), GL_CLAMP_TO_EDGE);
  media_ = std::make_unique<ktv::test::sized_media>(4, 4);
  media_->texture = texture_;
  clip_ = std::make_unique<ktv::test::texture_clip>(media_.get());
  track_ = std::make_unique<ktv_track>();
  const ktv_wptr<ktv_layer> layer = track_->create_layer(ktv_wptr<ktv_clip>(clip_.get()), 0);
  ASSERT_TRUE(layer);
  // Fill stretches the 4 by 4 clip over the picture, so the pixel in the middle is white before
  // the fade starts.
  layer->scale_mode_combo.set_selection(kScaleModeFill);
  layer->opacity_slider.setValue(1.0f);

  ktv_playlistcontainer grid;
  // The fake trigger stands in a cell of its own.
  playlistitem_register_class(PLAYLISTITEM_TRIGGER,
                              [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
                                return new ktv::test::fake_trigger(g, p);
                              });
  auto* trigger = dynamic_cast<ktv::test::fake_trigger*>(grid.create_item({0, 0}, PLAYLISTITEM_TRIGGER).raw());
  // The registration applies to the whole program, so the fake class is withdrawn as soon as its
  // one cell exists.
  playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});
  ASSERT_NE(trigger, nullptr);
  trigger->layer = layer;
  // The fade is given no layer itself. It works on the layer of the running trigger, which stands
  // in the same column.
  grid.set_running_trigger(ktv_wptr<ktv_playlistitem>(trigger), layer);
  auto* fade = dynamic_cast<ktv_playlistitem_fade*>(grid.create_item({0, 1}, PLAYLISTITEM_FADE).raw());
  ASSERT_NE(fade, nullptr);
  fade->fade_target_value = 0.0;
  fade->fade_target_time = 1000;

  frame_clock_set(5000);
  EXPECT_NEAR(brightness(), 255, 2);
  fade->action();
  // The expected red falls in a straight line from 255: 191.25 after 250 ms, 127.5 after 500 and
  // 63.75 after 750. The step at 1100 ms is limited to 1000 and checks that the layer stays black
  // after the end.
  for (const int after : {0, 250, 500, 750, 1000, 1100}) {
    frame_clock_set(5000.0 + after);
    // The clock alone moves nothing. The widgets take over the new time in this update, so it has
    // to come after frame_clock_set and before the blend pass.
    g_widgetregistry->update_widgets();
    const double expected = 255.0 * (1.0 - std::min(after, 1000) / 1000.0);
    EXPECT_NEAR(brightness(), expected, 3) << after << " ms into the fade";
  }
}

}  // namespace
