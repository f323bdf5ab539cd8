// The audio analyser's work for one 1024-sample block (on the mixing thread the transform, fold,
// smoothing and the tempo detector's input; on the GUI thread eight slider values), beside one FFTW single-precision
// 1024-point transform in the same run. The goal: a block takes under 1 % of the 21.3 ms it lasts at 48 kHz. The
// summary line gives the times, the block's share of its period and the ratios to FFTW.

#include "audio/ktv_audio_analysis.h"
#include "audio/ktv_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<int16_t> tone_block() {
  std::vector<int16_t> block(kAnalyzerBlockSize);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(12000 * std::sin(0.13 * double(i)));
  return block;
}

// A block as the mixing thread analyses it, and the values the GUI thread then gives 8 sliders.
void analyze_block_8_sliders(benchmark::State& state) {
  ktv_audio_analysis analysis;
  analysis.ensure_detector(48000);
  const std::vector<int16_t> block = tone_block();
  std::array<float, kAnalyzerBandCount> bands{};
  float values[8];
  for (auto _ : state) {
    analysis.analyze_block(block.data());
    analysis.take_bands(bands);
    for (int i = 0; i < 8; ++i) values[i] = 0.5f * analyzer_window_energy(bands, 0.1f * float(i), 0.05f) / 600;
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(analyze_block_8_sliders)->Unit(benchmark::kMicrosecond);

void fftw_1024(benchmark::State& state) {
  float* in = fftwf_alloc_real(kAnalyzerBlockSize);
  fftwf_complex* out = fftwf_alloc_complex(kAnalyzerBlockSize / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kAnalyzerBlockSize, in, out, FFTW_MEASURE);
  const std::vector<int16_t> block = tone_block();
  for (auto _ : state) {
    for (unsigned i = 0; i < kAnalyzerBlockSize; ++i) in[i] = block[i];
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(fftw_1024)->Unit(benchmark::kMicrosecond);

void own_fft_1024(benchmark::State& state) {
  std::vector<float> in(kAnalyzerBlockSize), re(kAnalyzerBlockSize), im(kAnalyzerBlockSize);
  const std::vector<int16_t> block = tone_block();
  for (auto _ : state) {
    for (unsigned i = 0; i < kAnalyzerBlockSize; ++i) in[i] = block[i];
    fft_float(kAnalyzerBlockSize, 1, in.data(), nullptr, re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
  }
}
BENCHMARK(own_fft_1024)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e-6;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;  // per iteration, the unit being microseconds
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto block = reporter.seconds.find("analyze_block_8_sliders");
  const auto fftw = reporter.seconds.find("fftw_1024");
  const auto own = reporter.seconds.find("own_fft_1024");
  if (block != reporter.seconds.end() && fftw != reporter.seconds.end() && own != reporter.seconds.end() &&
      fftw->second > 0) {
    const double period = kAnalyzerBlockSize / 48000.0;
    std::printf(
        "analyser block %.2f us (%.3f %% of its %.1f ms at 48 kHz, goal under 1 %%); its FFT %.2f us, "
        "FFTW 1024 %.2f us: block/FFTW %.1f, FFT/FFTW %.1f\n",
        block->second * 1e6, 100 * block->second / period, period * 1e3, own->second * 1e6, fftw->second * 1e6,
        block->second / fftw->second, own->second / fftw->second);
  }
  benchmark::Shutdown();
  return 0;
}
