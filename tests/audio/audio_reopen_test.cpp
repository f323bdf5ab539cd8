// The output reopened over and over while producers keep writing, flushing and removing their feeds
// and a second thread mixes: nothing may crash, no FIFO may outlive its channel, and every feed is let
// go by the outputs that held it. (Built with -fsanitize=thread this also shows the locking free of
// data races.)

#include "audio_fixture.h"

#include <thread>

namespace {

using namespace audio_test;

enum class outputs { null_only, null_and_devices };

class audio_reopen_test : public audio_fixture, public ::testing::WithParamInterface<outputs> {};

TEST_P(audio_reopen_test, reopening_while_producers_write_neither_crashes_nor_leaks_feeds) {
  const bool devices = GetParam() == outputs::null_and_devices;
  if (devices) use_alsa(alsa_setup::null_devices);
  ktv_audiomanager* m = manager();
  int device_position = -1;
  for (size_t i = 0; i < m->output_devices().size(); ++i) {
    if (m->output_devices()[i].name == "ktvnull") device_position = int(i);
  }
  if (devices) {
    ASSERT_GE(device_position, 0);
  }
  std::atomic<long> mixed{0};
  m->set_output_capture([&mixed](const int16_t* const*, int, unsigned long) { ++mixed; });

  const int32_t alive = t_audiomanager_clip::live_count();
  // Mono and stereo feeds with stretchers, a 6-channel one without.
  std::vector<ktv_audioclip_ref> feeds{t_audiomanager_clip::create(44100, 1), t_audiomanager_clip::create(48000, 2),
                                       t_audiomanager_clip::create(44100, 6)};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (auto& feed : feeds) {
    threads.emplace_back([&stop, feed = feed.get()] {
      const unsigned channels = feed->channel_count();
      tone t(300 + 100 * channels, 8000, 44100, channels);
      const std::vector<int> map{0, 1, 2, 3, 4, 5, 0, 1};
      for (long i = 0; !stop; ++i) {
        const std::vector<int16_t> block = t.next(256);
        audiomanager_write_clip_samples(feed, i % 3 == 0 ? 0.95f : 1.0f, int(channels), map, block.size() * 2,
                                        block.data(), 0.5f);
        ktv_singleton_ref<ktv_audiomanager> manager;
        if (i % 16 == 0) manager->flush_clip(feed);
        if (i % 50 == 0) audiomanager_remove_clip(feed);
      }
    });
  }
  // Mixes whenever the output is a manually paced null output.
  threads.emplace_back([&stop, m] {
    while (!stop) {
      if (m->run_null_output_blocks(1) == 0) std::this_thread::yield();
    }
  });

  for (int i = 0; i < 300; ++i) {
    switch (i % 5) {
      case 0:
        m->open_null_output(44100, 2, 0.1, t_null_output_pacing::manual);
        break;
      case 1:
        m->open_null_output(48000, 6, 0.05, t_null_output_pacing::real_time);
        break;
      case 2:
        m->close();
        break;
      case 3:
        if (devices) {
          m->open_devices(device_position, i % 2 ? device_position : -1, 44100, 0.05);
        } else {
          m->open_null_output(22050, 1, 0.2, t_null_output_pacing::manual);
        }
        break;
      case 4:
        m->open_null_output(96000, 8, 0.02, t_null_output_pacing::manual);
        break;
    }
    m->run_null_output_blocks(2);  // besides the mixing thread's, so every manual output mixes
    try {
      m->set_channel_volume(0, 0.8f);
    } catch (const std::out_of_range&) {
      // closed: no channel
    }
    (void)m->get_channel_levels();
    std::this_thread::yield();
  }
  stop = true;
  for (auto& t : threads) t.join();
  m->close();
  m->set_output_capture({});
  EXPECT_GE(mixed.load(), devices ? 240 : 360);  // at least two blocks per manually paced output
  for (auto& feed : feeds) EXPECT_EQ(feed->reference_count(), 1) << feed->channel_count() << " channels";
  feeds.clear();
  EXPECT_EQ(t_audiomanager_clip::live_count(), alive);
}

INSTANTIATE_TEST_SUITE_P(outputs, audio_reopen_test, ::testing::Values(outputs::null_only, outputs::null_and_devices));

}  // namespace
