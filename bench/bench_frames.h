#pragma once
// Frame timing of the GL benchmarks: the milliseconds of a frame over a number of frames (after one
// frame outside the measurement that builds programs and targets), the best of five runs of two
// sides taking turns, and a 1920 x 1080 checkerboard picture as the mixed output.

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

template <class Frame>
double bench_ms_per_frame(Frame frame, int frames) {
  frame();
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  glFinish();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
}

template <class A, class B>
std::pair<double, double> bench_best_of_five(A a, B b, int frames) {
  double best_a = 1e9, best_b = 1e9;
  for (int run = 0; run < 5; ++run) {
    best_a = std::min(best_a, bench_ms_per_frame(a, frames));
    best_b = std::min(best_b, bench_ms_per_frame(b, frames));
  }
  return {best_a, best_b};
}

// 64-pixel cells of white and blue.
inline GLuint bench_checker_picture(int width, int height) {
  std::vector<uint32_t> texels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      texels[static_cast<size_t>(y) * width + x] = ((x / 64 + y / 64) % 2) ? 0xffffffffu : 0xff2040c0u;
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}
