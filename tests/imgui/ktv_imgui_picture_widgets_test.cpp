// Picture widgets driven with synthetic GUI input: the palette takes clicks and dropped colours,
// the label field stores on Enter, the image button presses and places its quad, the plot samples
// its values in order, dashed lines draw their dashes.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_picture_widgets.h"

#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <vector>

namespace {

// Plays mouse and keyboard input into picture widgets inside a headless window and checks what
// they write back through their reference arguments. The widget calls sit in a body that runs once
// per frame, so results which may appear in any frame of a gesture are gathered with "or" in
// captured variables. Positions are worked out from the window padding of 8 and the widgets' own
// layout, so a change of either moves the points that must be hit. The dash test opens its own
// frames, and the fitted size is plain arithmetic that needs no ImGui context.
constexpr int kEnterKey = 13;

class picture_widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    ktv::test::create_headless_imgui(800, 600);
    // ImGui looks up Enter through this table, so setting KeysDown at the mapped index counts as
    // the key; unmapped, the label field would never see it.
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey;
  }
  void TearDown() override { ImGui::DestroyContext(); }
  void frame(float x, float y, bool down, const std::function<void()>& body) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = down;
    ktv::test::headless_window_frame(ImVec2(600, 500), [&] {
      // The frame helper wants a bool from its body; it is dropped here because results leave
      // through the captures.
      body();
      return false;
    });
  }
  // Press and release need a frame each, after one that only hovers, because ImGui detects clicks
  // by comparing the button between frames.
  void click(const ImVec2& at, const std::function<void()>& body) {
    frame(at.x, at.y, false, body);
    frame(at.x, at.y, true, body);
    frame(at.x, at.y, false, body);
  }
};

TEST_F(picture_widgets, palette_swatches_give_their_colour_and_take_dropped_ones) {
  wxString label = "Layer";
  ImVec4 colour(0, 0, 0, 1);
  std::vector<ImVec4> palette = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  const ImVec4 dragged(0.25f, 0.5f, 0.75f, 1);
  bool changed = false;
  // The editor at (100, 300): the swatches start 162 right of and 132 above it, 25 apart, two a row.
  auto body = [&] {
    ImGui::ColorButton("source", dragged);
    ImGui::SetCursorScreenPos(ImVec2(100, 300));
    changed = imgui_label_color_list(label, colour, palette) || changed;
  };
  // Swatch 1 is in the second column of the first row and swatch 2 in the first column of the
  // second; the added 10 moves the point from the corner to the inside.
  const ImVec2 swatch1(262 + 25 + 10, 168 + 10), swatch2(262 + 10, 168 + 25 + 10);
  click(swatch1, body);
  EXPECT_TRUE(changed);
  EXPECT_EQ(colour.y, 1) << "swatch 1's green";

  // A colour dragged from any colour button onto swatch 2.
  const ImVec2 source(15, 15);
  frame(source.x, source.y, false, body);
  frame(source.x, source.y, true, body);
  // The first step already moves about 64 pixels across, far beyond ImGui's drag threshold. The
  // last one ends on swatch 2, so the target is hovered before the release that delivers the
  // colour.
  for (int i = 1; i <= 4; ++i)
    frame(source.x + (swatch2.x - source.x) * i / 4, source.y + (swatch2.y - source.y) * i / 4, true, body);
  frame(swatch2.x, swatch2.y, false, body);
  frame(swatch2.x, swatch2.y, false, body);
  EXPECT_FLOAT_EQ(palette[2].x, 0.25f);
  EXPECT_FLOAT_EQ(palette[2].z, 0.75f);
  EXPECT_FLOAT_EQ(palette[0].x, 1) << "the others stay";

  // The label field: typed text is stored on Enter.
  changed = false;
  click(ImVec2(130, 310), body);
  ImGuiIO& io = ImGui::GetIO();
  // The characters wait in ImGui's queue until the next frame, where the active field takes them.
  // They replace the old text: the result is "Key", not "LayerKey".
  for (const char* c = "Key"; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
  frame(130, 310, false, body);
  EXPECT_EQ(label, "Layer") << "not before Enter";
  io.KeysDown[kEnterKey] = true;
  frame(130, 310, false, body);
  io.KeysDown[kEnterKey] = false;
  EXPECT_EQ(label, "Key");
  EXPECT_TRUE(changed);
}

TEST_F(picture_widgets, the_image_button_presses_and_places_its_quad_over_a_checkerboard) {
  struct step_case {
    float width, step;
  };
  // The expected steps fit the width divided by 200, rounded up and at least 10: 2001 / 200 =
  // 10.005 gives 11, while 100 stays at 10.
  for (const step_case& c : {step_case{2400, 12}, step_case{100, 10}, step_case{2000, 10}, step_case{2001, 11}})
    EXPECT_FLOAT_EQ(imgui_image_checker_step(c.width), c.step) << c.width;

  bool pressed = false;
  t_imgui_image_quad quad;
  auto body = [&] {
    // Corners go in as fractions of the image size and come back as screen positions, 12 + 0.5 *
    // 100 = 62 for corner 1, so the quad must be filled afresh in each frame.
    quad = {};
    quad.pos[1] = ImVec2(0.5f, 0);
    pressed = imgui_image_button(reinterpret_cast<ImTextureID>(7), ImVec2(100, 50), quad, 4) || pressed;
  };
  frame(300, 300, false, body);
  EXPECT_FLOAT_EQ(quad.pos[0].x, 12) << "the window padding and the button padding";
  EXPECT_FLOAT_EQ(quad.pos[1].x, 62);
  EXPECT_FLOAT_EQ(quad.pos[2].y, 62);
  EXPECT_FALSE(pressed);
  click(ImVec2(60, 30), body);
  EXPECT_TRUE(pressed);
}

// Logs each index the plot asks for and returns it as the value; data must point to a
// std::vector<int>.
float recorded_value(void* data, int index) {
  static_cast<std::vector<int>*>(data)->push_back(index);
  return static_cast<float>(index);
}

TEST_F(picture_widgets, the_plot_samples_from_after_the_offset_and_takes_the_item_width) {
  std::vector<int> sampled;
  ImVec2 size;
  frame(300, 300, false, [&] {
    ImGui::SetNextItemWidth(100);
    // With 5 values and offset 1, sampling starts at index 2 and wraps round to end at 1. The zero
    // size makes the plot take the item width and a height of one framed text line.
    imgui_plot_area("##plot", recorded_value, &sampled, 5, 1, "overlay", 0, 4, ImVec2(0, 0));
    size = ImGui::GetItemRectSize();
  });
  EXPECT_EQ(sampled, (std::vector<int>{2, 3, 4, 0, 1}));
  EXPECT_FLOAT_EQ(size.x, 100);
  EXPECT_FLOAT_EQ(size.y, ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y);
  sampled.clear();
  frame(300, 300, false,
        [&] { imgui_plot_area("one", recorded_value, &sampled, 1, 0, nullptr, 0, 1, ImVec2(50, 20)); });
  EXPECT_TRUE(sampled.empty()) << "one value draws no curve";
}

TEST_F(picture_widgets, dashed_lines_draw_every_other_step_and_nothing_when_transparent) {
  struct dash_case {
    float length;
    ImU32 colour;
    int lines;
  };
  // ImGui requires a positive time step; this one moves its clock by only about four microseconds
  // over all four cases.
  ImGui::GetIO().DeltaTime = 1e-6f;
  for (const dash_case& c :
       {dash_case{50, IM_COL32(255, 255, 255, 255), 5}, dash_case{50, IM_COL32(255, 255, 255, 0), 0},
        dash_case{4, IM_COL32(255, 255, 255, 255), 0}, dash_case{23, IM_COL32(255, 0, 0, 128), 2}}) {
    ImGui::NewFrame();
    ImGui::Begin("host");
    ImDrawList* list = ImGui::GetWindowDrawList();
    const unsigned before_one = list->_VtxCurrentIdx;
    // One reference line shows how many vertices a line costs under the current anti-aliasing
    // settings, so the vertices added afterwards can be turned into a number of dashes. The counts
    // fit one dash per full 10 pixels: 23 gives 2, and 4 gives none.
    list->AddLine(ImVec2(0, 0), ImVec2(1, 0), IM_COL32_WHITE, 1);
    const unsigned per_line = list->_VtxCurrentIdx - before_one;
    const unsigned before = list->_VtxCurrentIdx;
    imgui_draw_dashed_line(list, ImVec2(10, 10), ImVec2(10 + c.length, 10), c.colour, 1);
    EXPECT_EQ((list->_VtxCurrentIdx - before) / per_line, static_cast<unsigned>(c.lines)) << c.length;
    ImGui::End();
    ImGui::EndFrame();
  }
}

// A picture keeps its aspect in any box: as large as the box allows, one side touching it; an unknown
// picture size fills the box.
TEST(fitted_picture, keeps_the_aspect_inside_the_box) {
  const struct {
    ImVec2 box;
    float w, h;
    ImVec2 expected;
  } rows[] = {
      {{200, 200}, 640, 360, {200, 112.5f}},    // wide picture in a square: bars above and below
      {{200, 50}, 640, 360, {88.888885f, 50}},  // a wide row: bars left and right
      {{100, 100}, 360, 640, {56.25f, 100}},   {{120, 80}, 0, 0, {120, 80}}, {{120, 80}, -5, 10, {120, 80}},
  };
  // The tighter side sets the scale: for 640 x 360 in 200 x 200 it is 200 / 640 = 0.3125, giving
  // 200 x 112.5. A zero or negative picture size returns the box itself.
  for (const auto& r : rows) {
    const ImVec2 got = imgui_fitted_size(r.box, r.w, r.h);
    EXPECT_NEAR(got.x, r.expected.x, 0.01) << r.w << "x" << r.h << " in " << r.box.x << "x" << r.box.y;
    EXPECT_NEAR(got.y, r.expected.y, 0.01) << r.w << "x" << r.h << " in " << r.box.x << "x" << r.box.y;
  }
}

}  // namespace
