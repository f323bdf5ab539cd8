// The mixer measured on its output: clip feeds of generated sound go through the null output in
// manual pacing, every mixed block is recorded, and levels, ramps and silences are measured on it.

#include "audio_fixture.h"

namespace {

using namespace audio_test;
constexpr size_t N = kAudioFramesPerBlock;
// 0.1 s latency x 0.5 x 44100 Hz = 2205 samples of pre-fill, written in whole blocks of 2048.
constexpr size_t kPrefill = 4096;

class audio_mix_test : public audio_fixture {};

// The mixer's own arithmetic is measured on feeds without a time stretcher, whose samples reach the
// output unchanged.
ktv_audioclip_ref make_feed(unsigned channels) {
  return t_audiomanager_clip::create(44100, channels, t_clip_time_stretch::off);
}

std::vector<int16_t> dc(int16_t value, size_t frames) { return std::vector<int16_t>(frames, value); }

struct level_case {
  float feed_volume;
  float channel_volume;
};

class audio_level_test : public audio_fixture, public ::testing::WithParamInterface<level_case> {};

TEST_P(audio_level_test, tone_comes_out_at_the_level_of_its_volumes_after_the_prefill) {
  const level_case c = GetParam();
  open_manual();
  recorder rec(manager());
  manager()->set_channel_volume(1, c.channel_volume);
  auto feed = make_feed(1);
  tone t(1000, 16000, 44100, 1);
  for (int b = 0; b < 40; ++b) {
    write(feed, t.next(N), {0, 0}, c.feed_volume);
    pump(1);
  }
  for (int ch = 0; ch < 2; ++ch) {
    const std::vector<int16_t> out = rec.channel(ch);
    ASSERT_EQ(out.size(), 40 * N);
    const double gain = c.feed_volume * (ch == 1 ? c.channel_volume : 1.0f);
    EXPECT_EQ(sounding_range(out, 20).first, kPrefill) << "channel " << ch;
    EXPECT_NEAR(rms(out, kPrefill, out.size()), gain * 16000 / std::sqrt(2.0), gain * 16000 * 0.01) << ch;
    EXPECT_NEAR(peak(out, kPrefill, out.size()), gain * 16000, gain * 16000 * 0.01) << ch;
  }
  EXPECT_EQ(feed->reference_count(), 3);  // the producer's and one per output channel
}

INSTANTIATE_TEST_SUITE_P(volumes, audio_level_test,
                         ::testing::Values(level_case{1.0f, 1.0f}, level_case{0.5f, 1.0f}, level_case{1.0f, 0.25f},
                                           level_case{0.5f, 0.5f}));

struct clamp_case {
  int16_t a, b;
  int16_t expected;
};

class audio_clamp_test : public audio_fixture, public ::testing::WithParamInterface<clamp_case> {};

TEST_P(audio_clamp_test, sums_beyond_16_bits_clip_to_32766_and_minus_32767) {
  const clamp_case c = GetParam();
  open_manual();
  recorder rec(manager());
  auto a = make_feed(1);
  auto b = make_feed(1);
  for (int i = 0; i < 8; ++i) {
    write(a, dc(c.a, N), {0});
    write(b, dc(c.b, N), {0});
    pump(1);
  }
  const std::vector<int16_t> out = rec.channel(0);
  for (size_t i = kPrefill; i < out.size(); ++i) ASSERT_EQ(out[i], c.expected) << i;
}

INSTANTIATE_TEST_SUITE_P(sums, audio_clamp_test,
                         ::testing::Values(clamp_case{20000, 20000, 32766}, clamp_case{-20000, -20000, -32767},
                                           clamp_case{32767, 0, 32767}, clamp_case{-32768, 0, -32768},
                                           clamp_case{20000, 12767, 32767}, clamp_case{-20000, -12768, -32768}));

// A gain change applied to a playing 100 Hz tone at a block border.
enum class transition { feed_volume_to_zero, channel_volume_down, remove, flush };

class audio_ramp_test : public audio_fixture, public ::testing::WithParamInterface<transition> {};

TEST_P(audio_ramp_test, gain_changes_ramp_over_one_block_without_clicks) {
  const transition what = GetParam();
  constexpr double A = 20000;
  open_manual();
  recorder rec(manager());
  auto feed = make_feed(1);
  tone t(100, A, 44100, 1);
  const std::vector<int> map{0};
  for (int b = 0; b < 12; ++b) {
    write(feed, t.next(N), map);
    pump(1);
  }
  const size_t change = rec.channel(0).size();  // first sample mixed after the change
  float volume = 1.0f;
  switch (what) {
    case transition::feed_volume_to_zero:
      volume = 0.0f;
      break;
    case transition::channel_volume_down:
      manager()->set_channel_volume(0, 0.1f);
      break;
    case transition::remove:
      audiomanager_remove_clip(feed.get());
      break;
    case transition::flush:
      manager()->flush_clip(feed.get());
      break;
  }
  for (int b = 0; b < 6; ++b) {
    // A removed feed's producer has stopped.
    if (what != transition::remove) write(feed, t.next(N), map, volume);
    pump(1);
  }
  const std::vector<int16_t> out = rec.channel(0);
  // The tone's own largest step, plus what a ramp over one block adds.
  const int bound = int(A * 2 * std::numbers::pi * 100 / 44100 + A / N) + 2;

  if (what == transition::flush) {
    // A seek is a cut in the sound itself; from there the FIFO restarts empty, without a new
    // pre-fill, and the very next block fades in from silence.
    EXPECT_LE(max_step(out, change, out.size()), bound);
    for (size_t i = 0; i < N; ++i) ASSERT_LE(std::abs(out[change + i]), A * double(i) / N + 1) << i;
    EXPECT_GT(peak(out, change + N / 2, change + N), A * 0.4);
    EXPECT_NEAR(peak(out, change + N, out.size()), A, A * 0.01);
    return;
  }
  EXPECT_LE(max_step(out, kPrefill, out.size()), bound);
  const double end_gain = what == transition::channel_volume_down ? 0.1 : 0.0;
  for (size_t i = 0; i < N; ++i) {
    const double envelope = 1.0 - (1.0 - end_gain) * double(i) / N;
    ASSERT_LE(std::abs(out[change + i]), A * envelope + 1) << i;
  }
  // A ramp, not a cut: the middle of the block still sounds.
  EXPECT_GT(peak(out, change + N / 4, change + N / 2), A * 0.3);
  if (what == transition::channel_volume_down) {
    EXPECT_NEAR(peak(out, change + N, out.size()), 0.1 * A, A * 0.002);
  } else {
    EXPECT_EQ(peak(out, change + N, out.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(transitions, audio_ramp_test,
                         ::testing::Values(transition::feed_volume_to_zero, transition::channel_volume_down,
                                           transition::remove, transition::flush));

TEST_F(audio_mix_test, an_underrunning_feed_adds_silence_never_samples_left_by_another) {
  // Feed a plays on channel 0 throughout; feed b on both channels delivers 9 blocks and 300 samples,
  // then nothing. At gain 1 the mixer adds samples unchanged, so the output is known to the sample.
  open_manual();
  recorder rec(manager());
  auto a = make_feed(1);
  auto b = make_feed(1);
  tone ta(500, 8000, 44100, 1);
  std::vector<int16_t> a_in;
  for (int blk = 0; blk < 20; ++blk) {
    const std::vector<int16_t> block = ta.next(N);
    a_in.insert(a_in.end(), block.begin(), block.end());
    write(a, block, {0});
    if (blk < 9) write(b, dc(5000, N), {0, 0});
    if (blk == 9) write(b, dc(5000, 300), {0, 0});
    pump(1);
  }
  const std::vector<int16_t> out0 = rec.channel(0);
  const std::vector<int16_t> out1 = rec.channel(1);
  const size_t b_end = kPrefill + 9 * N + 300;  // b's last sample
  const size_t underrun_block = kPrefill + 9 * N;
  for (size_t i = 0; i < out0.size(); ++i) {
    const int a_part = i >= kPrefill ? a_in[i - kPrefill] : 0;
    if (i < underrun_block) {
      ASSERT_EQ(out0[i], a_part + (i >= kPrefill ? 5000 : 0)) << i;
    } else if (i >= b_end) {
      ASSERT_EQ(out0[i], a_part) << "sample " << i << " holds more than feed a";
      ASSERT_EQ(out1[i], 0) << "sample " << i << " of the channel without other feeds";
    }
  }
  // Within the underrun block b's last samples fade out.
  EXPECT_GT(out1[underrun_block], 4900);
  EXPECT_LT(out1[b_end - 1], 5000 * (1.0 - 299.0 / N) + 1);
}

TEST_F(audio_mix_test, removed_feed_is_let_go_by_its_fifos_and_freed_with_its_producer) {
  open_manual();
  const int32_t alive = t_audiomanager_clip::live_count();
  auto feed = make_feed(2);
  tone t(440, 10000, 44100, 2);
  write(feed, t.next(N), {0, 1});
  EXPECT_TRUE(manager()->holds_clip(feed.get(), 0));
  EXPECT_EQ(feed->reference_count(), 3);
  audiomanager_remove_clip(feed.get());
  pump(1);
  EXPECT_FALSE(manager()->holds_clip(feed.get(), 0));
  EXPECT_FALSE(manager()->holds_clip(feed.get(), 1));
  EXPECT_EQ(feed->reference_count(), 1);
  EXPECT_EQ(t_audiomanager_clip::live_count(), alive + 1);
  feed.reset();
  EXPECT_EQ(t_audiomanager_clip::live_count(), alive);

  // A feed still queued when the output closes is let go by the closing.
  auto queued = make_feed(1);
  write(queued, t.next(N), {0, 0});
  EXPECT_EQ(queued->reference_count(), 3);
  manager()->close();
  EXPECT_EQ(queued->reference_count(), 1);
}

struct map_case {
  unsigned feed_channels;
  std::vector<int> map;
  std::vector<double> expected_rms;  // per output channel, for media channel j at amplitude 3000 x (j + 1)
};

class audio_map_test : public audio_fixture, public ::testing::WithParamInterface<map_case> {};

TEST_P(audio_map_test, channel_map_routes_media_channels_to_outputs) {
  const map_case c = GetParam();
  open_manual(44100, 3);
  recorder rec(manager());
  auto feed = make_feed(c.feed_channels);
  std::vector<tone> tones;
  for (unsigned j = 0; j < c.feed_channels; ++j) tones.emplace_back(1000, 3000.0 * (j + 1), 44100, 1);
  for (int b = 0; b < 10; ++b) {
    std::vector<int16_t> block(N * c.feed_channels);
    for (unsigned j = 0; j < c.feed_channels; ++j) {
      const std::vector<int16_t> mono = tones[j].next(N);
      for (size_t k = 0; k < N; ++k) block[k * c.feed_channels + j] = mono[k];
    }
    write(feed, block, c.map);
    pump(1);
  }
  for (int out = 0; out < 3; ++out) {
    const std::vector<int16_t> x = rec.channel(out);
    const double expected = c.expected_rms[out];
    EXPECT_NEAR(rms(x, kPrefill, x.size()), expected, expected * 0.01 + 0.5) << "output " << out;
    EXPECT_EQ(manager()->holds_clip(feed.get(), out), expected > 0) << "output " << out;
  }
}

constexpr double kR1 = 3000 / 1.41421356237;  // rms of media channel 0
constexpr double kR2 = 6000 / 1.41421356237;  // rms of media channel 1

INSTANTIATE_TEST_SUITE_P(maps, audio_map_test,
                         ::testing::Values(map_case{1, {0, -1, 0}, {kR1, 0, kR1}},  // -1 sends nothing
                                           map_case{1, {1, 0, 5}, {0, kR1, 0}},  // entries not below the channel count
                                           map_case{2, {1, 0}, {kR2, kR1, 0}},   // stereo crossed
                                           map_case{
                                               2, {0, 1, 1, 0, 1}, {kR1, kR2, kR2}},  // beyond the device's channels
                                           map_case{6, {5, 4, 3}, {6 * kR1, 5 * kR1, 4 * kR1}}));

TEST_F(audio_mix_test, levels_start_full_and_follow_the_mixed_peaks) {
  open_manual();
  EXPECT_EQ(manager()->get_channel_levels(), std::vector<float>({1.0f, 1.0f}));
  pump(1);
  EXPECT_EQ(manager()->get_channel_levels(), std::vector<float>({0.0f, 0.0f}));
  auto feed = make_feed(1);
  tone t(1000, 8000, 44100, 1);
  for (int b = 0; b < 6; ++b) {
    write(feed, t.next(N), {-1, 0});
    pump(1);
  }
  const std::vector<float> levels = manager()->get_channel_levels();
  EXPECT_EQ(levels[0], 0.0f);
  EXPECT_NEAR(levels[1], 2.0 * 16000 / 65535, 0.005);
  EXPECT_THROW(manager()->set_channel_volume(2, 1.0f), std::out_of_range);
  EXPECT_THROW(manager()->set_channel_volume(-1, 1.0f), std::out_of_range);
}

TEST_F(audio_mix_test, output_is_silent_while_the_program_starts) {
  open_manual();
  recorder rec(manager());
  auto feed = make_feed(1);
  g_starting_up = true;
  for (int b = 0; b < 8; ++b) {
    write(feed, dc(1000, N), {0});
    pump(1);
  }
  g_starting_up = false;
  EXPECT_EQ(peak(rec.channel(0), 0, 8 * N), 0);
  pump(5);  // the queue was kept: its pre-fill first, then the sound
  EXPECT_EQ(rec.channel(0).back(), 1000);
}

TEST_F(audio_mix_test, blocks_without_output_or_beyond_limits_are_not_queued) {
  open_manual();
  auto feed = make_feed(2);
  const std::vector<int16_t> big(kAudioClipMaxBlockBytes / 2 + 2, 100);
  audiomanager_write_clip_samples(feed.get(), 1.0f, 2, {0, 1}, big.size() * 2, big.data(), 0.7f);
  EXPECT_FALSE(manager()->holds_clip(feed.get(), 0));
  EXPECT_DOUBLE_EQ(feed->volume(), double(0.7f));  // the volume is taken all the same
  audiomanager_write_clip_samples(feed.get(), 1.0f, 0, {0, 1}, 400, big.data(), 1.0f);
  EXPECT_FALSE(manager()->holds_clip(feed.get(), 0));

  manager()->close();
  audiomanager_write_clip_samples(feed.get(), 1.0f, 2, {0, 1}, 400, big.data(), 0.3f);
  EXPECT_DOUBLE_EQ(feed->volume(), double(0.3f));
  EXPECT_EQ(feed->reference_count(), 1);
  EXPECT_EQ(manager()->get_output_channel_count(), 0);
}

}  // namespace
