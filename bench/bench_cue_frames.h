#pragma once
// The frame time of a frame loop paced at 60 frames per second while a cue plays again and again,
// beside the same run's idle frames: the goal of the device cues is that no frame goes over its
// budget of one period (a cue only queues what may wait on the network).

#include "core/ktv_frame_clock.h"
#include "widgets/ktv_widgetregistry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

constexpr double kCueFramePeriodMs = 1000.0 / 60.0;
constexpr int kCueFramesPerPhase = 600;  // 10 s each
constexpr int kCuePlayEvery = 6;         // ten plays a second

struct t_cue_frame_stats {
  double median = 0, p99 = 0, worst = 0;
  int over_budget = 0;
};

inline t_cue_frame_stats cue_frame_stats_of(std::vector<double> work) {
  std::sort(work.begin(), work.end());
  const auto at = [&](double q) { return work[std::min(work.size() - 1, static_cast<size_t>(q * work.size()))]; };
  const int over =
      static_cast<int>(std::count_if(work.begin(), work.end(), [](double w) { return w > kCueFramePeriodMs; }));
  return {at(0.5), at(0.99), work.back(), over};
}

// Runs the idle phase, then the playing phase (play every kCuePlayEvery frames; `each_frame` after
// every playing frame), each frame updating the widgets as the program's frame does (g_widgetregistry
// must exist). The frame's work time counts, not its sleep.
inline void run_cue_frames(const std::function<void()>& play, t_cue_frame_stats& idle, t_cue_frame_stats& playing,
                           const std::function<void()>& each_frame = {}) {
  const auto begin = std::chrono::steady_clock::now();
  auto next = begin;
  for (int phase = 0; phase < 2; ++phase) {
    std::vector<double> work;
    for (int frame = 0; frame < kCueFramesPerPhase; ++frame) {
      next += std::chrono::microseconds(static_cast<int64_t>(kCueFramePeriodMs * 1000));
      std::this_thread::sleep_until(next);
      const auto start = std::chrono::steady_clock::now();
      frame_clock_set(std::chrono::duration<double, std::milli>(start - begin).count() + 1000.0);
      g_frame_counter.fetch_add(1);
      g_widgetregistry->update_widgets();
      if (phase == 1 && frame % kCuePlayEvery == 0) play();
      work.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (phase == 1 && each_frame) each_frame();
    }
    (phase == 0 ? idle : playing) = cue_frame_stats_of(work);
  }
}

inline void print_cue_frames(const char* what, const t_cue_frame_stats& idle, const t_cue_frame_stats& playing) {
  std::printf("%s played %d times a second, %d frames per phase at %.2f ms budget\n", what, 60 / kCuePlayEvery,
              kCueFramesPerPhase, kCueFramePeriodMs);
  std::printf("                 median      p99    worst  over budget\n");
  std::printf("idle frames    %8.3f %8.3f %8.3f  %d\n", idle.median, idle.p99, idle.worst, idle.over_budget);
  std::printf("playing frames %8.3f %8.3f %8.3f  %d\n", playing.median, playing.p99, playing.worst,
              playing.over_budget);
  std::printf("p99 playing / idle: %.2f\n", idle.p99 > 0 ? playing.p99 / idle.p99 : 0.0);
}
