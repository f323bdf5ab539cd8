// ktv_bench_timeline_timing: how well a looping Timeline keeps time over many cycles, against the
// frame period measured in the same run.
//
// A frame loop at 60 frames a second (real time, steady clock) sets the frame clock, offset past 32
// bits, and runs the widget registry's update pass, in which a looping 237 ms timeline writes a
// rising line into a receiver widget. Per frame the timeline's play position is compared with the
// ideal position of a clock that started with the run (the position error, in ms); per cycle the
// frame on which the receiver value falls back is compared with the ideal cycle end (the wrap
// latency, which cannot be below 0 nor, for a timeline that keeps time, above one frame period).
//
//   ktv_bench_timeline_timing [seconds]   (default 10)

#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "playlist/items/ktv_playlistitem_timeline.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct plain_widget : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
};

struct figures {
  double mean = 0, sd = 0, max = 0;
};

figures figures_of(const std::vector<double>& v) {
  figures f;
  if (v.empty()) return f;
  for (double x : v) f.mean += x;
  f.mean /= static_cast<double>(v.size());
  for (double x : v) {
    f.sd += (x - f.mean) * (x - f.mean);
    f.max = std::max(f.max, x);
  }
  f.sd = std::sqrt(f.sd / static_cast<double>(v.size()));
  return f;
}

void run(double seconds) {
  constexpr int32_t kDurationMs = 237;                 // not a whole number of frames
  constexpr double kOffsetMs = 4294967296.0 + 1000.0;  // past 32 bits of frame clock
  const auto frame_period = std::chrono::nanoseconds(16666667);

  plain_widget receiver;
  g_widgetregistry->set_widget_name(ktv_wptr<ktv_widget>(&receiver), "/ktv/benchreceiver");
  ktv_playlistcontainer grid;
  auto* timeline = dynamic_cast<ktv_playlistitem_timeline*>(grid.create_item({0, 0}, PLAYLISTITEM_TIMELINE).raw());
  timeline->timeline_duration = kDurationMs;
  timeline->timeline_loop = true;
  timeline->timeline_receivers = {ktv_playlistitem_timeline::make_receiver("/ktv/benchreceiver")};
  timeline->timeline_receivers[0].curve->set_curve({{0, 0}, {1, 1}}, SPLINE_LOOP_KEEP);
  timeline->timeline_receivers[0].curve->set_curvetype(SPLINE_LINEAR);

  const auto begin = std::chrono::steady_clock::now();
  const auto real_ms = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  };
  frame_clock_set(kOffsetMs);
  timeline->action();
  const int64_t start_ms = frame_clock_millis();

  std::vector<double> periods, position_errors, wrap_latencies;
  double last_frame = -1;
  float last_value = -1;
  auto next = begin;
  while (real_ms() < seconds * 1000.0) {
    next += frame_period;
    std::this_thread::sleep_until(next);
    const double now = real_ms();
    frame_clock_set(kOffsetMs + now);
    g_widgetregistry->update_widgets();
    if (last_frame >= 0) periods.push_back(now - last_frame);
    last_frame = now;
    const double elapsed = static_cast<double>(frame_clock_millis() - start_ms);
    const double ideal = std::fmod(elapsed, kDurationMs) / kDurationMs;
    double diff = std::fabs(timeline->selected_curve()->play_position - ideal);
    diff = std::min(diff, 1.0 - diff);  // across the wrap
    position_errors.push_back(diff * kDurationMs);
    const float value = receiver.getValue();
    if (last_value >= 0 && value < last_value) {
      // The first frame of a new cycle: how long after the ideal cycle end it came.
      wrap_latencies.push_back(elapsed - std::floor(elapsed / kDurationMs) * kDurationMs);
    }
    last_value = value;
  }
  const figures period = figures_of(periods), position = figures_of(position_errors), wrap = figures_of(wrap_latencies);
  std::printf("frames %zu, cycles %zu of %d ms, %.1f s\n", periods.size() + 1, wrap_latencies.size(), kDurationMs,
              seconds);
  std::printf("frame period      mean %7.3f ms  sd %6.3f ms  max %7.3f ms\n", period.mean, period.sd, period.max);
  std::printf("position error    mean %7.3f ms  sd %6.3f ms  max %7.3f ms  (max / frame period %.3f)\n", position.mean,
              position.sd, position.max, period.mean > 0 ? position.max / period.mean : 0);
  std::printf("wrap latency      mean %7.3f ms  sd %6.3f ms  max %7.3f ms  (max / frame period %.3f)\n", wrap.mean,
              wrap.sd, wrap.max, period.mean > 0 ? wrap.max / period.mean : 0);
  const double expected_cycles = seconds * 1000.0 / kDurationMs;
  std::printf("cycles seen / cycles in the run time: %.3f\n",
              expected_cycles > 0 ? static_cast<double>(wrap_latencies.size()) / std::floor(expected_cycles) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  wxInitializer wx;
  ktv_singleton_ref<ktv_configuration> config;  // held for the run, as the program holds it
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
  g_widgetregistry = new ktv_widgetregistry;
  run(seconds);
  g_widgetregistry->delete_pending();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return 0;
}
