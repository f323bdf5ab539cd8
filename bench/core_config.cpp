// Hot-path cost of settings: every widget, media and IO object reads settings each frame.

#include "bench_sandbox.h"
#include "core/ktv_configuration.h"

#include <benchmark/benchmark.h>

namespace {

// Times an integer and a string read through a held configuration reference, and a boolean read
// that takes and drops its own reference in each iteration. Each benchmark calls this first, so
// the XDG folders point at the temporary folder before the configuration is acquired; later calls
// reuse that folder.
void sandbox() { bench_sandbox(); }

void cached_int_read(benchmark::State& state) {
  sandbox();
  ktv_singleton_ref<ktv_configuration> config;
  // An untimed first read, so that any one-off cost of the first lookup stays out of the figure.
  config->get_int("/performance/", "framerate", 30);
  for (auto _ : state) benchmark::DoNotOptimize(config->get_int("/performance/", "framerate", 30));
}
BENCHMARK(cached_int_read);

void acquire_read_release(benchmark::State& state) {
  sandbox();
  // Held across the loop, so the reference released in an iteration is never the last one.
  ktv_singleton_ref<ktv_configuration> keep;
  for (auto _ : state) {
    ktv_singleton_ref<ktv_configuration> config;
    benchmark::DoNotOptimize(config->get_bool("/windows/misc/", "kiosk_mode", false));
  }
}
BENCHMARK(acquire_read_release);

void string_read(benchmark::State& state) {
  sandbox();
  ktv_singleton_ref<ktv_configuration> config;
  for (auto _ : state) benchmark::DoNotOptimize(config->get_string("/windows/misc/", "default_clip", "none"));
}
BENCHMARK(string_read);

}  // namespace

BENCHMARK_MAIN();
