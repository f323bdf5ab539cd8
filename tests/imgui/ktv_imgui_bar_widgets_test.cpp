// The pointer knob, the centre bar and the analyser slider driven with synthetic GUI input.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_value_widgets.h"

#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>

namespace {

class bar_widgets : public ::testing::Test {
 protected:
  void SetUp() override { ktv::test::create_headless_imgui(800, 600); }
  void TearDown() override { ImGui::DestroyContext(); }
  bool frame(float x, float y, bool down, const std::function<bool()>& body) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = down;
    return ktv::test::headless_window_frame(ImVec2(400, 300), body);
  }
  // Press at (x, from_y), move to to_y, release; whether any frame reported a change.
  bool drag(float x, float from_y, float to_y, const std::function<bool()>& body) {
    bool reported = frame(x, from_y, false, body);
    reported |= frame(x, from_y, true, body);
    reported |= frame(x, to_y, true, body);
    reported |= frame(x, to_y, false, body);
    return reported;
  }
};

TEST_F(bar_widgets, knob_and_centre_bar_follow_a_vertical_drag) {
  // Both 100 pixels high from (8, 8): higher is more.
  float knob = 0, bar = 0;
  EXPECT_TRUE(drag(58, 100, 20, [&] { return imgui_knob_pointer("k", 50, &knob, 0, 1); }));
  EXPECT_GT(knob, 0.7f);
  EXPECT_TRUE(drag(30, 100, 30, [&] { return imgui_center_bar_slider("c", ImVec2(40, 100), &bar, 0, 2); }));
  EXPECT_GT(bar, 1.2f);
  EXPECT_FALSE(frame(30, 30, false, [&] { return imgui_center_bar_slider("c", ImVec2(40, 100), &bar, 0, 2); }));

  struct angle_case {
    float value, dx, dy;  // the pointer's direction
  };
  for (const angle_case& c : {angle_case {0, -0.309f, -0.951f}, angle_case {0.5f, 0, 1}, angle_case {1, 0.309f, -0.951f}}) {
    EXPECT_NEAR(std::cos(knob_pointer_angle(c.value)), c.dx, 1e-3) << c.value;
    EXPECT_NEAR(std::sin(knob_pointer_angle(c.value)), c.dy, 1e-3) << c.value;
  }
  EXPECT_FLOAT_EQ(center_bar_half_width(1, 0, 2, 40), 10);
  EXPECT_FLOAT_EQ(center_bar_half_width(1, 2, 0, 40), 10) << "a range written high to low";
  EXPECT_FLOAT_EQ(center_bar_half_width(1, 1, 1, 40), 0) << "an empty range";
}

TEST_F(bar_widgets, the_analyser_moves_the_sensitivity_on_its_right_half_and_reports_only_the_value) {
  float value = 0.5f, sense = 0.5f;
  auto slider = [&] { return imgui_analyzer_slider("band", ImVec2(40, 100), &value, &sense, 0.3f); };
  EXPECT_FALSE(drag(40, 58, 20, slider)) << "the sensitivity handle";
  EXPECT_GT(sense, 0.8f);
  EXPECT_FLOAT_EQ(value, 0.5f);
  EXPECT_TRUE(drag(14, 58, 100, slider)) << "the value";
  EXPECT_LT(value, 0.2f);
  EXPECT_GT(sense, 0.8f);
}

}  // namespace
