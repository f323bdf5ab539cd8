// ktv_bench_pixel_grabber: what a pixel grabber costs the GUI thread per frame. A 1920 x 1080 picture
// stands for the mapped output, cleared to another colour every frame; it is grabbed at 16 x 16, at
// 960 x 540 and at 1920 x 1080 through the grabber's double-buffered read-back (the last needs no
// shrinking: the grabber reads the picture itself) and, in the same run, through a drawing of the
// grab followed by a synchronous glReadPixels of it. Each side runs five times, taking turns; the
// best run counts (goal: the grabber takes no more time than the synchronous read). Then the flash-to-packet delay of
// an Art-Net grabber with damping at its shortest: frames from the frame whose output turns white to the first frame
// whose queued block is white (goal: 2). Needs an X display with GLX (make bench starts Xvfb).

#include "bench_gl.h"
#include "bench_sandbox.h"
#include "core/ktv_frame_clock.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_framebuffer_grabber.h"
#include "gl/ktv_glstate.h"
#include "io/ktv_iobase.h"
#include "mapping/ktv_keystone2grabber_artnet.h"
#include "media/ktv_globalmediacache.h"
#include "output/ktv_render.h"
#include "protocols/ktv_iodmx.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 60;

// The mapped output: one texture attached to a framebuffer, cleared to a colour each frame.
struct output_picture {
  GLuint texture = 0;
  FramebufferObject fbo;
  output_picture() {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    fbo.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture);
  }
  void fill(float r, float g, float b) {
    fbo.bind();
    gl_set_viewport_i(0, 0, kWidth, kHeight);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    fbo.unbind();
  }
};

// The render the grabbers ask for the mapped output.
class bench_render : public ktv_render {
 public:
  explicit bench_render(GLuint texture) : texture_(texture) {}
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int) override { return {}; }
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int) override { return {}; }
  void bind_output_texture(bool) override { glBindTexture(GL_TEXTURE_2D, texture_); }
  GLuint get_output_texture(bool) override { return texture_; }

 private:
  GLuint texture_;
};

// Textures of the grab size lent for the grabs, as the media cache's pool lends them.
std::map<std::pair<int, int>, GLuint> g_lent;
GLuint lend(int w, int h) {
  GLuint& name = g_lent[{w, h}];
  if (!name) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, name);
  return name;
}

// Milliseconds of GUI-thread time per frame.
template <class Frame>
double ms_per_frame(output_picture& picture, Frame frame) {
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    picture.fill(static_cast<float>(i % 7) / 7.0f, 0.5f, static_cast<float>(i % 3) / 3.0f);
    frame();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  glFinish();
  return ms / kFrames;
}

void compare(output_picture& picture, int w, int h) {
  ktv_framebuffer_grabber grabber(lend);
  grabber.set_size(w, h);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  auto through_grabber = [&] {
    glBindTexture(GL_TEXTURE_2D, picture.texture);
    grabber.grab({0, 0}, {1, 1});
    grabber.copy_out(out.data());
  };
  // The same shrink, then the pixels read at once from the grab's framebuffer.
  FramebufferObject direct;
  const GLuint target = lend(w, h);
  direct.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target);
  auto synchronous = [&] {
    glBindTexture(GL_TEXTURE_2D, picture.texture);
    direct.bind();
    gl_set_viewport_i(0, 0, w, h);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    direct.unbind();
  };
  double best_grabber = 1e9, best_sync = 1e9;
  for (int run = 0; run < 5; ++run) {
    best_grabber = std::min(best_grabber, ms_per_frame(picture, through_grabber));
    best_sync = std::min(best_sync, ms_per_frame(picture, synchronous));
  }
  std::printf("%4d x %4d grab: grabber %7.3f ms/frame, synchronous read %7.3f ms/frame, ratio %.2f\n", w, h,
              best_grabber, best_sync, best_sync > 0 ? best_grabber / best_sync : 0.0);
}

int flash_to_packet_frames(output_picture& picture) {
  auto* g = keystone2_make_element<ktv_keystone2grabber_artnet>();
  g->init_new();
  g->set_pixel_bounds(0, kWidth, 0, kHeight, kWidth, kHeight);
  g->color_matrix.damp_up.set_value(1);
  g->color_matrix.damp_down.set_value(1);
  std::vector<uint8_t> corrected(16 * 16 * 4);
  int64_t clock = 1000;
  const auto frame = [&] {
    frame_clock_set(static_cast<double>(clock += 33));
    g->render_source();
    g->color_matrix.get_output(corrected.data());
  };
  picture.fill(0, 0, 0);
  for (int i = 0; i < 5; ++i) frame();
  picture.fill(1, 1, 1);  // the flash, drawn in frame 1
  for (int n = 1; n <= 10; ++n) {
    frame();
    if (corrected[0] == 255) return n;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  wxApp::SetInstance(new wxApp);
  if (!std::getenv("DISPLAY") || !wxEntryStart(argc, argv) || !bench_make_gl_context()) {
    std::puts("ktv_bench_pixel_grabber: no X display with GLX, nothing measured");
    return 0;
  }
  {
    output_picture picture;
    compare(picture, 16, 16);
    compare(picture, kWidth / 2, kHeight / 2);
    compare(picture, kWidth, kHeight);

    g_widgetregistry = new ktv_widgetregistry;
    ktv_globalmediacache cache;
    bench_render render(picture.texture);
    g_render = &render;
    ktv_iodmx dmx;
    g_iodmx = &dmx;
    std::printf("flash to packet at the shortest damping: %d frames\n", flash_to_packet_frames(picture));
    g_iodmx = nullptr;
    g_render = nullptr;
    keystone2_clear_element_registry();
    keystone2_clear_pivot_registry();
  }
  for (auto& [size, name] : g_lent) glDeleteTextures(1, &name);
  return 0;
}
