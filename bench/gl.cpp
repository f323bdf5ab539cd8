// Hot paths of the GL services: drawing labels (built on the CPU, from a vertex array, and a label
// that changes every frame) and looking up a cached GLSL program. Needs an X display with GLX (make
// bench starts Xvfb); without one it says so and ends.

#include "bench_gl.h"
#include "bench_sandbox.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_glfont.h"
#include "gl/ktv_glslproxy.h"
#include "gl/ktv_glstate.h"
#include "core/ktv_globals.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSize = 512;

// Draws into an off-screen target in the UI projection, as the widgets do.
struct ui_pass {
  ui_pass() {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    fbo.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture);
    fbo.bind();
    g_canvas_width = kSize;
    g_canvas_height = kSize;
    gl_set_viewport_i(0, 0, kSize, kSize);
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 17, 0, 17, -1, 1);
    gl_matrix_mode_modelview();
    gl_load_identity();
    gl_translate(1, 1, 0);
    gl_enable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  ~ui_pass() {
    glFinish();
    fbo.unbind();
    glDeleteTextures(1, &texture);
  }
  FramebufferObject fbo;
  GLuint texture = 0;
};

ktv_glfont& font() {
  static ktv_glfont f;
  return f;
}

void label_built_on_cpu(benchmark::State& state) {
  ui_pass pass;
  int i = 0;
  // Fewer than 100 draws per text: every draw builds its quads.
  for (auto _ : state) font().draw_text_utf8(18, 0, 0, "Layer " + std::to_string(i++ % 5000 + 100000));
  glFinish();
}
BENCHMARK(label_built_on_cpu);

void label_from_vertex_array(benchmark::State& state) {
  ui_pass pass;
  for (int i = 0; i < ktv_glfont::kDrawsBeforeVertexArray; ++i) font().draw_text_utf8(18, 0, 0, "Preload bank 1");
  for (auto _ : state) font().draw_text_utf8(18, 0, 0, "Preload bank 1");
  glFinish();
}
BENCHMARK(label_from_vertex_array);

void label_changing_every_frame(benchmark::State& state) {
  ui_pass pass;
  int64_t frame = 0;
  for (auto _ : state) font().draw_text_utf8(18, 0, 0, "00:00:" + std::to_string(frame++));
  glFinish();
  state.counters["cached_texts"] = static_cast<double>(font().cached_texts(18));
}
BENCHMARK(label_changing_every_frame);

t_shader_sources bench_sources() {
  t_shader_sources sources;
  sources.sources[0] = "#version 120\nvoid main() { gl_Position = ftransform(); }\n";
  sources.sources[1] = "#version 120\nuniform float level;\nvoid main() { gl_FragColor = vec4(level); }\n";
  return sources;
}

void program_lookup(benchmark::State& state) {
  const t_shader_sources sources = bench_sources();
  ktv_glslproxy first;
  first.compileProgram("bench", sources);
  ktv_glslproxy proxy;
  for (auto _ : state) benchmark::DoNotOptimize(proxy.compileProgram("bench", sources));
}
BENCHMARK(program_lookup);

void uniform_lookup(benchmark::State& state) {
  const t_shader_sources sources = bench_sources();
  ktv_glslproxy proxy;
  proxy.compileProgram("bench", sources);
  for (auto _ : state) benchmark::DoNotOptimize(proxy.get_uniform_location("level"));
}
BENCHMARK(uniform_lookup);

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  wxApp::SetInstance(new wxApp);
  if (!std::getenv("DISPLAY") || !wxEntryStart(argc, argv) || !bench_make_gl_context()) {
    std::puts("ktv_bench_gl: no X display with GLX, nothing measured");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
