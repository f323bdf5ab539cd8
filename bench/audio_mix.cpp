// Cost of the audio hot paths: one mixed block of 1024 frames (which must take far less than the
// 23 ms it lasts at 44.1 kHz) with several feeds, and a producer's write through the time stretcher.

#include "core/ktv_globals.h"
#include "audio/ktv_audiomanager.h"
#include "bench_sandbox.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

// Settings in a temporary folder, ALSA without devices: the manager runs the null output.
void sandbox() {
  static const bool done = [] {
    const std::string alsa = bench_sandbox() + "/asound.conf";
    std::ofstream(alsa) << "pcm.ktvmissing { type hw card 7 }\n";
    setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    g_starting_up = false;
    return true;
  }();
  (void)done;
}

std::vector<int16_t> stereo_tone(size_t frames) {
  std::vector<int16_t> block(frames * 2);
  for (size_t k = 0; k < frames; ++k) block[2 * k] = block[2 * k + 1] = int16_t(8000 * std::sin(0.06 * double(k)));
  return block;
}

void mix_block(benchmark::State& state) {
  sandbox();
  ktv_singleton_ref<ktv_audiomanager> manager;
  manager->open_null_output(44100, 2, 0.1, t_null_output_pacing::manual);
  std::vector<ktv_audioclip_ref> feeds;
  for (int i = 0; i < state.range(0); ++i) {
    feeds.push_back(t_audiomanager_clip::create(44100, 2, t_clip_time_stretch::off));
  }
  const std::vector<int16_t> block = stereo_tone(kAudioFramesPerBlock);
  const std::vector<int> map{0, 1};
  for (auto _ : state) {
    for (auto& feed : feeds) {
      audiomanager_write_clip_samples(feed.get(), 1.0f, 2, map, block.size() * 2, block.data(), 0.5f);
    }
    manager->run_null_output_blocks(1);
  }
  state.SetItemsProcessed(state.iterations());  // mixed blocks (each with the feeds' writes)
  manager->close();
}
BENCHMARK(mix_block)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void write_stretched_block(benchmark::State& state) {
  sandbox();
  ktv_singleton_ref<ktv_audiomanager> manager;
  manager->open_null_output(44100, 2, 0.1, t_null_output_pacing::manual);
  auto feed = t_audiomanager_clip::create(44100, 2);
  const std::vector<int16_t> block = stereo_tone(kAudioFramesPerBlock);
  const std::vector<int> map{0, 1};
  for (auto _ : state) {
    audiomanager_write_clip_samples(feed.get(), 0.95f, 2, map, block.size() * 2, block.data(), 1.0f);
    state.PauseTiming();
    manager->run_null_output_blocks(1);  // keeps the FIFO from filling up
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
  manager->close();
}
BENCHMARK(write_stretched_block)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
