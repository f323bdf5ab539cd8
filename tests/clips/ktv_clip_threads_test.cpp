// What the media's producer threads read of a clip while the GUI thread plays it: a decoder thread
// asking for sync times and audio gain, and a frame-cache loader asking for the look-ahead under the
// media's user lock, while layers come and go, the clip steps, seeks and changes speed and mode. Run
// under ThreadSanitizer, any unguarded read of GUI state fails the test.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "clip_test_support.h"
#include "controls/control_test_support.h"
#include "core/ktv_frame_clock.h"
#include "media/ktv_cached_media.h"
#include "widgets/ktv_widget_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class folder_media : public ktv_cached_media {
 public:
  folder_media() { open_media(16, 16, 500, 40, false); }
  t_media_type get_type() const override { return MEDIA_TYPE_PICTUREFOLDER; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}
};

class clip_threads : public ktv::test::clip_control_test {};

TEST_F(clip_threads, producers_read_a_clip_whose_layers_and_play_state_change) {
  folder_media media;
  ktv_track track;
  auto clip = std::make_unique<ktv_clip>();
  clip->set_media(&media, true);
  const std::shared_ptr<ktv_sync_link> link = clip->sync_link();

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<uint64_t> asked{0};
  std::thread decoder([&] {
    while (!stop) {
      double time_ms = 0, seek_ms = 0, frame = 0;
      if (!link->sync_times(time_ms, seek_ms, frame)) break;
      const double gain = link->get_audio_gain(0);
      if (!std::isfinite(time_ms) || frame < 0 || frame > 499 || gain < 0 || gain > 2) ++bad;
      ++asked;
    }
  });
  std::thread loader([&] {
    while (!stop) {
      std::vector<uint32_t> chunks;
      media.ask_users([&](ktv_media_user& user) { user.prefetch_frames(chunks, -1); });
      for (uint32_t c : chunks)
        if (c % 50 != 0 || c > 500) ++bad;
    }
  });

  static const char* const kModes[] = {"loop", "bounce", "jitter", "oneshot", "random", "stop"};
  double now = 1000;
  std::vector<ktv_wptr<ktv_layer>> shown;
  for (int i = 0; i < 3000 || asked < 1000; ++i) {
    now += 16.7;
    frame_clock_set(now);
    if (i % 7 == 0 && shown.size() < 3) {
      const ktv_wptr<ktv_layer> layer =
          track.create_layer(ktv_wptr<ktv_clip>(clip.get()), static_cast<int>(shown.size()));
      if (layer) {
        layer->opacity_slider.setValue(static_cast<float>(i % 10) / 10);
        shown.push_back(layer);
      }
    } else if (i % 11 == 0 && !shown.empty()) {
      set_widget_shift_source([] { return true; });  // the clip outlives its last layer
      shown.back()->set_clip({});
      set_widget_shift_source([] { return false; });
      shown.pop_back();
    }
    if (i % 13 == 0) clip->set_playmode_name(kModes[(i / 13) % 6]);
    if (i % 17 == 0) clip->set_speed(static_cast<float>((i % 5) - 2));
    if (i % 19 == 0) clip->set_position(static_cast<double>(i % 100) / 100);
    if (i % 23 == 0) {
      clip->set_keyin(0.1f);
      clip->set_keyout(0.9f);
    }
    clip->update_position();
    clip->refresh_audio_gain();
    if (i > 100000) break;
  }
  set_widget_shift_source([] { return true; });
  for (const ktv_wptr<ktv_layer>& layer : shown) layer->set_clip({});
  clip->set_media(nullptr);  // the loader's last question has been answered when this returns
  clip.reset();              // the decoder's link ends with the clip
  decoder.join();
  stop = true;
  loader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_FALSE(link->alive());
}

}  // namespace
