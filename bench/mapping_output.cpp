// ktv_bench_mapping_output: time of one output frame of the projection mapping at 1920 x 1080 with 1,
// 8 and 32 warp elements (grids of 1 x 1, 4 x 2 and 8 x 4 elements tiling the output, each with one
// corner moved and 16 mesh steps, each showing the mixed output),
// beside the same frame unmapped (the picture copied over the output), in the same run. Each side
// runs five times, taking turns; the best run counts. It prints both frame times, the ratio mapped
// / unmapped and the ratio to the single element (goals: 1 element within 4 x unmapped, 32 within
// 1.5 x of 1), and the heap allocations per mapped frame at the steady size (goal 0). Then the
// 32-element grid with soft edges and black levels beside the plain one (goal within 2 x), and the
// release of a brush stroke on a 3840 x 2160 mask (its undo state) beside a bare lzf_compress of the
// same raster (goal within 1.5 x). Needs an X display with GLX (make bench starts Xvfb); without
// one it says so and ends.

// The replaced operators below pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "bench_frames.h"
#include "bench_gl.h"
#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_bitmask.h"
#include "output/ktv_output_render.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <lzf.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<long> g_allocations{0};

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 60;

// The state the output render hands over: the picture on unit 0, a unit-square projection.
template <class Frame>
void output_frame(GLuint input, Frame frame) {
  ktv_gl_2d_scope scope;
  gl_matrix_mode_projection();
  gl_ortho(0, 1, 0, 1, -1, 1);
  gl_matrix_mode_modelview();
  gl_set_viewport_i(0, 0, kWidth, kHeight);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, input);
  frame();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  FramebufferObject::reset_bind_stack();
}

template <class Frame>
double ms_per_frame(Frame frame, int frames = kFrames) {
  return bench_ms_per_frame(frame, frames);
}

template <class A, class B>
std::pair<double, double> best_of_five(A a, B b, int frames = kFrames) {
  return bench_best_of_five(a, b, frames);
}

// A 32-element grid (8 x 4) with one corner of each moved.
void tilt_grid(ktv_keystone2& surface, bool corrections) {
  surface.build_grid(8, 4, corrections, corrections);
  for (const auto& e : surface.elements) {
    if (e->type != KEYSTONE2_ELEMENT) continue;
    e->pivots.front()->set_xy(e->pivots.front()->x - 0.01f, e->pivots.front()->y + 0.01f);
    e->mark_geometry_changed();
  }
}

void corrections_against_plain(GLuint input, GLuint target) {
  auto plain = std::make_unique<ktv_keystone2>();
  tilt_grid(*plain, false);
  const auto plain_frame = [&] { output_frame(input, [&] { plain->render_output(target); }); };
  const auto [plain_ms, unused] = best_of_five(plain_frame, [] {});
  plain.reset();  // one surface at a time owns the elements
  auto corrected = std::make_unique<ktv_keystone2>();
  tilt_grid(*corrected, true);
  const auto corrected_frame = [&] { output_frame(input, [&] { corrected->render_output(target); }); };
  const auto [corrected_ms, unused2] = best_of_five(corrected_frame, [] {});
  std::printf(
      "\n32 elements with %zu soft edges and black levels: %.2f ms/frame, plain %.2f ms/frame, ratio %.2f "
      "(goal within 2 x)\n",
      corrected->elements.size() - 32, corrected_ms, plain_ms, plain_ms > 0 ? corrected_ms / plain_ms : 0.0);
}

void stroke_release_against_lzf() {
  constexpr int kMaskWidth = 3840, kMaskHeight = 2160, kReleases = 10;
  ktv_bitmask painter;
  if (!painter.resize(kMaskWidth, kMaskHeight)) {
    std::puts("stroke release: a 3840 x 2160 mask is beyond this GL's texture limit, nothing measured");
    return;
  }
  painter.get_mask_texture();
  painter.pen_size = 120;
  for (int i = 0; i < 40; ++i) painter.paint_dab(0.1 + 0.02 * i, 0.3 + 0.01 * i);
  std::vector<uint8_t> room(painter.raster.size());
  double u = 0.1;
  const auto release = [&] {
    u = u > 0.9 ? 0.1 : u + 0.01;
    painter.release(u, 0.5, u, 0.5, 1000);
  };
  const auto bare = [&] {
    volatile unsigned packed = lzf_compress(painter.raster.data(), static_cast<unsigned>(painter.raster.size()),
                                            room.data(), static_cast<unsigned>(room.size() - 1));
    (void)packed;
  };
  const auto [release_ms, lzf_ms] = best_of_five(release, bare, kReleases);
  std::printf("stroke release on a %d x %d mask: %.2f ms, bare lzf_compress %.2f ms, ratio %.2f (goal within 1.5 x)\n",
              kMaskWidth, kMaskHeight, release_ms, lzf_ms, lzf_ms > 0 ? release_ms / lzf_ms : 0.0);
}

}  // namespace

// Counts every allocation of the program; the frames measured must make none.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  bench_sandbox();
  work_beside_the_programs();
  wxApp::SetInstance(new wxApp);
  if (!std::getenv("DISPLAY") || !wxEntryStart(argc, argv) || !bench_make_gl_context()) {
    std::puts("ktv_bench_mapping_output: no X display with GLX, nothing measured");
    return 0;
  }
  // Held for the whole run, as the program holds it: the store is not read again per frame.
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/windows/out/", "sizeX", kWidth);
  config->set_int("/windows/out/", "sizeY", kHeight);
  g_widgetregistry = new ktv_widgetregistry;
  set_widget_control_source([] { return false; });
  const GLuint input = bench_checker_picture(kWidth, kHeight);
  GLuint target = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  {
    auto surface = std::make_unique<ktv_keystone2>();
    const auto unmapped = [&] { output_frame(input, [&] { keystone_render_output(target); }); };
    const auto mapped = [&] { output_frame(input, [&] { surface->render_output(target); }); };

    std::printf("output %d x %d, best of 5 x %d frames\n", kWidth, kHeight, kFrames);
    std::printf(
        "elements  mapped ms/frame  unmapped ms/frame  mapped / unmapped  mapped / 1 element  allocations/frame\n");
    double single = 0;
    for (const int count : {1, 8, 32}) {
      // The elements tile the output, as a grid of projectors does; each has one corner moved.
      const int columns = count == 32 ? 8 : count == 8 ? 4 : 1;
      surface->build_grid(columns, count / columns, false, false);
      for (const auto& e : surface->elements) {
        e->pivots.front()->set_xy(e->pivots.front()->x - 0.01f, e->pivots.front()->y + 0.01f);
        e->mark_geometry_changed();
      }
      double best_mapped = 1e9, best_unmapped = 1e9;
      long allocations = 0;
      for (int run = 0; run < 5; ++run) {
        best_mapped = std::min(best_mapped, ms_per_frame(mapped));
        best_unmapped = std::min(best_unmapped, ms_per_frame(unmapped));
      }
      mapped();
      const long before = g_allocations.load();
      for (int i = 0; i < kFrames; ++i) mapped();
      allocations = (g_allocations.load() - before) / kFrames;
      if (count == 1) single = best_mapped;
      std::printf("%8d  %15.2f  %17.2f  %17.2f  %18.2f  %17ld\n", count, best_mapped, best_unmapped,
                  best_unmapped > 0 ? best_mapped / best_unmapped : 0.0, single > 0 ? best_mapped / single : 0.0,
                  allocations);
    }
  }
  corrections_against_plain(input, target);
  stroke_release_against_lzf();
  glDeleteTextures(1, &target);
  GLuint in = input;
  glDeleteTextures(1, &in);
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return 0;
}
