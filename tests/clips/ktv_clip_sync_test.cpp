// Where a clip takes its position from, in order: a route into its Position slider, the position the
// OSC master sent for the clip's key (only media that can follow one), its own frame step.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "clip_test_support.h"
#include "controls/control_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "io/ktv_osc.h"
#include "media/ktv_cached_media.h"
#include "support/ktv_log_capture.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetresolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <memory>

namespace {

// 100 frames of 40 ms; a HAP media can follow a position given from outside.
class followable_media : public ktv_cached_media {
 public:
  explicit followable_media(t_media_type kind) : kind_(kind) { open_media(16, 16, 100, 40, false); }
  t_media_type get_type() const override { return kind_; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}
  bool is_flag_27() override { return kind_ == MEDIA_TYPE_HAP; }

 private:
  t_media_type kind_;
};

class clip_sync : public ktv::test::clip_control_test {
 protected:
  void SetUp() override {
    clip_control_test::SetUp();
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool("/osc/", "receive", false);  // no socket: positions are queued by hand
    config->set_bool("/osc/broadcast/", "synchronize_clips", true);
    resolver_ = std::make_unique<ktv_widgetresolver_ref>();
    osc_ = std::make_unique<ktv_osc>();
    g_osc = osc_.get();
    frame_clock_set(1000);
  }
  void TearDown() override {
    g_osc = nullptr;
    osc_.reset();
    resolver_.reset();
    clip_control_test::TearDown();
  }

  std::unique_ptr<ktv_osc> osc_;
  std::unique_ptr<ktv_widgetresolver_ref> resolver_;  // the clips' keys are their Position sliders' addresses
};

TEST_F(clip_sync, a_route_then_the_master_then_the_frame_step) {
  ktv::test::log_capture log;
  followable_media hap(MEDIA_TYPE_HAP), video(MEDIA_TYPE_FFMPEG);
  ktv_track track;
  ktv_clip follower, other;
  follower.set_media(&hap, true);
  other.set_media(&video, true);
  ASSERT_TRUE(track.create_layer(ktv_wptr<ktv_clip>(&follower), 0));
  ASSERT_TRUE(track.create_layer(ktv_wptr<ktv_clip>(&other), 1));
  // Without a track manager the addresses come from the owners' registry names.
  follower.set_registry_name("/Show/Follower");
  other.set_registry_name("/Show/Other");
  follower.update_position();
  other.update_position();
  const std::string key = follower.get_sync_key();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(key, "/show/follower/position");
  EXPECT_NE(key, other.get_sync_key());

  // The master's position, extrapolated by its advance per frame over the queue's deepest length.
  osc_->queue_clip_sync_position(key, 0.5, 1, 0.01);
  osc_->queue_clip_sync_position(other.get_sync_key(), 0.5, 1, 0.01);
  frame_clock_set(1040);
  follower.update_position();
  other.update_position();
  EXPECT_NEAR(follower.get_position(), 0.51, 1e-9);
  EXPECT_NEAR(other.get_position(), 0.01, 1e-6) << "video cannot follow: one frame of its own step";
  frame_clock_set(1080);
  other.update_position();
  const auto notices = std::count_if(log.records.begin(), log.records.end(), [](const auto& r) {
    return r.text.find("ME017: This media type is not synchronizable") != std::string::npos;
  });
  EXPECT_EQ(notices, 1);

  // A route into the Position slider outranks the master.
  ktv_slider source;
  source.store_w(ktv_wptr<ktv_widget>(&follower.position_slider));
  ASSERT_TRUE(follower.position_slider.incoming_routes && !follower.position_slider.incoming_routes->empty());
  follower.position_slider.setValue(0.25f);
  osc_->queue_clip_sync_position(key, 0.9, 1, 0.01);
  follower.update_position();
  EXPECT_NEAR(follower.get_position(), 0.25, 1e-6);

  osc_->forget_clip_sync(key);
  EXPECT_EQ(osc_->get_clip_sync_time(key), KTV_MARKER_ACTIVE);
}

TEST_F(clip_sync, the_master_position_is_extrapolated_over_the_deepest_queue_of_the_recent_lookups) {
  const std::string key = "/ktv/track/1/layer/1/clip/position";
  const double advance = 0.001;
  const auto queue = [&](std::initializer_list<double> positions) {
    for (const double p : positions) osc_->queue_clip_sync_position(key, p, 1, advance);
  };
  // One frame of the following clip: its step, then its lookup.
  const auto frame = [&] {
    osc_->advance_clip_sync(key);
    return osc_->get_clip_sync_time(key);
  };
  // Queue lengths 1, 3, 2 over three frames: the depth taken is 1, 3, 3; the second and third
  // steps each consume a position.
  queue({0.1});
  EXPECT_NEAR(frame(), 0.1 + 1 * advance, 1e-12);
  queue({0.2, 0.3});
  EXPECT_NEAR(frame(), 0.2 + 3 * advance, 1e-12);
  EXPECT_NEAR(frame(), 0.3 + 3 * advance, 1e-12);

  // A follower that started late finds 20 positions queued, then keeps up with one a lookup and,
  // being a little faster than the master, drains the queue. Once the deep queue is more than
  // kClipSyncLookups lookups behind, the answer is again the newest position one frame on, not
  // twenty (which would put this clip 19 frames ahead for the rest of the run).
  osc_->forget_clip_sync(key);
  for (int i = 0; i < 20; ++i) queue({0.4 + i * advance});
  double newest = 0.4 + 19 * advance;
  EXPECT_NEAR(frame(), 0.401 + 20 * advance, 1e-12) << "the deep queue, extrapolated over";
  // One queued every second frame: drained after 36 frames.
  for (size_t i = 0; i < 2 * 19 + ktv_osc::kClipSyncLookups; ++i) {
    if (i % 2 == 0) queue({newest += advance});
    (void)frame();
  }
  queue({newest += advance});
  EXPECT_NEAR(frame(), newest + 2 * advance, 1e-12) << "the recent frames saw at most two queued";
}

// Asking is no step: every caller within one frame gets the frame's answer, and only the clip's step
// moves the queue on.
TEST_F(clip_sync, every_lookup_between_two_steps_gets_the_same_time) {
  const std::string key = "/ktv/track/1/layer/1/clip/position";
  for (const double p : {0.1, 0.2, 0.3}) osc_->queue_clip_sync_position(key, p, 1, 0.001);
  osc_->advance_clip_sync(key);
  const double first = osc_->get_clip_sync_time(key);
  EXPECT_NEAR(first, 0.2 + 3 * 0.001, 1e-12);
  for (int caller = 0; caller < 3; ++caller) EXPECT_EQ(osc_->get_clip_sync_time(key), first) << "caller " << caller;
  osc_->advance_clip_sync(key);
  EXPECT_NEAR(osc_->get_clip_sync_time(key), 0.3 + 3 * 0.001, 1e-12) << "the next frame's step";
}

}  // namespace
