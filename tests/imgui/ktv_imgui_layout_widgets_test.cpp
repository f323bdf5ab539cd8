// The divider driven with synthetic GUI input: clamping to its limits, dragging, the stored place.

#include "imgui/ktv_imgui_layout_widgets.h"

#include "support/ktv_config_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace {

class divider : public ktv::test::config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1000, 400);
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    config_test::TearDown();
  }
  // One frame with the divider at base 600 between 100 and 500; the width of the panel it sizes.
  float frame(imgui_divider_state& state, float x, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.MousePos = ImVec2(x, 50);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    imgui_divider(state, ImVec2(100, 500), "panel", 600, false, false, 0);
    const float width = ImGui::GetWindowWidth();
    ImGui::EndChild();
    ImGui::End();
    ImGui::EndFrame();
    return width;
  }
};

TEST_F(divider, it_stays_within_its_limits_and_keeps_where_it_was_released) {
  imgui_divider_state state;
  EXPECT_FLOAT_EQ(frame(state, 900, false), 500) << "placed at 600, moved back to 500";
  EXPECT_FLOAT_EQ(state.offset, -100);
  // The bar lies at the window padding (8) + 500 + half the spare item spacing (1).
  frame(state, 512, false);
  frame(state, 512, false);
  frame(state, 512, true);
  EXPECT_TRUE(state.dragging);
  EXPECT_FLOAT_EQ(frame(state, 312, true), 300);
  EXPECT_FLOAT_EQ(frame(state, 2, true), 100) << "not left of the lower limit";
  EXPECT_FLOAT_EQ(frame(state, 2, false), 100);
  frame(state, 900, false);
  EXPECT_FALSE(state.dragging);
  EXPECT_FLOAT_EQ(state.offset, -500);
  EXPECT_FLOAT_EQ(frame(state, 900, false), 100) << "released where it was dragged to";
}

TEST_F(divider, a_named_divider_keeps_its_place_in_the_settings) {
  imgui_divider_state state;
  state.name = "render";
  state.offset = -42;
  imgui_divider_store(state);
  imgui_divider_state again;
  again.name = "render";
  imgui_divider_restore(again);
  EXPECT_FLOAT_EQ(again.offset, -42);
  EXPECT_DOUBLE_EQ(config()->get_double("/dividers/render", "delta", 0), -42);
}

}  // namespace
