// Time-stretching measured on the output: a tone goes through a feed's stretcher at several time
// scales; the length of what sounds changes by the tempo while its frequency (counted in zero
// crossings) stays.

#include "audio_fixture.h"

namespace {

using namespace audio_test;
constexpr size_t N = kAudioFramesPerBlock;
constexpr double kRate = 44100;

struct stretch_case {
  float time_scale;  // the producer's factor; the tempo is 2 - factor
};

class audio_stretch_test : public audio_fixture, public ::testing::WithParamInterface<stretch_case> {};

TEST_P(audio_stretch_test, tempo_changes_the_duration_and_keeps_the_pitch) {
  const float f = GetParam().time_scale;
  const double tempo = 2.0 - f;
  // A longer pre-fill than the default covers what the stretcher holds back at the start.
  open_manual(kRate, 2, 0.4);
  recorder rec(manager());
  auto feed = t_audiomanager_clip::create(kRate, 1);
  ASSERT_TRUE(feed->has_time_stretcher());
  tone t(440, 12000, kRate, 1);

  // Two seconds of tone, written at the pace the output consumes it at this tempo, so the FIFO keeps
  // its level.
  constexpr double kSeconds = 2.0;
  const auto per_block = size_t(std::lround(N * tempo));
  const auto blocks = size_t(kSeconds * kRate / double(per_block));
  int32_t lowest_fill = INT32_MAX;
  for (size_t b = 0; b < blocks; ++b) {
    write(feed, t.next(per_block), {0}, 1.0f, f);
    pump(1);
    if (b > 20) lowest_fill = std::min(lowest_fill, feed->fill_level());
  }
  pump(30);  // what is still queued
  EXPECT_GE(lowest_fill, int32_t(2 * N)) << "the output ran dry while the tone was written";

  const std::vector<int16_t> out = rec.channel(0);
  const auto [first, last] = sounding_range(out, 300);
  const double seconds = double(last - first) / kRate;
  const double written = double(blocks * per_block) / kRate;
  const double expected = written / tempo;
  // The stretcher keeps its last few tens of milliseconds (it is never flushed).
  EXPECT_GT(seconds, expected - 0.12) << "tempo " << tempo;
  EXPECT_LT(seconds, expected + 0.02) << "tempo " << tempo;
  const size_t quarter = (last - first) / 4;
  EXPECT_NEAR(zero_crossing_frequency(out, first + quarter, last - quarter, kRate), 440.0, 440.0 * 0.01)
      << "tempo " << tempo;
  EXPECT_NEAR(rms(out, first + quarter, last - quarter), 12000 / std::sqrt(2.0), 12000 * 0.1);
}

INSTANTIATE_TEST_SUITE_P(time_scales, audio_stretch_test,
                         ::testing::Values(stretch_case{1.0f}, stretch_case{0.95f}, stretch_case{0.5f},
                                           stretch_case{1.25f}));

TEST(audio_stretch, only_mono_and_stereo_feeds_get_a_stretcher) {
  for (unsigned channels : {1u, 2u, 3u, 6u, 0u}) {
    const bool expected = channels == 1 || channels == 2;
    EXPECT_EQ(t_audiomanager_clip::create(kRate, channels)->has_time_stretcher(), expected) << channels;
  }
  EXPECT_FALSE(t_audiomanager_clip::create(kRate, 2, t_clip_time_stretch::off)->has_time_stretcher());
}

TEST_F(audio_fixture, a_block_of_another_channel_layout_passes_by_the_stretcher) {
  // A stereo stretcher fed a mono block would read twice the block; the block goes out unstretched.
  open_manual(kRate, 1);
  recorder rec(manager());
  auto feed = t_audiomanager_clip::create(kRate, 2);
  ASSERT_TRUE(feed->has_time_stretcher());
  const std::vector<int16_t> mono(N, 1234);
  for (int b = 0; b < 6; ++b) {
    audiomanager_write_clip_samples(feed.get(), 1.0f, 1, {0}, mono.size() * 2, mono.data(), 1.0f);
    pump(1);
  }
  EXPECT_EQ(rec.channel(0).back(), 1234);
}

}  // namespace
