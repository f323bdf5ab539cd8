// The layer's control panel: the preview quad for the fitting modes, repeats, translation and
// rotation; the panel's layout decisions; the scale pivots; and a drag in the GUI preview.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "core/ktv_configuration.h"
#include "gl/gl_render_target.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_test_env.h"
#include "support/ktv_widget_gl_fixture.h"
#include "widgets/ktv_widget_input.h"

namespace {

using ktv::test::sized_media;
using ktv::test::texture_clip;

// Builds one layer over a clip, a media and a small red texture, then checks what its control
// panel computes and draws. The fixture owns that chain: layer_of() makes the parts from the
// texture up to the layer, and TearDown() takes them apart from the layer down. Some tests call
// the geometry and layout functions directly, with an output of 1920 x 1080 taken from the
// settings. Others draw headless ImGui frames and read back the return value, the vertices or a
// slider. Those need an ImGui context created first and destroyed at their end.
class layer_panel : public ktv::test::widget_gl_test {
 protected:
  void SetUp() override {
    widget_gl_test::SetUp();
    // A fatal assertion in the base SetUp() ends that function but not this one, so it has to be
    // asked for. GoogleTest still runs TearDown() afterwards, which therefore has to cope with
    // members that were not set.
    if (HasFatalFailure()) return;
    ktv::test::reset_settings();
    config_ = std::make_unique<ktv_singleton_ref<ktv_configuration>>();
    (*config_)->set_int("/windows/out/", "sizeX", 1920);
    (*config_)->set_int("/windows/out/", "sizeY", 1080);
    // Tests pick presets by index, such as 5 for the second screen, so the mode table has to be a
    // known one.
    ktv::test::use_shipped_mode_tables();
    // A fixed answer keeps the state of a real keyboard out of the results.
    set_widget_shift_source([] { return false; });
  }
  void TearDown() override {
    // Users go before what they use: the layer refers to the clip, the clip to the media, and the
    // media carries the texture name.
    layer_.reset();
    clip_.reset();
    media_.reset();
    // The texture is deleted while the base GL fixture is still up; 0 means that no test made one.
    if (texture_) glDeleteTextures(1, &texture_);
    set_widget_shift_source({});
    widget_gl_test::TearDown();
    config_.reset();
  }
  // A layer showing a w x h picture.
  ktv_layer& layer_of(int w, int h) {
    // The texture stays 2 x 2 whatever w and h are. The fitting works with the size the media
    // reports, so no large picture is needed.
    texture_ = ktv::test::make_rgba_texture(2, 2, std::vector<ktv::test::rgba>(4, {255, 0, 0, 255}), GL_CLAMP_TO_EDGE);
    media_ = std::make_unique<sized_media>(w, h);
    media_->texture = texture_;
    // The clip gets a bare pointer to the media, and the layer a weak one to the clip; the
    // fixture's unique_ptrs are the owners. A further call replaces all three, so a layer
    // reference from an earlier call is dead after it.
    clip_ = std::make_unique<texture_clip>(media_.get());
    layer_ = std::make_unique<ktv_layer>();
    layer_->set_clip(ktv_wptr<ktv_clip>(clip_.get()));
    return *layer_;
  }

  std::unique_ptr<ktv_singleton_ref<ktv_configuration>> config_;
  GLuint texture_ = 0;
  std::unique_ptr<sized_media> media_;
  std::unique_ptr<texture_clip> clip_;
  std::unique_ptr<ktv_layer> layer_;
};

// Positions are in units of the output, so 0..1 spans it and larger or negative values lie
// outside. Corners 0 and 2 are opposite, which is enough to fix the place and size of an unrotated
// quad.
TEST_F(layer_panel, preview_quad_follows_fitting_repeat_translation_and_rotation) {
  struct quad_case {
    const char* name;
    int mw, mh;
    std::function<void(ktv_layer&)> set_up;
    float x0, y0, x2, y2;  // corners 0 and 2
    float u2, v0;          // tiles
  };
  // The output's width over its height, 1.778. A square picture fitted by height fills 1 / a =
  // 0.5625 of the width, so its edges are at 0.5 - 0.28125 and 0.5 + 0.28125.
  const float a = 1920.0f / 1080.0f;
  const quad_case cases[] = {
      {"fill", 640, 480, [](ktv_layer& l) { l.scale_mode_combo.set_selection(kScaleModeFill); }, 0, 0, 1, 1, 1, 1},
      {"aspect square", 1080, 1080, [](ktv_layer& l) { l.scale_mode_combo.set_selection(kScaleModeAspect); },
       0.5f - 0.5f / a, 0, 0.5f + 0.5f / a, 1, 1, 1},
      {"pixelwise quarter", 1920, 1080,
       [](ktv_layer& l) {
         // 960 x 540 pixels are half the output each way. Pixel y 0 ends up at quad y 1, because v
         // is 1 at corner 0: the quad's y runs against the texture's.
         l.scale_mode_combo.set_selection(kScaleModePixelwise);
         l.pixel_width.set_value(960);
         l.pixel_height.set_value(540);
       },
       0, 0.5f, 0.5f, 1, 1, 1},
      {"preset second screen", 1920, 1080, [](ktv_layer& l) { l.scale_mode_combo.set_selection(5); }, 1, 0, 2, 1, 1, 1},
      {"one to one, X repeat", 960, 1080,
       [](ktv_layer& l) {
         // A 960 wide picture takes half of the 1920 output. Nine tiles are 4.5 outputs wide, so
         // around the centre they reach from -1.75 to 2.75, and u runs to 9 while v stays at one
         // tile.
         l.scale_mode_combo.set_selection(kScaleModeOneToOne);
         l.repeat_combo.set_selection(1);
       },
       0.5f - 9 * 0.25f, 0, 0.5f + 9 * 0.25f, 1, 9, 1},
      {"moved right by 0.5", 640, 480,
       [](ktv_layer& l) {
         l.scale_mode_combo.set_selection(kScaleModeFill);
         // The slider rests at 0.5, and lower values move the picture right: 0.25 less on the
         // slider is 0.5 of the output width.
         l.translation_x_slider.setValue(0.25f);
       },
       0.5f, 0, 1.5f, 1, 1, 1},
  };
  for (const quad_case& c : cases) {
    ktv_layer& layer = layer_of(c.mw, c.mh);
    c.set_up(layer);
    const t_layer_preview_quad q = layer.get_preview_quad();
    EXPECT_NEAR(q.pos[0][0], c.x0, 1e-5) << c.name;
    EXPECT_NEAR(q.pos[0][1], c.y0, 1e-5) << c.name;
    EXPECT_NEAR(q.pos[2][0], c.x2, 1e-5) << c.name;
    EXPECT_NEAR(q.pos[2][1], c.y2, 1e-5) << c.name;
    EXPECT_FLOAT_EQ(q.uv[2][0], c.u2) << c.name;
    EXPECT_FLOAT_EQ(q.uv[0][1], c.v0) << c.name;
  }
  // A quarter turn keeps the picture's output proportions: corner 0 moves to (0.5 + 0.5 / a, 0.5 - 0.5 a).
  ktv_layer& turned = layer_of(640, 480);
  turned.scale_mode_combo.set_selection(kScaleModeFill);
  // 0.5 is no rotation and 0.75 a quarter turn. In pixels from the centre, corner 0 goes from
  // (-960, -540) to (540, -960), which is 540 / 1920 = 0.281 right and 960 / 1080 = 0.889 up.
  // Turning the 0..1 coordinates themselves would distort the picture.
  turned.rotation_slider.setValue(0.75f);
  const t_layer_preview_quad q = turned.get_preview_quad();
  EXPECT_NEAR(q.pos[0][0], 0.5f + 0.5f / a, 1e-5);
  EXPECT_NEAR(q.pos[0][1], 0.5f - 0.5f * a, 1e-5);
}

// Reading the matrix changes nothing: every pass of a frame gets the same matrix, and a preset
// rectangle reaches the pixel controls only through the layer's own step.
TEST_F(layer_panel, the_matrix_is_read_without_writing_and_the_preset_step_fills_the_pixel_controls) {
  ktv_layer& layer = layer_of(1920, 1080);
  layer.scale_mode_combo.set_selection(5);
  const auto preset = parse_layer_preset(ktv_layer::scale_mode_names()[5].utf8_string());
  ASSERT_TRUE(preset);
  // Takes a copy of the values at the moment of the call, so that states before and after can be
  // compared.
  const auto controls = [&] {
    std::vector<int> v;
    for (const ktv_intcontrol* c : layer.pixel_controls) v.push_back(c->get_value());
    return v;
  };
  const std::vector<int> before = controls();
  // If the controls held the preset's numbers already, the later checks could not tell a write
  // from no write.
  ASSERT_NE(before, (std::vector<int>{preset->x, preset->y, preset->width, preset->height}));
  const t_layer_matrix first = layer.get_transform_matrix();
  EXPECT_EQ(layer.get_transform_matrix(), first) << "a second reader in the frame";
  EXPECT_EQ(controls(), before) << "reading the matrix wrote the pixel controls";

  layer.apply_scale_preset();
  EXPECT_EQ(controls(), (std::vector<int>{preset->x, preset->y, preset->width, preset->height}));
  EXPECT_EQ(layer.get_transform_matrix(), first) << "the matrix takes the preset's own rectangle";
}

TEST_F(layer_panel, layout_takes_two_columns_when_low_and_fewer_pixel_fields_when_narrow) {
  // Ten rows of 18 + 4 spacing and 8 padding: 228.
  const std::tuple<float, int> heights[] = {{227.9f, 2}, {228, 1}, {600, 1}};
  for (const auto& [h, columns] : heights) EXPECT_EQ(layer_panel_columns(h, 4, 8), columns) << h;
  // The limits count as wide enough: 208 still gives four fields and 162 three, so a fourth field
  // costs 46. Two is the smallest answer, even at a width of 20.
  const std::tuple<float, int> widths[] = {{208, 4}, {207.9f, 3}, {162, 3}, {161.9f, 2}, {20, 2}};
  for (const auto& [w, per_row] : widths) EXPECT_EQ(layer_pixel_fields_per_row(w, 8), per_row) << w;
}

// Pivot positions run over 0..10 with the picture's centre at 5. A pivot sits 5 x scale away from
// it, so half size puts the pair at 2.5 and 7.5.
TEST_F(layer_panel, pivots_sit_at_the_picture_edges_and_set_the_scale) {
  ktv_layer& layer = layer_of(640, 480);
  layer.scale_slider.setValue(0.1f);  // half size
  layer.place_pivots();
  EXPECT_FLOAT_EQ(layer.pivot_left.get_position().first, 2.5f);
  EXPECT_FLOAT_EQ(layer.pivot_right.get_position().first, 7.5f);
  EXPECT_FLOAT_EQ(layer.pivot_left.get_position().second, 7.5f);
  // The distance from the centre, divided by 5, is the scale, and the slider holds a fifth of
  // that: x = 6 gives 0.2 and so 0.04. The side does not matter, so 0 and 10 agree. The last entry
  // has to stay last, as the get_scale() check after the loop depends on it.
  const std::pair<float, float> moves[] = {{5.0f, 0.0f}, {10.0f, 0.2f}, {0.0f, 0.2f}, {6.0f, 0.04f}};
  for (const auto& [x, scale] : moves) {
    layer.pivot_right.set_x(x);
    layer.scale_from_pivot(layer.pivot_right);
    EXPECT_NEAR(layer.scale_slider.getValue(), scale, 1e-6) << x;
  }
  EXPECT_FLOAT_EQ(layer.get_scale(), 5 * 0.04f);
  layer.pivot_right.set_x(5);
  // Goes through the event path instead of calling scale_from_pivot(). The slider becomes 0, but
  // get_scale() keeps a floor of 1e-7, so the scale does not reach zero.
  layer.on_child_event({LAYER_EVENT_PIVOT_RIGHT, 0, 0, t_widget_event_kind::POINTER_DRAG});
  EXPECT_FLOAT_EQ(layer.get_scale(), 1e-7f) << "a pivot dragged onto the centre";
}

TEST_F(layer_panel, controls_draw_in_every_layout_and_mode) {
  ktv_layer& layer = layer_of(640, 480);
  ktv::test::create_headless_imgui(800, 800);
  // Mode 4 is the first preset, behind the four fitting modes.
  for (const int mode : {kScaleModeFill, kScaleModePixelwise, 4}) {
    layer.scale_mode_combo.set_selection(mode);
    // The sizes hit the layout limits: 600 high gives one column, 150 is below 228 and gives two,
    // and 120 wide leaves two pixel fields per row.
    for (const ImVec2 size : {ImVec2(600, 600), ImVec2(600, 150), ImVec2(120, 600)}) {
      for (const bool hide_copy : {false, true}) {
        // ImGui's own checks (balanced styles, columns and ids) end the program on misuse.
        EXPECT_FALSE(ktv::test::headless_window_frame(size, [&] { return layer.imgui_draw_controls(hide_copy); }))
            << mode << " " << size.x << "x" << size.y;
      }
    }
  }
  ImGui::DestroyContext();
}

// The corners of the picture the GUI drew with that texture (the first image quad in the host window).
std::vector<ImVec2> drawn_picture(GLuint texture) {
  // Has to run after a frame that drew the "host" window and before the next one, which refills
  // the draw list. The result is empty if nothing was drawn with the texture.
  std::vector<ImVec2> corners;
  const ImDrawList* list = ImGui::FindWindowByName("host")->DrawList;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    if (cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)) || cmd.ElemCount < 6) continue;
    // Indices count from the command's own vertex offset, which has to be added. Six of them make
    // the quad's two triangles, so two of its corners come twice.
    for (unsigned i = 0; i < 6; ++i)
      corners.push_back(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]].pos);
    break;
  }
  return corners;
}

// The Layers window's rows and its content pane show a picture as the output does: a 4 : 3 clip
// fitted by aspect into the 16 : 9 output stays 4 : 3 in boxes of every shape, centred in the box.
TEST_F(layer_panel, the_preview_keeps_the_picture_aspect_in_boxes_of_every_shape) {
  ktv_layer& layer = layer_of(640, 480);
  layer.scale_mode_combo.set_selection(kScaleModeAspect);
  ktv::test::create_headless_imgui(800, 800);
  const ImVec2 boxes[] = {{300, 195}, {100, 300}, {600, 100}, {160, 90}};
  for (const ImVec2& box : boxes) {
    // The box at the window padding (8, 8).
    ktv::test::headless_window_frame(ImVec2(800, 800), [&] { return layer.imgui_preview_in_box(box, 0); });
    const std::vector<ImVec2> corners = drawn_picture(texture_);
    ASSERT_EQ(corners.size(), 6u) << box.x << " x " << box.y;
    // Starts inside out, so that the first point replaces both limits.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    for (const ImVec2& p : corners) {
      lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
      hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    // The picture is 0.75 of the output wide and as high as it, and 0.75 x 16 / 9 = 4 / 3.
    EXPECT_NEAR((hi.x - lo.x) / (hi.y - lo.y), 4.0f / 3.0f, 0.01f) << box.x << " x " << box.y;
    EXPECT_NEAR((lo.x + hi.x) / 2, 8 + box.x / 2, 0.5f) << "centred across, " << box.x << " x " << box.y;
    EXPECT_NEAR((lo.y + hi.y) / 2, 8 + box.y / 2, 0.5f) << "centred down, " << box.x << " x " << box.y;
    EXPECT_LE(hi.x - lo.x, box.x + 0.5f);
    EXPECT_LE(hi.y - lo.y, box.y + 0.5f);
  }
  ImGui::DestroyContext();
}

TEST_F(layer_panel, a_drag_across_the_preview_moves_the_picture) {
  ktv_layer& layer = layer_of(1920, 1080);
  ktv::test::create_headless_imgui(400, 400);
  // Host window 400 x 200: region 384 x 184 (padding 8), wider than 16 : 9, so the picture is
  // 184 high and 184 x 16 / 9 wide.
  const float picture_width = 184.0f * 1920 / 1080;
  // Frames one second apart, so that two presses never make a double click (which resets the layer).
  const auto frame = [&](float mouse_x, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(mouse_x, 100);
    io.MouseDown[0] = down;
    ktv::test::headless_window_frame(
        ImVec2(400, 200), [&] { return layer.imgui_draw_pivots("layer"); }, 1.0f);
  };
  // A frame with the button up comes first, so that the next one is a fresh press over the
  // preview. The press alone must leave the slider at 0.5.
  frame(200, false);
  frame(200, true);
  EXPECT_FLOAT_EQ(layer.translation_x_slider.getValue(), 0.5f);
  frame(200 + picture_width / 2, true);
  EXPECT_NEAR(layer.translation_x_slider.getValue(), 0.25f, 2e-3) << "half a picture width";
  frame(200 + picture_width / 2, false);
  // Set while the button is up, so that the next drag starts from 0.1; half a picture width would
  // then take it to -0.15.
  layer.translation_x_slider.setValue(0.1f);
  frame(200, false);
  frame(200, true);
  frame(200 + picture_width / 2, true);
  EXPECT_FLOAT_EQ(layer.translation_x_slider.getValue(), 0.0f) << "kept within 0..1";
  frame(200, false);
  EXPECT_TRUE(ImGui::FindWindowByName("layerimgui_pivot_rt") != nullptr);
  ImGui::DestroyContext();
}

}  // namespace
