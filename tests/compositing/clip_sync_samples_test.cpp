// The clips a leading instance reports in its time signal are keyed as the following instance's
// clips look their positions up: by the address of their Position slider.
#include "clips/ktv_clip.h"
#include "compositing/ktv_clip_sync_samples.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_configuration.h"
#include "io/ktv_osc.h"
#include "media/ktv_cached_media.h"
#include "widgets/ktv_widgetresolver.h"

#include <gtest/gtest.h>

namespace {

// 100 frames of 40 ms (25 frames per second) that can follow a position given from outside.
class followable_media : public ktv_cached_media {
 public:
  followable_media() { open_media(16, 16, 100, 40, false); }
  t_media_type get_type() const override { return MEDIA_TYPE_HAP; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}
  bool is_flag_27() override { return true; }
};

using clip_sync_samples = ktv::test::trackmanager_test;

TEST_F(clip_sync_samples, reported_clips_carry_the_keys_the_followers_look_up) {
  config()->set_bool("/osc/", "receive", false);
  config()->set_bool("/osc/broadcast/", "synchronize_clips", true);
  ktv_osc osc;
  g_osc = &osc;
  ktv_widgetresolver_ref resolver;  // the clips' keys are their Position sliders' addresses
  make(2);
  followable_media media;
  ktv::test::texture_clip on_two(&media), without_media;
  ASSERT_TRUE(manager_->place_clip(ktv_wptr<ktv_clip>(&on_two), 1, 2));
  ASSERT_TRUE(manager_->place_clip(ktv_wptr<ktv_clip>(&without_media), 0, 0));
  std::vector<t_osc_clip_sample> samples;
  compositing_clip_sync_samples(2, 4, 30, samples);
  ASSERT_EQ(samples.size(), 1u) << "clips without media are left out";
  EXPECT_EQ(samples[0].key, "/ktv/track/2/layer/3/clip/position");
  EXPECT_NEAR(samples[0].advance, 25.0 / 30.0 / 100.0, 1e-7);
  EXPECT_DOUBLE_EQ(samples[0].speed, on_two.get_speed());

  // The same key on the following side: a position queued for it moves the clip there.
  on_two.update_position();
  EXPECT_EQ(on_two.get_sync_key(), samples[0].key);
  osc.queue_clip_sync_position(samples[0].key, 0.5, 1, 0.01);
  on_two.update_position();
  EXPECT_NEAR(on_two.get_position(), 0.51, 1e-9);
  g_osc = nullptr;
  manager_->remove_clip_from_track(manager_->get_track(1), manager_->get_track(1)->get_layer(2));
  g_widgetregistry->delete_pending();
}

}  // namespace
