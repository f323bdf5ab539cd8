// ktv_bench_track_blend: frame time of the tracks' blend passes at a 1920 x 1080 render size, 2
// tracks each with 1, 4 and 8 filled layers (1920 x 1080 pictures, Fill mode, opacity 0.8, the
// normal layer mode), beside the same layers drawn as that many alpha-blended textured quads per
// track into a texture of the same size, in the same run. Each side runs five times, taking turns;
// the best run counts. Per layer count it prints both frame times and the ratio generated / quads
// (at most 1 is the goal: one generated pass costs no more than the quads). Needs an X display
// with GLX (make bench starts Xvfb); without one it says so and ends.

#include "bench_gl.h"
#include "bench_sandbox.h"
#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "core/ktv_configuration.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"
#include "media/ktv_cached_media.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTracks = 2;
constexpr int kFrames = 60;

// A media of the render size whose frame is a given texture.
class picture_media : public ktv_cached_media {
 public:
  explicit picture_media(GLuint t) : texture(t) { open_media(kWidth, kHeight, 1, 40, false); }
  t_media_type get_type() const override { return MEDIA_TYPE_PICTURE; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int& t, user_ptr, uint32_t) override { t = texture; }
  GLuint texture;
};

class picture_clip : public ktv_clip {
 public:
  explicit picture_clip(picture_media* m) {
    media = m;
    clip_texture = m->texture;
  }
};

struct eight_layers : ktv_layermanager {
  int get_layer_count() override { return 8; }
};

GLuint picture(int seed) {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<uint8_t>((i / 4 % kWidth) * 255 / kWidth);
    px[i + 1] = static_cast<uint8_t>(seed * 31);
    px[i + 2] = static_cast<uint8_t>((i / 4 / kWidth) * 255 / kHeight);
    px[i + 3] = 200;
  }
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

template <class Frame>
double ms_per_frame(Frame frame) {
  frame();  // builds programs and targets outside the measurement
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) frame();
  glFinish();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFrames;
}

}  // namespace

int main(int argc, char** argv) {
  bench_sandbox();
  wxApp::SetInstance(new wxApp);
  if (!std::getenv("DISPLAY") || !wxEntryStart(argc, argv) || !bench_make_gl_context()) {
    std::puts("ktv_bench_track_blend: no X display with GLX, nothing measured");
    return 0;
  }
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/windows/out/", "sizeX", kWidth);
    config->set_int("/windows/out/", "sizeY", kHeight);
    g_widgetregistry = new ktv_widgetregistry;
    eight_layers layer_count;
    g_layermanager = &layer_count;
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
    t_mode_tables tables;
    tables.layer.statements = {kBuiltinLayerModeStatement};
    tables.layer.names = {kBuiltinLayerModeName};
    compositing_set_mode_tables(tables);

    std::vector<GLuint> textures;
    std::vector<std::unique_ptr<picture_media>> media;
    std::vector<std::unique_ptr<picture_clip>> clips;
    for (int i = 0; i < 8 * kTracks; ++i) {
      textures.push_back(picture(i));
      media.push_back(std::make_unique<picture_media>(textures.back()));
      clips.push_back(std::make_unique<picture_clip>(media.back().get()));
    }

    // The peer: per track one target of the render size and one blended quad per layer.
    std::vector<GLuint> quad_targets(kTracks);
    glGenTextures(kTracks, quad_targets.data());
    for (GLuint t : quad_targets) {
      glBindTexture(GL_TEXTURE_2D, t);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    FramebufferObject quad_fbo;

    std::printf("%d tracks at %d x %d, best of 5 x %d frames\n", kTracks, kWidth, kHeight, kFrames);
    std::printf("layers  generated pass ms/frame  blended quads ms/frame  ratio generated / quads\n");
    for (const int layers : {1, 4, 8}) {
      std::vector<std::unique_ptr<ktv_track>> tracks;
      for (int t = 0; t < kTracks; ++t) {
        tracks.push_back(std::make_unique<ktv_track>());
        for (int l = 0; l < layers; ++l) {
          const ktv_wptr<ktv_layer> layer = tracks.back()->create_layer(ktv_wptr<ktv_clip>(clips[t * 8 + l].get()), l);
          layer->scale_mode_combo.set_selection(kScaleModeFill);
          layer->opacity_slider.setValue(0.8f);
        }
      }
      const auto generated = [&] {
        for (auto& track : tracks) track->generate_blend_shader();
      };
      const auto quads = [&] {
        ktv_gl_2d_scope scope;
        quad_fbo.bind();
        gl_set_viewport_i(0, 0, kWidth, kHeight);
        gl_matrix_mode_projection();
        gl_ortho(0, 1, 0, 1, -1, 1);
        gl_matrix_mode_modelview();
        const bool textured = gl_set_enabled(GL_TEXTURE_2D, true);
        const bool blending = gl_set_enabled(GL_BLEND, true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (int t = 0; t < kTracks; ++t) {
          quad_fbo.attach_texture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, quad_targets[t]);
          glClearColor(0, 0, 0, 1);
          glClear(GL_COLOR_BUFFER_BIT);
          gl_set_color(1, 1, 1, 0.8f);
          for (int l = 0; l < layers; ++l) {
            glBindTexture(GL_TEXTURE_2D, textures[t * 8 + l]);
            draw_textured_quad(1, t_bbox{0, 0, 1, 1}, t_bbox{0, 0, 1, 1});
          }
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        gl_set_enabled(GL_BLEND, blending);
        gl_set_enabled(GL_TEXTURE_2D, textured);
        quad_fbo.unbind();
      };
      double best_generated = 1e9, best_quads = 1e9;
      for (int run = 0; run < 5; ++run) {
        best_generated = std::min(best_generated, ms_per_frame(generated));
        best_quads = std::min(best_quads, ms_per_frame(quads));
      }
      std::printf("%6d  %24.2f  %22.2f  %23.2f\n", layers, best_generated, best_quads,
                  best_quads > 0 ? best_generated / best_quads : 0.0);
      tracks.clear();
      g_widgetregistry->delete_pending();
    }
    glDeleteTextures(kTracks, quad_targets.data());
    clips.clear();
    media.clear();
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    g_layermanager = nullptr;
  }
  return 0;
}
