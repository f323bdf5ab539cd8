// ktv_bench_mapping_output_3D: time of one output frame of the projection mapping at 1920 x 1080
// with 1 and 4 3D mapping elements on a generated model of 10,000 triangles (each element renders
// its passes and is drawn through its warp mesh), beside as many plain warp elements in the same
// run (goal: 1 element within 3 x of one plain element). Then one 3D element in "3D Facets" with
// its inspector drawn every frame beside the same frame with the inspector closed (goal within
// 1.1 x). Each side runs five times, taking turns; the best run counts. Needs an X display with
// GLX (make bench starts Xvfb); without one it says so and ends.

#include <imgui.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "bench_gl.h"
#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2element_3D.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 30;

// A closed tube of 50 rings x 100 segments: 10,000 triangles with texture coordinates.
std::string write_model() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "ktv_bench_model_10k.obj";
  std::ofstream out(path);
  constexpr int kRings = 51, kSegments = 100;
  for (int r = 0; r < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      const double a = 2 * M_PI * s / kSegments;
      out << "v " << std::cos(a) << " " << r * 2.0 / (kRings - 1) << " " << std::sin(a) << "\n";
      out << "vt " << static_cast<double>(s) / kSegments << " " << static_cast<double>(r) / (kRings - 1) << "\n";
    }
  for (int r = 0; r + 1 < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      const int a = r * kSegments + s + 1, b = r * kSegments + (s + 1) % kSegments + 1;
      const int c = a + kSegments, d = b + kSegments;
      out << "f " << a << "/" << a << " " << b << "/" << b << " " << d << "/" << d << "\n";
      out << "f " << a << "/" << a << " " << d << "/" << d << " " << c << "/" << c << "\n";
    }
  return path.string();
}

// The surface's output frame as the program runs it with the Keystone tab hidden (the 3D elements
// render their passes inside it).
void mapping_frame(ktv_keystone2& surface, GLuint input, GLuint target) {
  g_keystone2_mixed_input = input;
  {
    ktv_gl_2d_scope scope;
    gl_matrix_mode_projection();
    gl_ortho(0, 1, 0, 1, -1, 1);
    gl_matrix_mode_modelview();
    gl_set_viewport_i(0, 0, kWidth, kHeight);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, input);
    surface.render_output(target);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
  FramebufferObject::reset_bind_stack();
  g_keystone2_mixed_input = 0;
}

// count 3D elements tiling the output (1 or a 2 x 2 grid).
void fill_3d(ktv_keystone2& surface, int count, const std::string& model) {
  surface.elements.clear();
  const int columns = count == 1 ? 1 : 2, rows = count == 1 ? 1 : 2;
  const int w = kWidth / columns, h = kHeight / rows;
  for (int i = 0; i < count; ++i) {
    auto* e = keystone2_make_element<ktv_keystone2element_3D>();
    e->set_up({(i % columns) * w, (i / columns) * h, w, h}, {0, 0, w, h}, model);
    e->view_mode = KEYSTONE3D_VIEW_SETUP;
    surface.elements.push_back(ktv_wptr<ktv_keystone2element>(e));
  }
}

void inspector_frame(ktv_keystone2element_3D& e) {
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 500));
  ImGui::Begin("3D Facets", nullptr, ImGuiWindowFlags_NoDecoration);
  e.imgui_inspector();
  ImGui::End();
  ImGui::EndFrame();
}

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  work_beside_the_programs();
  wxApp::SetInstance(new wxApp);
  if (!std::getenv("DISPLAY") || !wxEntryStart(argc, argv) || !bench_make_gl_context()) {
    std::puts("ktv_bench_mapping_output_3D: no X display with GLX, nothing measured");
    return 0;
  }
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/windows/out/", "sizeX", kWidth);
  config->set_int("/windows/out/", "sizeY", kHeight);
  g_widgetregistry = new ktv_widgetregistry;
  set_widget_control_source([] { return false; });
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(kWidth, kHeight);
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int fw = 0, fh = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &fw, &fh);
  const std::string model = write_model();
  const GLuint input = bench_checker_picture(kWidth, kHeight);
  GLuint target = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  std::printf("output %d x %d, model of 10,000 triangles, best of 5 x %d frames (indicative on a shared machine)\n",
              kWidth, kHeight, kFrames);
  std::printf("elements  3D ms/frame  plain ms/frame  3D / plain\n");
  for (const int count : {1, 4}) {
    auto plain = std::make_unique<ktv_keystone2>();
    plain->build_grid(count == 1 ? 1 : 2, count == 1 ? 1 : 2, false, false);
    const auto [plain_ms, unused] = bench_best_of_five([&] { mapping_frame(*plain, input, target); }, [] {}, kFrames);
    plain.reset();  // one surface at a time owns the elements
    auto scene = std::make_unique<ktv_keystone2>();
    fill_3d(*scene, count, model);
    const auto [scene_ms, unused2] = bench_best_of_five([&] { mapping_frame(*scene, input, target); }, [] {}, kFrames);
    std::printf("%8d  %11.2f  %14.2f  %10.2f%s\n", count, scene_ms, plain_ms, plain_ms > 0 ? scene_ms / plain_ms : 0.0,
                count == 1 ? "  (goal within 3 x)" : "");
  }
  {
    auto scene = std::make_unique<ktv_keystone2>();
    fill_3d(*scene, 1, model);
    auto& e = static_cast<ktv_keystone2element_3D&>(*scene->elements.front());
    e.view_mode = KEYSTONE3D_VIEW_FACETS;
    e.screen_rect = t_bbox(100, 100, 900, 550);
    for (int f = 0; f < 5000; ++f) e.facet_assignments[f % 3 + 1].insert(f);
    e.mark_facets_changed();
    const auto closed = [&] { mapping_frame(*scene, input, target); };
    const auto open = [&] {
      inspector_frame(e);
      mapping_frame(*scene, input, target);
    };
    const auto [open_ms, closed_ms] = bench_best_of_five(open, closed, kFrames);
    std::printf(
        "\n\"3D Facets\" inspector open: %.2f ms/frame, closed %.2f ms/frame, ratio %.2f (goal within 1.1 x); "
        "lookup uploads %u\n",
        open_ms, closed_ms, closed_ms > 0 ? open_ms / closed_ms : 0.0, e.lookup_uploads);
  }
  ImGui::DestroyContext();
  glDeleteTextures(1, &target);
  GLuint in = input;
  glDeleteTextures(1, &in);
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  std::filesystem::remove(model);
  return 0;
}
