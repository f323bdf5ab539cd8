// The output render mixes tracks made by the test (solid pictures) and is read back: the output
// transforms, the tracks' wipe modes and faders, the output history, the final effect, the
// luminance and more tracks than the driver has units for.

#include "output/output_render_fixture.h"

#include "gl/ktv_shadercache.h"
#include "output/ktv_mix_program.h"
#include "support/ktv_log_capture.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace output_render_test;
using ktv::test::rgba;

constexpr rgba kClear{0, 0, 0, 0};
constexpr rgba kColour{200, 100, 40, 255};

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
  const rgba half{100, 50, 20, 255};
  const std::vector<row> rows = {
      {"defaults", nullptr, 0, {{0.02, 0.02, kColour}, {0.98, 0.98, kColour}, {0.5, 0.5, kColour}}},
      {"opacity 0 blackens the colours", &ktv_output_render::opacity, 0, {{0.5, 0.5, {0, 0, 0, 255}}}},
      {"opacity 0.5", &ktv_output_render::opacity, 0.5f, {{0.5, 0.5, half}, {0.98, 0.02, half}}},
      {"scale 50 shrinks towards the corner",
       &ktv_output_render::scale,
       0.1f,
       {{0.45, 0.45, kColour}, {0.55, 0.3, kClear}, {0.3, 0.55, kClear}}},
      {"ScaleXY 0.25 halves the height, doubles the width",
       &ktv_output_render::scale_xy,
       0.25f,
       {{0.98, 0.45, kColour}, {0.02, 0.55, kClear}}},
      {"ScaleXY 0 leaves nothing", &ktv_output_render::scale_xy, 0, {{0.02, 0.02, kClear}, {0.5, 0.25, kClear}}},
      {"TranslationX 0.5 moves by half the width",
       &ktv_output_render::translation_x,
       0.75f,
       {{0.45, 0.5, kClear}, {0.55, 0.5, kColour}}},
      {"TranslationY -0.5 moves down by half the height",
       &ktv_output_render::translation_y,
       0.25f,
       {{0.5, 0.45, kColour}, {0.5, 0.55, kClear}}},
      // 45 degrees counter-clockwise in pixel-square space about the lower-left corner: the left edge
      // stays covered, the centre and the lower right are left free.
      {"rotation 45",
       &ktv_output_render::rotation,
       0.125f,
       {{0.02, 0.5, kColour}, {0.02, 0.95, kColour}, {0.5, 0.5, kClear}, {0.95, 0.05, kClear}}},
      {"rotation 90 turns the picture out of the output",
       &ktv_output_render::rotation,
       0.25f,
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
  render().render_frame();
  EXPECT_EQ(texture_pixels(render().get_output_texture(false)), texture_pixels(render().get_output_texture(true)));
  GLint bound = 0;
  render().bind_output_texture(false);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), render().get_output_texture(false));
  glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(output_render, the_mapped_output_outlives_its_frame_until_the_next_mapping) {
  add_track({200, 10, 10, 255});
  frame();
  // The next frame's grabbers read this picture before it is mapped again; textures of the same size
  // and kind taken meanwhile are others.
  const GLuint mapped = render().get_output_texture(false);
  const std::vector<rgba> before = texture_pixels(mapped);
  const GLuint other =
      cache().get_pooled_texture(kWidth, kHeight, t_pool_owner::frame_temporary, t_pool_kind::uncompressed, GL_BGRA);
  EXPECT_NE(other, mapped);
  EXPECT_EQ(texture_pixels(mapped), before);
  cache().update();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_NE(render().get_output_texture(false), 0u);
  EXPECT_EQ(texture_pixels(render().get_output_texture(false)), before);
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
  EXPECT_EQ(calls, (std::vector<std::string>{"clip", "clip", "blend", "blend"})) << "every clip before any blend";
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
  EXPECT_EQ(effect.names, std::vector<std::string>{"blue"});
  EXPECT_EQ(texture_pixels(render().get_output_texture(true))[0], (rgba{0, 0, 255, 255}));
  EXPECT_EQ(texture_pixels(render().get_delayed_output_texture(0))[0], (rgba{0, 0, 255, 255}));
  EXPECT_EQ(texture_pixels(render().get_output_texture(false))[0], (rgba{0, 0, 255, 255})) << "mapped from the final";
  show(8);
  EXPECT_EQ(texture_pixels(render().get_delayed_output_texture(-1))[0], (rgba{0, 0, 255, 255}));
  EXPECT_EQ(red_of(render().get_delayed_output_texture(-3)), 50) << "pictures before the effect stay plain";
  render_.reset();
  EXPECT_EQ(effect.released, 1) << "the render lets go of its effect instance";
}

TEST_F(output_render, luminance_measures_white_as_765_of_1024) {
  struct row {
    uint8_t level;
    float expected;
  };
  fake_track& track = add_track({0, 0, 0, 255});
  for (const row& r : {row{128, 3 * 128 / 1024.0f}, row{255, 3 * 255 / 1024.0f}}) {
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
  EXPECT_EQ(at(frame(), 0.5, 0.5), (rgba{200, 0, 0, 255}));
  render().recompile_pending = true;
  EXPECT_EQ(at(frame(), 0.5, 0.5), (rgba{200, 0, 0, 255}));
  EXPECT_EQ(render().get_mixed_track_count(), usable);
  int notices = 0;
  for (const std::string& n : log.notices()) notices += n.find("tracks") != std::string::npos;
  EXPECT_EQ(notices, 1);
}

}  // namespace
