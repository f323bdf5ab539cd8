// A clip's clock as the media's decoder threads reach it: through the sync link, also while the
// clip goes.

#include "clips/ktv_clip.h"
#include "controls/control_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class clip_clock : public ktv::test::control_test {};

TEST_F(clip_clock, a_clip_that_goes_is_never_asked_half_destroyed) {
  for (int round = 0; round < 20; ++round) {
    auto* clip = new ktv_clip;
    const std::shared_ptr<ktv_sync_link> link = clip->sync_link();
    std::atomic<bool> asked{false};
    std::thread producer([&] {
      double time_ms = -5, seek_ms = 0, frame = 0;
      while (link->sync_times(time_ms, seek_ms, frame)) {
        EXPECT_EQ(time_ms, 0);
        EXPECT_EQ(seek_ms, -1);
        const double gain = link->get_audio_gain(0);  // 0 once the clip has gone meanwhile
        EXPECT_TRUE(gain == 1.0 || gain == 0.0) << gain;
        asked = true;
      }
    });
    while (!asked) std::this_thread::yield();
    delete clip;  // while the producer keeps asking
    producer.join();
    EXPECT_FALSE(link->alive());
    double t = 7, s = 7, f = 7;
    EXPECT_FALSE(link->sync_times(t, s, f));
    EXPECT_EQ(t, 7);
    EXPECT_EQ(link->get_audio_gain(0), 0.0);
  }
}

}  // namespace
