// The output render mixes tracks made by the test (solid pictures) and is read back: the output
// transforms, the tracks' wipe modes and faders, the output history, the final effect, the
// luminance and more tracks than the driver has units for.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "gl/gl_render_target.h"
#include "gl/ktv_shadercache.h"
#include "media/ktv_media_cache_fixture.h"
#include "output/ktv_final_effect.h"
#include "output/ktv_mix_program.h"
#include "output/ktv_output_render.h"
#include "support/ktv_log_capture.h"
#include "widgets/ktv_widgetregistry.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using ktv::test::rgba;

constexpr int kWidth = 64, kHeight = 32;  // aspect 2

const std::string kWipeFunctions =
    "#version 120\n"
    "vec2 coord_fade(float fade, vec2 c) { return c; }\n"
    "vec4 color_fade(float fade, vec2 c, vec4 colour) { return vec4(fade); }\n"
    "vec2 coord_cut(float fade, vec2 c) { return c; }\n"
    "vec4 color_cut(float fade, vec2 c, vec4 colour) { return vec4(step(0.5, fade)); }\n";
const std::vector<std::string> kWipeNames = {"fade", "cut"};

std::vector<std::string>* g_calls = nullptr;  // the order in which the render asks layers and tracks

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
    if (result == 0) result = ktv::test::make_rgba_texture(width, height, std::vector<rgba>(width * height), GL_CLAMP_TO_EDGE);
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

std::vector<rgba> texture_pixels(GLuint texture) {
  std::vector<rgba> out(kWidth * kHeight);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

// The pixel at (u, v) of the output, 0..1 from the lower-left corner.
rgba at(const std::vector<rgba>& pixels, double u, double v) {
  const int x = std::min(static_cast<int>(u * kWidth), kWidth - 1), y = std::min(static_cast<int>(v * kHeight), kHeight - 1);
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
    render().draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<rgba> pixels = texture_pixels(render().get_output_texture(true));
    cache().update();
    return pixels;
  }

  std::unique_ptr<fake_trackmanager> tracks_;
  std::unique_ptr<fake_layermanager> layers_;
  std::unique_ptr<ktv_output_render> render_;
};

constexpr rgba kClear {0, 0, 0, 0};
constexpr rgba kColour {200, 100, 40, 255};

TEST_F(output_render, transforms_work_about_the_lower_left_corner) {
  struct probe {
    double u, v;
    rgba expected;
  };
  struct row {
    const char* what;
    ktv_slider_ext ktv_output_render::*slider;
    float stored;
    std::vector<probe> probes;
  };
  const rgba half {100, 50, 20, 255};
  const std::vector<row> rows = {
      {"defaults", nullptr, 0, {{0.02, 0.02, kColour}, {0.98, 0.98, kColour}, {0.5, 0.5, kColour}}},
      {"opacity 0 blackens the colours", &ktv_output_render::opacity, 0, {{0.5, 0.5, {0, 0, 0, 255}}}},
      {"opacity 0.5", &ktv_output_render::opacity, 0.5f, {{0.5, 0.5, half}, {0.98, 0.02, half}}},
      {"scale 50 shrinks towards the corner", &ktv_output_render::scale, 0.1f,
       {{0.45, 0.45, kColour}, {0.55, 0.3, kClear}, {0.3, 0.55, kClear}}},
      {"ScaleXY 0.25 halves the height, doubles the width", &ktv_output_render::scale_xy, 0.25f,
       {{0.98, 0.45, kColour}, {0.02, 0.55, kClear}}},
      {"ScaleXY 0 leaves nothing", &ktv_output_render::scale_xy, 0, {{0.02, 0.02, kClear}, {0.5, 0.25, kClear}}},
      {"TranslationX 0.5 moves by half the width", &ktv_output_render::translation_x, 0.75f,
       {{0.45, 0.5, kClear}, {0.55, 0.5, kColour}}},
      {"TranslationY -0.5 moves down by half the height", &ktv_output_render::translation_y, 0.25f,
       {{0.5, 0.45, kColour}, {0.5, 0.55, kClear}}},
      // 45 degrees counter-clockwise in pixel-square space about the lower-left corner: the left edge
      // stays covered, the centre and the lower right are left free.
      {"rotation 45", &ktv_output_render::rotation, 0.125f,
       {{0.02, 0.5, kColour}, {0.02, 0.95, kColour}, {0.5, 0.5, kClear}, {0.95, 0.05, kClear}}},
      {"rotation 90 turns the picture out of the output", &ktv_output_render::rotation, 0.25f,
       {{0.02, 0.5, kClear}, {0.5, 0.5, kClear}, {0.98, 0.98, kClear}}},
  };
  add_track(kColour);
  for (const row& r : rows) {
    render().reset_transforms();
    if (r.slider) (render().*r.slider).setValue(r.stored);
    const std::vector<rgba> pixels = frame();
    for (const probe& p : r.probes) {
      const rgba got = at(pixels, p.u, p.v);
      const bool near = std::abs(got.r - p.expected.r) <= 1 && std::abs(got.g - p.expected.g) <= 1 &&
                        std::abs(got.b - p.expected.b) <= 1 && got.a == p.expected.a;
      EXPECT_TRUE(near) << r.what << " at (" << p.u << ", " << p.v << "): " << int(got.r) << " " << int(got.g) << " "
                        << int(got.b) << " " << int(got.a);
    }
  }
  // A value sent to the render itself is the output opacity.
  render().reset_transforms();
  render().setValue(0.5f);
  EXPECT_FLOAT_EQ(render().get_opacity(), 0.5f);
  const rgba dimmed = at(frame(), 0.5, 0.5);
  EXPECT_NEAR(dimmed.r, half.r, 1);
  // The mapped output is the mixed output copied whole.
  render().reset_transforms();
  render().rotation.setValue(0.125f);
  render().draw();
  EXPECT_EQ(texture_pixels(render().get_output_texture(false)), texture_pixels(render().get_output_texture(true)));
  GLint bound = 0;
  render().bind_output_texture(false);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), render().get_output_texture(false));
  glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(output_render, tracks_add_up_through_their_wipe_modes_and_faders) {
  std::vector<std::string> calls;
  g_calls = &calls;
  fake_track& first = add_track({100, 0, 0, 255});
  fake_track& second = add_track({0, 100, 0, 255});
  first.layer = std::make_unique<fake_layer>();
  second.layer = std::make_unique<fake_layer>();
  second.fader = 0.4f;
  const rgba both = at(frame(), 0.5, 0.5);
  EXPECT_EQ(calls, (std::vector<std::string> {"clip", "clip", "blend", "blend"})) << "every clip before any blend";
  g_calls = nullptr;
  EXPECT_NEAR(both.r, 100, 1);
  EXPECT_NEAR(both.g, 40, 1) << "the fade mode weighs the track by its fader";
  const GLuint fade_program = render().program;

  // The cut mode hides a track whose fader is below one half, from the frame after the request.
  second.wipe_mode = 1;
  EXPECT_NEAR(at(frame(), 0.5, 0.5).g, 40, 1) << "no rebuild without the request";
  render().recompile_pending = true;
  EXPECT_EQ(at(frame(), 0.5, 0.5).g, 0);
  EXPECT_FALSE(render().recompile_pending);
  EXPECT_NE(render().program, fade_program);
  // Back to the first sources: the program comes from the cache.
  const size_t cached = ktv::shadercache::size();
  second.wipe_mode = 0;
  render().recompile_pending = true;
  EXPECT_NEAR(at(frame(), 0.5, 0.5).g, 40, 1);
  EXPECT_EQ(render().program, fade_program);
  EXPECT_EQ(ktv::shadercache::size(), cached);
}

TEST_F(output_render, delayed_outputs_come_from_the_history) {
  fake_track& track = add_track({0, 0, 0, 255});
  auto red_of = [](GLuint texture) { return static_cast<int>(texture_pixels(texture)[0].r); };
  auto show = [&](int n) {  // frame n shows red 10 n
    track.set_colour({static_cast<uint8_t>(10 * n), 0, 0, 255});
    frame();
  };
  show(1);
  EXPECT_EQ(render().get_delayed_output_texture(0), render().get_output_texture(true));
  EXPECT_EQ(render().get_delayed_output_texture(5), render().get_output_texture(true));
  EXPECT_EQ(render().get_history_depth(), 0) << "offsets of 0 and more keep no history";
  EXPECT_EQ(render().get_delayed_output_texture(-3), render().get_output_texture(true)) << "no history yet";
  EXPECT_EQ(render().get_history_depth(), 4);
  show(2);
  EXPECT_EQ(red_of(render().get_delayed_output_texture(-3)), 20) << "the oldest picture there is";
  for (int n = 3; n <= 6; ++n) show(n);
  EXPECT_EQ(red_of(render().get_delayed_output_texture(-3)), 30);
  EXPECT_EQ(red_of(render().get_delayed_output_texture(-1)), 50);
  EXPECT_EQ(red_of(render().get_delayed_output_texture(0)), 60);
  EXPECT_EQ(render().get_history_depth(), 4);

  // With a final effect the history holds final pictures; the name reaches the effect.
  painting_effect effect({0, 0, 255, 255});
  set_final_effect_hook(&effect);
  render().final_effect_name = "blue";
  show(7);
  EXPECT_EQ(effect.names, std::vector<std::string> {"blue"});
  EXPECT_EQ(texture_pixels(render().get_output_texture(true))[0], (rgba {0, 0, 255, 255}));
  EXPECT_EQ(texture_pixels(render().get_delayed_output_texture(0))[0], (rgba {0, 0, 255, 255}));
  EXPECT_EQ(texture_pixels(render().get_output_texture(false))[0], (rgba {0, 0, 255, 255})) << "mapped from the final";
  show(8);
  EXPECT_EQ(texture_pixels(render().get_delayed_output_texture(-1))[0], (rgba {0, 0, 255, 255}));
  EXPECT_EQ(red_of(render().get_delayed_output_texture(-3)), 50) << "pictures before the effect stay plain";
  render_.reset();
  EXPECT_EQ(effect.released, 1) << "the render lets go of its effect instance";
}

TEST_F(output_render, luminance_measures_white_as_one) {
  struct row {
    uint8_t level;
    float expected;
  };
  fake_track& track = add_track({0, 0, 0, 255});
  for (const row& r : {row {128, 128 / 255.0f}, row {255, 1.0f}}) {
    track.set_colour({r.level, r.level, r.level, 255});
    render_.reset();
    gl_set_color(0, 0, 0, 1);  // what a render measures before its first measurement
    float l = -1;
    // One measurement per frame that asked, each one frame late, averaged over five frames.
    for (int n = 0; n < 8; ++n) {
      frame();
      l = render().get_output_luminance();
    }
    EXPECT_NEAR(l, r.expected, 0.005) << int(r.level);
  }
}

TEST_F(output_render, tracks_beyond_the_driver_units_leave_the_rest_mixed_and_say_so_once) {
  ktv::test::log_capture log;
  const int usable = mix_usable_track_count();
  add_track({200, 0, 0, 255});
  for (int i = 1; i < usable; ++i) add_track({0, 0, 0, 255});
  add_track({0, 200, 0, 255});  // past the units: left out
  add_track({0, 0, 200, 255});
  EXPECT_EQ(at(frame(), 0.5, 0.5), (rgba {200, 0, 0, 255}));
  render().recompile_pending = true;
  EXPECT_EQ(at(frame(), 0.5, 0.5), (rgba {200, 0, 0, 255}));
  EXPECT_EQ(render().get_mixed_track_count(), usable);
  int notices = 0;
  for (const std::string& n : log.notices()) notices += n.find("tracks") != std::string::npos;
  EXPECT_EQ(notices, 1);
}

}  // namespace
