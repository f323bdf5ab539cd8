// The pointer knob, the centre bar, the analyser slider, the value circle and the band control
// driven with synthetic GUI input.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_value_widgets.h"

#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>

namespace {

// Each test gets its own ImGui context, so no active widget or held button carries over from one
// test to the next.
class bar_widgets : public ::testing::Test {
 protected:
  void SetUp() override { ktv::test::create_headless_imgui(800, 600); }
  void TearDown() override { ImGui::DestroyContext(); }
  // Input is written before the frame starts, since ImGui works out hover and clicks from it at
  // the start of a frame.
  bool frame(float x, float y, bool down, const std::function<bool()>& body) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = down;
    return ktv::test::headless_window_frame(ImVec2(400, 300), body);
  }
  // Press at (x, from_y), move to to_y, release; whether any frame reported a change.
  bool drag(float x, float from_y, float to_y, const std::function<bool()>& body) {
    // The first frame has the button up, so the next one is a fresh press on an item already laid
    // out. `|=` does not short-circuit, so all four frames run even after a change is reported.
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
  // A radius of 50 spans y 8 to 108, so this drag rises 80 of 100 pixels.
  EXPECT_TRUE(drag(58, 100, 20, [&] { return imgui_knob_pointer("k", 50, &knob, 0, 1); }));
  EXPECT_GT(knob, 0.7f);
  EXPECT_TRUE(drag(30, 100, 30, [&] { return imgui_center_bar_slider("c", ImVec2(40, 100), &bar, 0, 2); }));
  EXPECT_GT(bar, 1.2f);
  EXPECT_FALSE(frame(30, 30, false, [&] { return imgui_center_bar_slider("c", ImVec2(40, 100), &bar, 0, 2); }));

  struct angle_case {
    float value, dx, dy;  // the pointer's direction
  };
  // Comparing cosine and sine accepts angles that differ by a whole turn. The ends mirror each
  // other, about 18 degrees either side of the negative y axis.
  for (const angle_case& c :
       {angle_case{0, -0.309f, -0.951f}, angle_case{0.5f, 0, 1}, angle_case{1, 0.309f, -0.951f}}) {
    EXPECT_NEAR(std::cos(knob_pointer_angle(c.value)), c.dx, 1e-3) << c.value;
    EXPECT_NEAR(std::sin(knob_pointer_angle(c.value)), c.dy, 1e-3) << c.value;
  }
  // 1 is halfway through 0 to 2, and half of the 20 pixel half-width is 10.
  EXPECT_FLOAT_EQ(center_bar_half_width(1, 0, 2, 40), 10);
  EXPECT_FLOAT_EQ(center_bar_half_width(1, 2, 0, 40), 10) << "a range written high to low";
  EXPECT_FLOAT_EQ(center_bar_half_width(1, 1, 1, 40), 0) << "an empty range";
}

TEST_F(bar_widgets, the_analyser_moves_the_sensitivity_on_its_right_half_and_reports_only_the_value) {
  float value = 0.5f, sense = 0.5f;
  auto slider = [&] { return imgui_analyzer_slider("band", ImVec2(40, 100), &value, &sense, 0.3f); };
  // The item spans x 8 to 48, so x 40 is in the right half and x 14 in the left. The sensitivity
  // changes although the call returns false.
  EXPECT_FALSE(drag(40, 58, 20, slider)) << "the sensitivity handle";
  EXPECT_GT(sense, 0.8f);
  EXPECT_FLOAT_EQ(value, 0.5f);
  EXPECT_TRUE(drag(14, 58, 100, slider)) << "the value";
  EXPECT_LT(value, 0.2f);
  EXPECT_GT(sense, 0.8f);
}

TEST_F(bar_widgets, the_value_circle_reports_its_activation_once_and_follows_a_vertical_drag) {
  float value = 0.2f;
  auto circle = [&] { return imgui_value_circle("c", 50, &value, 0, 1, "%.2f"); };
  EXPECT_FALSE(frame(58, 58, false, circle));
  EXPECT_TRUE(frame(58, 58, true, circle)) << "pressed";
  // The value moves in this frame without being reported, so callers can't use the result to
  // detect edits.
  EXPECT_FALSE(frame(58, 20, true, circle)) << "held";
  EXPECT_GT(value, 0.8f) << "dragged up";
  EXPECT_FALSE(frame(58, 20, false, circle));
  EXPECT_FALSE(frame(300, 200, true, circle)) << "a press elsewhere";
}

TEST_F(bar_widgets, the_band_control_takes_the_sensitivity_from_the_drag_and_the_width_from_the_wheel) {
  float width = 0.05f, sense = 0.5f;
  auto band = [&] { return imgui_band_control("b", ImVec2(10, 100), &width, &sense, 0.4f); };
  EXPECT_FALSE(frame(12, 58, false, band));
  EXPECT_FALSE(frame(12, 58, true, band)) << "a press alone changes nothing";
  EXPECT_FLOAT_EQ(sense, 0.5f);
  // 25 of 100 pixels adds 0.25 to the starting 0.5.
  EXPECT_TRUE(frame(12, 33, true, band)) << "25 pixels up";
  EXPECT_NEAR(sense, 0.75f, 1e-4);
  EXPECT_TRUE(frame(12, 233, true, band)) << "far below: clamped";
  EXPECT_FLOAT_EQ(sense, 0);
  frame(12, 58, false, band);
  ImGui::GetIO().MouseWheel = 1;
  EXPECT_TRUE(frame(12, 58, false, band));
  EXPECT_NEAR(width, 0.055f, 1e-6);
  // ImGui clears the wheel when a frame ends, so it is set again for each notch. With Ctrl the
  // notch takes off 0.02, against 0.005 added without it.
  ImGui::GetIO().MouseWheel = -1;
  ImGui::GetIO().KeyCtrl = true;
  EXPECT_TRUE(frame(12, 58, false, band));
  EXPECT_NEAR(width, 0.035f, 1e-6);
  ImGui::GetIO().KeyCtrl = false;
  // With Shift the drag belongs to the widget drag: nothing changes.
  ImGui::GetIO().MouseWheel = 0;
  ImGui::GetIO().KeyShift = true;
  EXPECT_FALSE(frame(12, 58, true, band));
  // Sensitivity is still 0 from the clamp, so an upward drag that was not ignored would show as a
  // rise.
  EXPECT_FALSE(frame(12, 20, true, band));
  EXPECT_FLOAT_EQ(sense, 0);
  ImGui::GetIO().KeyShift = false;
}

}  // namespace
