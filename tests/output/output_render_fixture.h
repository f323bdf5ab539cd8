#pragma once
// What the output render tests share: a track manager with tracks of solid pictures (each with one
// layer that notes when it renders), a one-layer layer manager, a final effect that paints its whole
// result in one colour, and a fixture that makes the render over a media cache at 64 x 32.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "gl/gl_render_target.h"
#include "media/ktv_media_cache_fixture.h"
#include "effects/ktv_final_effect.h"
#include "output/ktv_output_render.h"
#include "widgets/ktv_widgetregistry.h"

#include <memory>
#include <string>
#include <vector>

namespace output_render_test {

using ktv::test::rgba;

constexpr int kWidth = 64, kHeight = 32;  // aspect 2

inline const std::string kWipeFunctions =
    "#version 120\n"
    "vec2 coord_fade(float fade, vec2 c) { return c; }\n"
    "vec4 color_fade(float fade, vec2 c, vec4 colour) { return vec4(fade); }\n"
    "vec2 coord_cut(float fade, vec2 c) { return c; }\n"
    "vec4 color_cut(float fade, vec2 c, vec4 colour) { return vec4(step(0.5, fade)); }\n";
inline const std::vector<std::string> kWipeNames = {"fade", "cut"};

inline std::vector<std::string>* g_calls = nullptr;  // the order in which the render asks layers and tracks

struct fake_layer : ktv_layer {
  ktv_wptr<ktv_clip> get_clip() override { return {}; }
  void render_clip() override {
    if (g_calls) g_calls->push_back("clip");
  }
};

struct fake_track : ktv_track {
  fake_track() { set_colour({0, 0, 0, 255}); }
  ~fake_track() override { glDeleteTextures(1, &texture); }
  void set_colour(rgba c) {
    glDeleteTextures(1, &texture);
    texture = ktv::test::make_rgba_texture(2, 2, std::vector<rgba>(4, c), GL_CLAMP_TO_EDGE);
  }
  ktv_wptr<ktv_layer> get_layer(int i) override {
    return i == 0 && layer ? ktv_wptr<ktv_layer>(layer.get()) : ktv_wptr<ktv_layer>();
  }
  int get_active_layer_index() override { return 0; }
  void generate_blend_shader() override {
    if (g_calls) g_calls->push_back("blend");
  }
  GLuint get_output_texture() const override { return texture; }
  float get_fader_value() const override { return fader; }
  int get_wipe_mode() const override { return wipe_mode; }

  GLuint texture = 0;
  float fader = 1;
  int wipe_mode = 0;
  std::unique_ptr<fake_layer> layer;
};

struct fake_trackmanager : ktv_trackmanager {
  int get_track_count() override { return static_cast<int>(tracks.size()); }
  ktv_wptr<ktv_track> get_track(int i) override {
    return i >= 0 && i < get_track_count() ? ktv_wptr<ktv_track>(tracks[i].get()) : ktv_wptr<ktv_track>();
  }
  std::vector<std::unique_ptr<fake_track>> tracks;
};

struct fake_layermanager : ktv_layermanager {
  int get_layer_count() override { return 1; }
};

// A final effect that paints its whole result in one colour, through its own framebuffer.
struct painting_effect : ktv_final_effect_hook {
  explicit painting_effect(rgba c) : colour(c) {}
  ~painting_effect() override { glDeleteTextures(1, &result); }
  GLuint render(GLuint, const std::string& effect, ktv_widget&, int width, int height) override {
    names.push_back(effect);
    if (result == 0)
      result = ktv::test::make_rgba_texture(width, height, std::vector<rgba>(width * height), GL_CLAMP_TO_EDGE);
    framebuffer.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, result);
    framebuffer.bind();  // left bound, as the effect manager leaves its own
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    return result;
  }
  ktv_wptr<ktv_widget> get_param_widget(const std::string&, ktv_widget&, int) override { return {}; }
  ktv_wptr<ktv_widget> get_color_widget(const std::string&, ktv_widget&, int) override { return {}; }
  void release_owner(ktv_widget&) override { ++released; }
  rgba colour;
  GLuint result = 0;
  FramebufferObject framebuffer;
  std::vector<std::string> names;
  int released = 0;
};

inline std::vector<rgba> texture_pixels(GLuint texture) {
  std::vector<rgba> out(kWidth * kHeight);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

// The pixel at (u, v) of the output, 0..1 from the lower-left corner.
inline rgba at(const std::vector<rgba>& pixels, double u, double v) {
  const int x = std::min(static_cast<int>(u * kWidth), kWidth - 1),
            y = std::min(static_cast<int>(v * kHeight), kHeight - 1);
  return pixels[y * kWidth + x];
}

class output_render : public ktv::test::media_cache_gl_test {
 protected:
  void configure(ktv_configuration& c) override {
    c.set_bool("/windows/out/", "use_different_rendersize", true);
    c.set_int("/windows/out/", "rendersizeX", kWidth);
    c.set_int("/windows/out/", "rendersizeY", kHeight);
  }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    ktv::test::reset_gl_services_state(kWidth, kHeight);
    glClearColor(0, 0, 0, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    g_widgetregistry = new ktv_widgetregistry;
    tracks_ = std::make_unique<fake_trackmanager>();
    layers_ = std::make_unique<fake_layermanager>();
    g_trackmanager = tracks_.get();
    g_layermanager = layers_.get();
  }
  void TearDown() override {
    set_final_effect_hook(nullptr);
    render_.reset();
    g_trackmanager = nullptr;
    g_layermanager = nullptr;
    tracks_.reset();
    layers_.reset();
    if (g_widgetregistry) g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    FramebufferObject::reset_bind_stack();
    media_cache_gl_test::TearDown();
  }

  fake_track& add_track(rgba colour) {
    tracks_->tracks.push_back(std::make_unique<fake_track>());
    tracks_->tracks.back()->set_colour(colour);
    return *tracks_->tracks.back();
  }
  ktv_output_render& render() {
    if (!render_) render_ = std::make_unique<ktv_output_render>(kWipeFunctions, kWipeNames);
    return *render_;
  }
  // One output frame; the pixels of the mixed output are read before the frame's textures go back.
  std::vector<rgba> frame() {
    render().render_frame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<rgba> pixels = texture_pixels(render().get_output_texture(true));
    cache().update();
    return pixels;
  }

  std::unique_ptr<fake_trackmanager> tracks_;
  std::unique_ptr<fake_layermanager> layers_;
  std::unique_ptr<ktv_output_render> render_;
};

}  // namespace output_render_test
