// Tracks on a real GL driver: the blend pass read back from the track's texture (two solid pictures
// under several layer modes and opacities, Aspect and Pixelwise placement where the layer's matrix
// puts the picture), rebuilds only on slot and mode changes, the wipe program and the output
// render's rebuild mark, the layer preview shaders, pictures and videos shown through the plain
// media clip, a video larger than the render converted at the render size (the output the same as
// from the full-size conversion; full size where a layer shows it larger or an effect counts in
// pixels), and the strip a track draws into a patch's preview picture.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <functional>
#include <memory>
#include <vector>

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "effects/ktv_effectmanager.h"
#include "gl/gl_render_target.h"
#include "gl/ktv_shadercache.h"
#include "media/ktv_cached_pic.h"
#include "media/ktv_media_cache_fixture.h"
#include "output/ktv_patch.h"
#include "output/ktv_render.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <FreeImage.h>

namespace {

using ktv::test::rgba;
using ktv::test::sized_media;
using ktv::test::texture_clip;

constexpr int kW = 64, kH = 32;  // render size

struct color {
  double r, g, b, a;
};

struct test_render : ktv_render {
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int) override { return {}; }
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int) override { return {}; }
  void bind_output_texture(bool) override {}
};

class track_gl : public ktv::test::media_cache_gl_test {
 protected:
  static void SetUpTestSuite() { ktv::test::stage_shaders({"layer_preview.vert", "layer_preview.frag"}); }
  void configure(ktv_configuration& c) override {
    c.set_int("/windows/out/", "sizeX", kW);
    c.set_int("/windows/out/", "sizeY", kH);
  }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    ktv::test::reset_gl_services_state(kW, kH);
    ktv::shadercache_detail::forget_all();
    g_widgetregistry = new ktv_widgetregistry;
    ktv::test::use_shipped_mode_tables();
    g_layermanager = &layers_;
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
  }
  void TearDown() override {
    tracks_.clear();
    clips_.clear();
    media_.clear();
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    g_layermanager = nullptr;
    g_render = nullptr;
    set_widget_control_source({});
    set_widget_shift_source({});
    ktv::shadercache_detail::forget_all();
    media_cache_gl_test::TearDown();
  }

  ktv_track& new_track() { return *tracks_.emplace_back(std::make_unique<ktv_track>()); }
  // A track of two full-size solid layers, blue under green.
  static constexpr rgba kLowColour{0, 0, 255, 255}, kHighColour{0, 255, 0, 255};
  ktv_track& two_layer_track(ktv_wptr<ktv_layer>& high) {
    ktv_track& track = new_track();
    const ktv_wptr<ktv_layer> low = track.create_layer(solid_clip(kLowColour), 0);
    high = track.create_layer(solid_clip(kHighColour), 1);
    for (const auto& l : {low, high}) l->scale_mode_combo.set_selection(kScaleModeFill);
    return track;
  }
  // A clip of a w x h media whose picture is the texels (bottom row first).
  ktv_wptr<ktv_clip> clip_of(int w, int h, const std::vector<rgba>& texels) {
    textures_.push_back(ktv::test::make_rgba_texture(w, h, texels, GL_CLAMP_TO_EDGE));
    auto m = std::make_unique<sized_media>(w, h);
    m->texture = textures_.back();
    clips_.push_back(std::make_unique<texture_clip>(m.get()));
    media_.push_back(std::move(m));
    return ktv_wptr<ktv_clip>(clips_.back().get());
  }
  ktv_wptr<ktv_clip> solid_clip(rgba c) { return clip_of(4, 4, std::vector<rgba>(16, c)); }

  // The track's texture after one blend pass, bottom row first.
  std::vector<rgba> blend(ktv_track& track) {
    track.generate_blend_shader();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<rgba> px(kW * kH);
    glBindTexture(GL_TEXTURE_2D, track.get_output_texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
  }

  ktv::test::counted_layermanager layers_;
  std::vector<std::unique_ptr<ktv_track>> tracks_;
  std::vector<std::unique_ptr<sized_media>> media_;
  std::vector<std::unique_ptr<texture_clip>> clips_;
  std::vector<GLuint> textures_;
};

double unit(uint8_t v) { return v / 255.0; }
color as_color(rgba c) { return {unit(c.r), unit(c.g), unit(c.b), unit(c.a)}; }

void expect_near(rgba got, color want, const std::string& what) {
  const double tolerance = 2.5 / 255;
  EXPECT_NEAR(unit(got.r), want.r, tolerance) << what;
  EXPECT_NEAR(unit(got.g), want.g, tolerance) << what;
  EXPECT_NEAR(unit(got.b), want.b, tolerance) << what;
  EXPECT_NEAR(unit(got.a), want.a, tolerance) << what;
}

double mix(double a, double b, double t) { return a + (b - a) * t; }

TEST_F(track_gl, two_solid_layers_blend_by_the_shipped_statements) {
  const rgba bottom{204, 51, 102, 255}, top{51, 153, 128, 191};
  struct mode_case {
    const char* mode;
    float opacity;
    std::function<double(double b, double l, double k)> channel;  // k = layer alpha x opacity
  };
  const auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
  const mode_case cases[] = {
      {"Normal", 1.0f, [](double b, double l, double k) { return mix(b, l, k); }},
      {"Normal", 0.4f, [](double b, double l, double k) { return mix(b, l, k); }},
      {"Add", 1.0f, [&](double b, double l, double k) { return clamp01(b + l * k); }},
      {"Subtract", 0.5f, [&](double b, double l, double k) { return clamp01(b - l * k); }},
      {"Multiply", 1.0f, [](double b, double l, double k) { return mix(b, b * l, k); }},
      {"Screen", 0.7f, [](double b, double l, double k) { return mix(b, 1 - (1 - b) * (1 - l), k); }},
      {"Difference", 1.0f, [](double b, double l, double k) { return mix(b, std::fabs(b - l), k); }},
      {"Opaque", 0.25f, [](double b, double l, double k) { return b; }},
  };
  const color B = as_color(bottom), L = as_color(top);
  for (const mode_case& c : cases) {
    ktv_track& track = new_track();
    const ktv_wptr<ktv_layer> low = track.create_layer(solid_clip(bottom), 0);
    const ktv_wptr<ktv_layer> high = track.create_layer(solid_clip(top), 2);
    for (const auto& l : {low, high}) l->scale_mode_combo.set_selection(kScaleModeFill);
    high->mode_combo.set_selection_by_text(c.mode);
    ASSERT_EQ(high->mode_combo.get_text(), c.mode);
    high->opacity_slider.setValue(c.opacity);
    const std::vector<rgba> px = blend(track);
    const double k = L.a * c.opacity;
    color want{c.channel(B.r, L.r, k), c.channel(B.g, L.g, k), c.channel(B.b, L.b, k), 1.0};
    if (std::string(c.mode) == "Normal") want.a = mix(1.0, L.a, k);
    if (std::string(c.mode) == "Opaque") {
      want = {mix(B.r, L.r, c.opacity), mix(B.g, L.g, c.opacity), mix(B.b, L.b, c.opacity), 1.0};
    }
    const std::string what = std::string(c.mode) + " " + std::to_string(c.opacity);
    expect_near(px[kH / 2 * kW + kW / 2], want, what);
    expect_near(px[0], want, what + " corner");
  }
}

TEST_F(track_gl, an_empty_track_is_black_and_programs_are_rebuilt_only_on_changes) {
  test_render render;
  render.recompile_pending = false;
  g_render = &render;
  ktv_track& track = new_track();
  for (const rgba& p : blend(track))
    ASSERT_EQ((std::array<int, 4>{p.r, p.g, p.b, p.a}), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_FALSE(track.blend_rebuild);
  EXPECT_TRUE(track.wipe_program.compiled);
  EXPECT_TRUE(render.recompile_pending) << "the first wipe build tells the output render";
  const GLuint empty_program = track.program;
  // The black picture is kept from frame to frame, not drawn again.
  const GLuint black = track.get_output_texture();
  blend(track);
  EXPECT_EQ(track.get_output_texture(), black);

  render.recompile_pending = false;
  const ktv_wptr<ktv_layer> layer = track.create_layer(solid_clip({255, 0, 0, 255}), 1);
  EXPECT_TRUE(track.blend_rebuild);
  blend(track);
  EXPECT_NE(track.program, empty_program);
  EXPECT_FALSE(render.recompile_pending) << "a slot change leaves the output mix alone";
  const GLuint one_layer = track.program;
  blend(track);
  EXPECT_FALSE(track.blend_rebuild);
  EXPECT_EQ(track.program, one_layer);

  // A render-mode change reaches the track through the layer's draw.
  layer->mode_combo.set_selection(4);
  layer->draw();
  EXPECT_TRUE(track.blend_rebuild);

  track.set_wipe_mode_by_name("cut");
  EXPECT_EQ(track.get_wipe_mode(), 1);
  EXPECT_TRUE(render.recompile_pending);
  track.set_wipe_mode_by_name("no such wipe");
  EXPECT_EQ(track.get_wipe_mode(), 1);

  // The layer shown, then gone again: the track is black once more.
  EXPECT_EQ(blend(track)[kH / 2 * kW + kW / 2], (rgba{255, 0, 0, 255}));
  track.remove_layer_at(1);
  for (const rgba& p : blend(track))
    ASSERT_EQ((std::array<int, 4>{p.r, p.g, p.b, p.a}), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(track_gl, a_layer_left_without_its_clip_shows_nothing) {
  ktv_wptr<ktv_layer> high;
  ktv_track& track = two_layer_track(high);
  expect_near(blend(track)[kH / 2 * kW + kW / 2], as_color(kHighColour), "both layers");
  // OSC "load" without a media takes the clip away: the layer stays and shows nothing, not the
  // picture its texture unit held before.
  ASSERT_TRUE(ktv::test::osc_command(*high.raw(), "/ktv/track/1/layer/2", "load"));
  ASSERT_TRUE(track.get_layer(1));
  EXPECT_FALSE(track.get_layer(1)->get_clip());
  expect_near(blend(track)[kH / 2 * kW + kW / 2], as_color(kLowColour), "the lower layer shows through");
}

TEST_F(track_gl, a_clip_without_a_picture_yet_blends_as_black) {
  ktv_wptr<ktv_layer> high;
  ktv_track& track = two_layer_track(high);
  expect_near(blend(track)[kH / 2 * kW + kW / 2], as_color(kHighColour), "both layers");
  // The upper clip keeps its media but has no picture this frame (a video before its first
  // decoded frame): its unit shows black, not the picture the unit held the frame before.
  const GLuint upper_picture = clips_.back()->clip_texture;
  clips_.back()->clip_texture = 0;
  glActiveTexture(GL_TEXTURE1);  // what the upper layer's unit held before
  glBindTexture(GL_TEXTURE_2D, upper_picture);
  glActiveTexture(GL_TEXTURE0);
  expect_near(blend(track)[kH / 2 * kW + kW / 2], {0, 0, 0, 1}, "black in place of the upper clip");
}

TEST_F(track_gl, without_mode_tables_a_track_still_blends_with_the_normal_mode) {
  compositing_set_mode_tables({});
  ktv_track& track = new_track();
  EXPECT_EQ(track.wipe_mode_combo.get_text(), "");
  const ktv_wptr<ktv_layer> layer = track.create_layer(solid_clip({255, 128, 0, 255}), 1);
  layer->scale_mode_combo.set_selection(kScaleModeFill);
  layer->opacity_slider.setValue(0.5f);
  const std::vector<rgba> px = blend(track);
  expect_near(px[kH / 2 * kW + kW / 2], {0.5, 128 / 255.0 * 0.5, 0, 1}, "built-in normal mode");
  EXPECT_FALSE(track.wipe_program.compiled) << "no wipe mode to build";
}

TEST_F(track_gl, dropped_files_become_clips_on_free_slots) {
  const std::string png = ktv::test::fresh_folder("track-drop") + "/grey.png";
  {
    FIBITMAP* bitmap = FreeImage_Allocate(4, 4, 24);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, png.c_str(), 0));
    FreeImage_Unload(bitmap);
  }
  ktv_track& track = new_track();
  for (int i = 0; i < 3; ++i) track.create_layer({}, i);
  EXPECT_TRUE(track.drop_files({png, "/no/such/file.png"}));
  const ktv_wptr<ktv_layer> dropped = track.get_layer(3);
  ASSERT_TRUE(dropped);
  ASSERT_TRUE(dropped->get_clip());
  EXPECT_EQ(dropped->get_clip()->media, cache().open(png));
  const ktv_wptr<ktv_clip> clip = dropped->get_clip();

  // A full track takes nothing; the clip made for the file goes again.
  const size_t pending = g_widgetregistry->pending_deletions();
  EXPECT_TRUE(track.drop_files({png}));
  EXPECT_EQ(g_widgetregistry->pending_deletions(), pending + 1);
  g_widgetregistry->delete_pending();

  // The clip made for a layer goes with the layer.
  track.remove_layer_at(3);
  g_widgetregistry->delete_pending();
  g_widgetregistry->delete_pending();
  EXPECT_FALSE(clip);
}

// The rectangles where the last GUI frame drew the texture.
std::vector<ImVec4> texture_drawn_at(GLuint texture) {
  std::vector<ImVec4> found;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture))) continue;
      ImVec4 r(1e9f, 1e9f, -1e9f, -1e9f);
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImVec2 p =
            list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])].pos;
        r = ImVec4(std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y));
      }
      if (cmd.ElemCount) found.push_back(r);
    }
  }
  return found;
}

// The tile shows the track's picture at the output's proportions inside its own rectangle, at any
// size it is given; one too small for a picture shows none (and the GUI's own checks of balanced
// styles and child windows end the program on misuse).
TEST_F(track_gl, the_tile_draws_at_any_size) {
  ktv_track& track = new_track();
  track.create_layer(solid_clip({10, 20, 30, 255}), 0);
  blend(track);
  ASSERT_NE(track.get_output_texture(), 0u);
  int W = 0, H = 0;
  compositing_render_size(W, H);
  ASSERT_GT(W, 0);
  ktv::test::create_headless_imgui(800, 600);
  // The window's first item starts at (8, 8); a size of 0 is the rest of the window (400 x 300).
  const struct {
    ImVec2 size, fills;
    bool picture;
  } rows[] = {{ImVec2(300, 200), ImVec2(300, 200), true},
              {ImVec2(20, 10), ImVec2(20, 10), false},
              {ImVec2(0, 0), ImVec2(384, 284), true}};
  for (const auto& r : rows) {
    ktv::test::headless_window_frame(ImVec2(400, 300), [&] { return track.imgui_draw("Track 1", r.size); });
    ImGui::Render();
    const std::vector<ImVec4> drawn = texture_drawn_at(track.get_output_texture());
    ASSERT_EQ(drawn.size(), r.picture ? 1u : 0u) << r.size.x << " x " << r.size.y;
    if (!r.picture) continue;
    const ImVec4 at = drawn[0];
    EXPECT_GE(at.x, 8.0f) << r.size.x;
    EXPECT_GE(at.y, 8.0f) << r.size.x;
    EXPECT_LE(at.z, 8.0f + r.fills.x) << r.size.x;
    EXPECT_LE(at.w, 8.0f + r.fills.y) << r.size.x;
    EXPECT_GT(at.z - at.x, r.fills.x / 2) << "the picture takes most of the tile's width";
    EXPECT_NEAR((at.w - at.y) / (at.z - at.x), static_cast<float>(H) / static_cast<float>(W), 0.02f) << r.size.x;
  }
  ImGui::DestroyContext();
  EXPECT_FALSE(track.wipe_rebuild);
}

// Every output pixel whose centre the matrix sends well inside the picture's red inner part is red;
// every one it sends outside the picture or onto its transparent border is black.
void expect_where_the_matrix_says(const std::vector<rgba>& px, const t_layer_matrix& m, int mw, int mh,
                                  const std::string& what, int& red_pixels) {
  const double margin = 0.3;  // in media texels, around the edges where sampling may go either way
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double u = (x + 0.5) / kW, v = (y + 0.5) / kH;
      const double tx = (m[0] * u + m[4] * v + m[12]) * mw, ty = (m[1] * u + m[5] * v + m[13]) * mh;
      const bool inside = tx > 1 + margin && tx < mw - 1 - margin && ty > 1 + margin && ty < mh - 1 - margin;
      const bool outside = tx < 1 - margin || tx > mw - 1 + margin || ty < 1 - margin || ty > mh - 1 + margin;
      const rgba p = px[y * kW + x];
      if (inside) {
        ++red_pixels;
        EXPECT_EQ((std::array<int, 3>{p.r, p.g, p.b}), (std::array<int, 3>{255, 0, 0})) << what << " " << x << "," << y;
      } else if (outside) {
        EXPECT_EQ((std::array<int, 3>{p.r, p.g, p.b}), (std::array<int, 3>{0, 0, 0})) << what << " " << x << "," << y;
      }
    }
  }
}

TEST_F(track_gl, aspect_and_pixelwise_put_the_picture_where_the_matrix_says) {
  // A 16 x 16 picture: red inside a transparent border one texel wide (clamped sampling outside the
  // picture repeats the border, so the bars stay black).
  const int mw = 16, mh = 16;
  std::vector<rgba> texels(mw * mh, rgba{0, 0, 0, 0});
  for (int y = 1; y < mh - 1; ++y)
    for (int x = 1; x < mw - 1; ++x) texels[y * mw + x] = {255, 0, 0, 255};
  struct placement {
    const char* name;
    std::function<void(ktv_layer&)> set_up;
    std::pair<int, int> red_at, black_at;
  };
  const placement cases[] = {
      {"aspect", [](ktv_layer& l) { l.scale_mode_combo.set_selection(kScaleModeAspect); }, {32, 16}, {6, 16}},
      {"pixelwise quarter",
       [](ktv_layer& l) {
         l.scale_mode_combo.set_selection(kScaleModePixelwise);
         l.pixel_width.set_value(kW / 2);
         l.pixel_height.set_value(kH / 2);
       },
       {16, 8},
       {48, 24}},
      {"pixelwise moved",
       [](ktv_layer& l) {
         l.scale_mode_combo.set_selection(kScaleModePixelwise);
         l.pixel_x.set_value(40);
         l.pixel_y.set_value(8);
         l.pixel_width.set_value(16);
         l.pixel_height.set_value(16);
       },
       {48, 16},
       {16, 16}},
      {"pixelwise width 0",
       [](ktv_layer& l) {
         l.scale_mode_combo.set_selection(kScaleModePixelwise);
         l.pixel_width.set_value(0);
       },
       {-1, -1},
       {-1, -1}},
  };
  for (const placement& c : cases) {
    ktv_track& track = new_track();
    const ktv_wptr<ktv_layer> layer = track.create_layer(clip_of(mw, mh, texels), 0);
    c.set_up(*layer);
    const std::vector<rgba> px = blend(track);
    const t_layer_matrix m = layer->get_transform_matrix();
    for (float f : m) ASSERT_TRUE(std::isfinite(f)) << c.name;
    int red = 0;
    expect_where_the_matrix_says(px, m, mw, mh, c.name, red);
    if (c.red_at.first < 0) continue;
    EXPECT_GT(red, 0) << c.name;
    EXPECT_EQ(px[c.red_at.second * kW + c.red_at.first].r, 255) << c.name;
    EXPECT_EQ(px[c.black_at.second * kW + c.black_at.first].r, 0) << c.name;
  }
}

TEST_F(track_gl, a_narrower_picture_fitted_by_aspect_leaves_its_side_bars_black_unless_the_layer_repeats) {
  // 4:3, red to its very edges, into the 2:1 render: the picture is 43 wide in the middle.
  const int mw = 16, mh = 12;
  const std::vector<rgba> red(mw * mh, rgba{255, 0, 0, 255});
  const struct {
    int repeat;  // 0 none, 1 X, 2 Y, 3 both
    bool red_bars;
  } cases[] = {{0, false}, {2, false}, {1, true}, {3, true}};
  for (const auto& c : cases) {
    ktv_track& track = new_track();
    const ktv_wptr<ktv_layer> layer = track.create_layer(clip_of(mw, mh, red), 0);
    layer->scale_mode_combo.set_selection(kScaleModeAspect);
    layer->repeat_combo.set_selection(c.repeat);
    const std::vector<rgba> px = blend(track);
    for (int y : {1, kH / 2, kH - 2}) {
      EXPECT_EQ(px[y * kW + kW / 2].r, 255) << "the picture, repeat " << c.repeat;
      for (int x : {1, 6, kW - 7, kW - 2}) {
        const rgba p = px[y * kW + x];
        if (c.red_bars) {
          EXPECT_EQ(p.r, 255) << "repeated " << c.repeat << " at " << x << "," << y;
        } else {
          EXPECT_EQ((std::array<int, 3>{p.r, p.g, p.b}), (std::array<int, 3>{0, 0, 0}))
              << "a side bar, repeat " << c.repeat << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(track_gl, the_layer_preview_shows_the_clip_faded_by_its_opacity) {
  ktv_track& track = new_track();
  const ktv_wptr<ktv_layer> layer = track.create_layer(solid_clip({40, 200, 120, 255}), 0);
  layer->scale_mode_combo.set_selection(kScaleModeFill);
  layer->opacity_slider.setValue(0.5f);
  layer->render_preview(16, 8);
  ASSERT_NE(layer->get_preview_texture(), 0u);
  std::vector<rgba> px(16 * 8);
  glBindTexture(GL_TEXTURE_2D, layer->get_preview_texture());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  expect_near(px[4 * 16 + 8], {40 / 255.0, 200 / 255.0, 120 / 255.0, 0.5}, "preview");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(track_gl, pictures_and_videos_show_through_the_plain_media_clip) {
  const std::string folder = ktv::test::fresh_folder("track-media");
  const std::string png = folder + "/teal.png";
  {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 32);
    for (unsigned y = 0; y < 8; ++y) {
      BYTE* row = FreeImage_GetScanLine(bitmap, y);
      for (unsigned x = 0; x < 8; ++x)
        row[x * 4 + FI_RGBA_RED] = 20, row[x * 4 + FI_RGBA_GREEN] = 160, row[x * 4 + FI_RGBA_BLUE] = 170,
                    row[x * 4 + FI_RGBA_ALPHA] = 255;
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, png.c_str(), 0));
    FreeImage_Unload(bitmap);
  }
  // Red above blue: the picture's top row must end up at the top of the track.
  const std::string mp4 = folder + "/red_over_blue.mp4";
  ASSERT_TRUE(ktv::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=0xFF0000:size=32x32:rate=10", "-f", "lavfi", "-i",
                                     "color=c=0x0000FF:size=32x16:rate=10", "-filter_complex", "[0][1]overlay=0:16",
                                     "-t", "1", "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", mp4}));
  // The same in 4:4:4, which the decoder hands on as BGRA rows rather than planes.
  const std::string mkv = folder + "/red_over_blue_444.mkv";
  ASSERT_TRUE(ktv::test::run_ffmpeg({"-i", mp4, "-c:v", "ffv1", "-pix_fmt", "yuv444p", mkv}));

  // Clips draw their media through the media's decode shader: the shipped packs.
  ktv_effectmanager shipped(std::string(KTV_BIN_DIR) + "/effects/");
  g_effectmanager = &shipped;
  struct manager_reset {
    ~manager_reset() { g_effectmanager = nullptr; }
  } reset_after;
  struct shown {
    std::string path;
    color top, bottom;
  };
  const color teal{20 / 255.0, 160 / 255.0, 170 / 255.0, 1};
  for (const shown& s :
       {shown{png, teal, teal}, shown{mp4, {1, 0, 0, 1}, {0, 0, 1, 1}}, shown{mkv, {1, 0, 0, 1}, {0, 0, 1, 1}}}) {
    ktv_cached_media* media = cache().open(s.path);
    ASSERT_NE(media, nullptr) << s.path;
    if (auto* picture = dynamic_cast<ktv_cached_pic*>(media)) picture->wait_loaded();
    auto clip = std::make_unique<ktv_clip>();
    clip->set_media(media);
    ktv_track& track = new_track();
    const ktv_wptr<ktv_layer> layer = track.create_layer(ktv_wptr<ktv_clip>(clip.get()), 0);
    layer->scale_mode_combo.set_selection(kScaleModeFill);
    // The decoder delivers its first picture after a few frames; black until then.
    std::vector<rgba> px;
    const auto black = [&] { return px.empty() || (px[4 * kW + kW / 2].r == 0 && px[4 * kW + kW / 2].b == 0); };
    for (int frame = 0; frame < 500 && black(); ++frame) {
      frame_clock_set(frame * 10.0);
      ++g_frame_counter;
      cache().update();
      layer->render_clip();
      px = blend(track);
      if (black()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double tolerance = 16.0 / 255;
    for (const auto& [row, want] : {std::pair{kH - 4, s.top}, std::pair{3, s.bottom}}) {
      const rgba p = px[row * kW + kW / 2];
      EXPECT_NEAR(unit(p.r), want.r, tolerance) << s.path << " row " << row;
      EXPECT_NEAR(unit(p.g), want.g, tolerance) << s.path << " row " << row;
      EXPECT_NEAR(unit(p.b), want.b, tolerance) << s.path << " row " << row;
    }
    track.clear();
    while (track.deletion_queue_size()) track.update();
    clip.reset();
  }
}

// The size of a texture's level 0.
std::array<GLint, 2> texture_size(GLuint texture) {
  std::array<GLint, 2> size{0, 0};
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
  glBindTexture(GL_TEXTURE_2D, 0);
  return size;
}

TEST_F(track_gl, a_video_larger_than_the_render_is_converted_at_the_render_size_unless_shown_larger) {
  // A still, detailed 4:2:0 picture twice the render size on each axis.
  const std::string folder = ktv::test::fresh_folder("track-pass-size");
  const std::string mp4 = folder + "/detail.mp4";
  ASSERT_TRUE(ktv::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=128x64:rate=1", "-t", "1", "-r", "10", "-c:v",
                                     "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", mp4}));
  ktv_effectmanager shipped(std::string(KTV_BIN_DIR) + "/effects/");
  g_effectmanager = &shipped;
  struct manager_reset {
    ~manager_reset() { g_effectmanager = nullptr; }
  } reset_after;
  ktv_cached_media* media = cache().open(mp4);
  ASSERT_NE(media, nullptr);
  ASSERT_EQ(media->get_shader_name(), "sys_yuv420bgra");

  struct shown {
    const char* what;
    std::function<void(ktv_clip&, ktv_layer&)> set_up;
    std::array<GLint, 2> pass;
  };
  const std::array<GLint, 2> render{kW, kH}, full{128, 64};
  const shown cases[] = {
      {"filling the render", [](ktv_clip&, ktv_layer&) {}, render},
      // The reference: a shader named by the clip itself might count in pixels, so it runs at the
      // media's size.
      {"full-size conversion", [&](ktv_clip& c, ktv_layer&) { c.shader_override = media->get_shader_name(); }, full},
      {"a layer zoomed in", [](ktv_clip&, ktv_layer& l) { l.scale_slider.setValue(0.4f); }, full},
      {"the finaliser, whose blur counts in pixels", [](ktv_clip& c, ktv_layer&) { c.finaliser_active = true; }, full},
  };
  std::vector<std::unique_ptr<ktv_clip>> clips;
  std::vector<std::pair<ktv_track*, ktv_wptr<ktv_layer>>> shows;
  for (const shown& c : cases) {
    clips.push_back(std::make_unique<ktv_clip>());
    clips.back()->set_media(media);
    clips.back()->speed_slider.setValue(0.5f);  // paused on the first picture
    ktv_track& track = new_track();
    const ktv_wptr<ktv_layer> layer = track.create_layer(ktv_wptr<ktv_clip>(clips.back().get()), 0);
    layer->scale_mode_combo.set_selection(kScaleModeFill);
    c.set_up(*clips.back(), *layer);
    shows.emplace_back(&track, layer);
  }
  // Every clip's decoder delivers its first picture after a few frames.
  std::vector<std::vector<rgba>> px(shows.size());
  const auto all_shown = [&] {
    return std::all_of(px.begin(), px.end(), [](const std::vector<rgba>& p) {
      return std::any_of(p.begin(), p.end(), [](rgba c) { return c.r + c.g + c.b > 60; });
    });
  };
  std::vector<std::array<GLint, 2>> passes(shows.size());
  for (int frame = 0; frame < 1000 && !all_shown(); ++frame) {
    frame_clock_set(frame * 10.0);
    ++g_frame_counter;
    cache().update();
    for (size_t i = 0; i < shows.size(); ++i) {
      shows[i].second->render_clip();
      passes[i] = texture_size(clips[i]->clip_texture);
      px[i] = blend(*shows[i].first);
    }
    if (!all_shown()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(all_shown());
  for (size_t i = 0; i < shows.size(); ++i) EXPECT_EQ(passes[i], cases[i].pass) << cases[i].what;

  // The output of the smaller pass against the full-size conversion: the same up to filtering.
  double total = 0;
  int largest = 0;
  for (size_t n = 0; n < px[0].size(); ++n) {
    for (const auto& [a, b] :
         {std::pair{px[0][n].r, px[1][n].r}, std::pair{px[0][n].g, px[1][n].g}, std::pair{px[0][n].b, px[1][n].b}}) {
      const int d = std::abs(static_cast<int>(a) - static_cast<int>(b));
      largest = std::max(largest, d);
      total += d;
    }
  }
  const double mean = total / (3.0 * static_cast<double>(px[0].size()));
  EXPECT_LE(largest, 3) << "mean difference " << mean;
  EXPECT_LE(mean, 0.5) << "largest difference " << largest;

  for (auto& [track, layer] : shows) {
    track->clear();
    while (track->deletion_queue_size()) track->update();
  }
  clips.clear();
}

}  // namespace

TEST_F(track_gl, a_patch_preview_strip_covers_its_share_of_the_picture) {
  ktv_track& track = new_track();
  const ktv_wptr<ktv_layer> layer = track.create_layer(solid_clip({200, 30, 60, 255}), 0);
  layer->scale_mode_combo.set_selection(kScaleModeFill);
  blend(track);
  constexpr int W = 384, H = 16;
  textures_.push_back(
      ktv::test::make_rgba_texture(W, H, std::vector<rgba>(W * H, rgba{0, 0, 0, 255}), GL_CLAMP_TO_EDGE));
  ktv_patch patch;
  patch.preview_texture = textures_.back();
  track.render_patch_preview_strip(3, 1, patch);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  std::vector<rgba> px(W * H);
  glBindTexture(GL_TEXTURE_2D, patch.preview_texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // Strip 1 of 3 is x 128 to 255 (its edge columns are filtered); the other strips keep what they held.
  for (const int x : {0, 127, 130, 200, 253, 256, 383}) {
    const bool inside = x >= 128 && x <= 255;
    expect_near(px[(H / 2) * W + x], inside ? as_color({200, 30, 60, 255}) : color{0, 0, 0, 1},
                "x " + std::to_string(x));
  }
}
