// ktv_bench_readback: reads 1920 x 1080 BGRA frames back from an off-screen framebuffer, each frame
// first cleared to another colour, through the double-buffered pixel-pack reader (ktv_pbo_readback)
// and, in the same run, through a plain glReadPixels into client memory. Both copy the pixels into
// the same destination. Each side runs five times, taking turns; the best run counts. The last line
// holds the ratio reader / plain in frames per second. Needs an X display with GLX (make bench
// starts Xvfb); without one it says so and ends.

#include "bench_gl.h"
#include "bench_sandbox.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_glstate.h"
#include "gl/ktv_pbo_readback.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 60;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

void draw_frame(int i) {
  glClearColor(static_cast<float>(i % 7) / 7.0f, 0.5f, static_cast<float>(i % 3) / 3.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

template <class Read>
double frames_per_second(Read read, std::vector<uint8_t>& destination) {
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    draw_frame(i);
    read(destination);
  }
  glFinish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0 ? kFrames / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  wxApp::SetInstance(new wxApp);
  if (!std::getenv("DISPLAY") || !wxEntryStart(argc, argv) || !bench_make_gl_context()) {
    std::puts("ktv_bench_readback: no X display with GLX, nothing measured");
    return 0;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  {
    FramebufferObject fbo;
    fbo.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture);
    fbo.bind();
    gl_set_viewport_i(0, 0, kWidth, kHeight);

    ktv_pbo_readback reader;
    reader.resize(kWidth, kHeight, GL_BGRA);
    std::vector<uint8_t> destination(kBytes);
    auto through_reader = [&reader](std::vector<uint8_t>& out) {
      if (const uint8_t* p = reader.read_origin()) std::memcpy(out.data(), p, kBytes);
      reader.unmap();
    };
    auto plain = [](std::vector<uint8_t>& out) {
      glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    };

    double best_reader = 0, best_plain = 0;
    for (int run = 0; run < 5; ++run) {
      best_reader = std::max(best_reader, frames_per_second(through_reader, destination));
      best_plain = std::max(best_plain, frames_per_second(plain, destination));
    }
    fbo.unbind();
    std::printf("1920 x 1080 BGRA read-back, best of 5 x %d frames\n", kFrames);
    std::printf("plain glReadPixels:       %8.1f frames/s\n", best_plain);
    std::printf("double pixel-pack reader: %8.1f frames/s\n", best_reader);
    std::printf("ratio reader / plain: %.2f\n", best_plain > 0 ? best_reader / best_plain : 0.0);
  }
  glDeleteTextures(1, &texture);
  return 0;
}
