#pragma once
// Two sides of a comparison timed in turns, five times each; the best run of each counts. One line:
// what, both times and the ratio ours / bare.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

inline double bench_seconds_of(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void bench_compare(const char* what, const std::function<void()>& ours, const std::function<void()>& bare) {
  double best_ours = 1e9, best_bare = 1e9;
  for (int round = 0; round < 5; ++round) {
    best_ours = std::min(best_ours, bench_seconds_of(ours));
    best_bare = std::min(best_bare, bench_seconds_of(bare));
  }
  std::printf("%-34s %9.3f ms  bare %9.3f ms  ratio %.2f\n", what, best_ours * 1e3, best_bare * 1e3,
              best_bare > 0 ? best_ours / best_bare : 0.0);
}
