// The program's own value widgets driven with synthetic GUI input: what counts as a change, the
// Ctrl+wheel steps, the hint counter and the time-code fields.

#include "imgui/ktv_imgui_value_widgets.h"

#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>

namespace {

// Feeds wheel, modifier and mouse input to sliders, a knob and a fader, and checks both the value
// and the returned flag, because a widget may move its value without reporting a change. Each test
// draws through a lambda, one call per frame, with the pointer and keys set beforehand; they stay
// in ImGui's IO until set again, so tests put them back between steps. The length of a frame can
// be chosen, which lets a test pass a hold time in a single frame. The time-code and level
// calculations are checked directly, without a context.
class value_widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    ktv::test::create_headless_imgui(800, 600);
    // The hint counter is reached without a context or widget state, so it is reset here to keep
    // one test's count out of the next.
    imgui_fine_step_hint_reset();
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame of a window at the origin whose first item starts at (8, 8).
  bool frame(const std::function<bool()>& body, float seconds = 1.0f / 60) {
    return ktv::test::headless_window_frame(ImVec2(400, 300), body, seconds);
  }
  static void pointer(float x, float y, bool down) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = down;
  }
  static void keys(bool ctrl, bool shift) {
    ImGui::GetIO().KeyCtrl = ctrl;
    ImGui::GetIO().KeyShift = shift;
    // This key entry changes together with the Ctrl flag, so that a widget sees the same state of
    // Ctrl whichever of the two it reads.
    ImGui::GetIO().KeysDown[308] = ctrl;
  }
};

TEST_F(value_widgets, ctrl_and_the_wheel_step_by_a_share_of_the_range) {
  struct widget_case {
    const char* name;
    std::function<bool(float*)> draw;
    float ctrl_step, shift_ctrl_step;
  };
  // Shift works in opposite directions: it makes the vertical slider's step ten times finer and
  // that of the other two ten times coarser. The vertical one goes 0.5, 0.51, 0.509; the others go
  // 0.5, 0.501, 0.491.
  const std::vector<widget_case> cases = {
      {"vertical", [](float* v) { return imgui_widget_slider("v", ImVec2(30, 100), v, 0, 1, nullptr, 0, false); },
       0.01f, 0.001f},
      {"horizontal", [](float* v) { return imgui_slider_float("h", v, 0, 1, nullptr, 0); }, 0.001f, 0.01f},
      {"knob", [](float* v) { return imgui_knob_slider("k", 20, v, 0, 1, nullptr, 0); }, 0.001f, 0.01f},
  };
  for (const widget_case& c : cases) {
    float v = 0.5f;
    pointer(20, 20, false);
    keys(false, false);
    // A few frames without input let the hover settle, so the wheel finds the widget under the
    // pointer.
    for (int i = 0; i < 3; ++i) frame([&] { return c.draw(&v); });
    ImGui::GetIO().MouseWheel = 1;
    EXPECT_FALSE(frame([&] { return c.draw(&v); })) << c.name << ": the wheel alone does nothing";
    EXPECT_FLOAT_EQ(v, 0.5f);
    keys(true, false);
    ImGui::GetIO().MouseWheel = 1;
    EXPECT_TRUE(frame([&] { return c.draw(&v); })) << c.name;
    EXPECT_NEAR(v, 0.5f + c.ctrl_step, 1e-6) << c.name;
    keys(true, true);
    ImGui::GetIO().MouseWheel = -1;
    EXPECT_TRUE(frame([&] { return c.draw(&v); })) << c.name;
    EXPECT_NEAR(v, 0.5f + c.ctrl_step - c.shift_ctrl_step, 1e-6) << c.name;
    ImGui::GetIO().MouseWheel = 0;
    keys(false, false);
  }
  float top = 1.0f;
  pointer(20, 20, false);
  keys(true, false);
  ImGui::GetIO().MouseWheel = 1;
  frame([&] { return imgui_widget_slider("v", ImVec2(30, 100), &top, 0, 1, nullptr, 0, false); });
  // One step from the maximum of 1 gives 1.01, so a caller of this slider must cope with a value
  // outside the range it passed.
  EXPECT_NEAR(top, 1.01f, 1e-6) << "stepped values are not clamped";
  ImGui::GetIO().MouseWheel = 0;
}

TEST_F(value_widgets, a_short_click_or_a_shift_drag_moves_without_reporting_a_change) {
  auto slider = [](float* v) { return imgui_widget_slider("v", ImVec2(30, 100), v, 0, 1, nullptr, 0, false); };
  float v = 0.5f;
  keys(false, false);
  pointer(20, 90, false);
  frame([&] { return slider(&v); });
  frame([&] { return slider(&v); });
  pointer(20, 90, true);
  EXPECT_FALSE(frame([&] { return slider(&v); })) << "a fresh click is no change yet";
  EXPECT_LT(v, 0.5f) << "but the value follows the pointer";
  pointer(20, 90, false);
  EXPECT_FALSE(frame([&] { return slider(&v); }));

  // Held for more than 0.1 s, then moved: a change.
  pointer(20, 60, true);
  frame([&] { return slider(&v); });
  // The button's hold time grows by the frame's length, so this single frame brings it to 0.15 s
  // and past the limit; the move after it then counts as a change.
  frame([&] { return slider(&v); }, 0.15f);
  pointer(20, 30, true);
  EXPECT_TRUE(frame([&] { return slider(&v); }));
  pointer(20, 30, false);
  frame([&] { return slider(&v); });

  // Shift held: moved, never reported.
  const float before = v;
  keys(false, true);
  pointer(20, 80, true);
  bool reported = false;
  // Ten frames of 0.05 s hold the button for up to 0.45 s, well past the 0.1 s limit, so it is
  // Shift and not a short press that keeps the flag false.
  for (int i = 0; i < 10; ++i) {
    pointer(20, 80 - i * 5.0f, true);
    reported = reported || frame([&] { return slider(&v); }, 0.05f);
  }
  EXPECT_FALSE(reported);
  EXPECT_NE(v, before);
  pointer(20, 30, false);
  keys(false, false);
  frame([&] { return slider(&v); });
}

TEST_F(value_widgets, the_hint_counts_ctrl_releases_up_to_three) {
  float v = 0.5f;
  auto slider = [&] { return imgui_slider_float("h", &v, 0, 1, nullptr, 0); };
  pointer(20, 15, false);
  keys(false, false);
  frame(slider);
  // Each round needs one frame with Ctrl down and one with it up, as the release shows only as a
  // difference between them. Five releases leave the count at its limit of 3.
  for (int i = 0; i < 5; ++i) {
    keys(true, false);
    frame(slider);
    keys(false, false);
    frame(slider);
  }
  EXPECT_EQ(imgui_fine_step_hint_count(), 3);
  pointer(300, 250, false);  // away from the widget: releases do not count
  imgui_fine_step_hint_reset();
  keys(true, false);
  frame(slider);
  keys(false, false);
  frame(slider);
  EXPECT_EQ(imgui_fine_step_hint_count(), 0);
}

TEST(timecode_fields, fractions_of_a_total_read_as_fields_and_back) {
  // Two hours at 25 frames per second.
  const double d = 40;
  const int64_t n = 180000;
  struct field_case {
    double ms;
    t_timecode_fields fields;
  };
  for (const field_case& c : {field_case{3600000, {1, 0, 0, 0}}, field_case{40, {0, 0, 0, 1}},
                              field_case{3723080, {1, 2, 3, 2}}, field_case{0, {0, 0, 0, 0}}}) {
    // n * d is the total, 180000 * 40 = 7200000 ms. 3723080 splits into 3600000 + 120000 + 3000 +
    // 80, that is 1 h, 2 min, 3 s and 2 frames. Rounding to float shifts a time by well under 1 ms
    // here, far less than one frame.
    const float fraction = static_cast<float>(c.ms / (n * d));
    EXPECT_EQ(timecode_fields_from_fraction(fraction, n, d), c.fields) << c.ms;
  }
  EXPECT_NEAR(timecode_fraction_from_fields({0, 75, 0, 0}, n, d), 4500000.0 / 7200000, 1e-6) << "75 minutes";
  EXPECT_FLOAT_EQ(timecode_fraction_from_fields({3, 0, 0, 0}, n, d), 1) << "beyond the total: clamped";
  EXPECT_FLOAT_EQ(timecode_fraction_from_fields({0, -5, 0, 0}, n, d), 0);
  // With no frames or no frame duration there is no total to take a share of, and the result is
  // all zero fields.
  EXPECT_EQ(timecode_fields_from_fraction(0.5f, 0, d), t_timecode_fields{});
  EXPECT_EQ(timecode_fields_from_fraction(0.5f, n, 0), t_timecode_fields{});
}

}  // namespace

namespace {

TEST(level_slider, the_peak_holds_and_decays_and_the_scale_ticks_sit_by_their_level) {
  struct peak_case {
    float peak, level, held;
  };
  // A louder level replaces the peak at once, while a quieter one lets it fall by 0.004 per call:
  // 0.5 becomes 0.496. A full level of 1.0 puts the peak at 1.1, so it needs 25 quiet calls to
  // come back down to 1.
  for (const peak_case& c : {peak_case{0, 0.5f, 0.5f}, peak_case{0.5f, 0.2f, 0.496f}, peak_case{0.3f, 1.0f, 1.1f},
                             peak_case{1.1f, 0.2f, 1.096f}}) {
    EXPECT_FLOAT_EQ(level_peak_hold(c.peak, c.level), c.held) << c.peak << " " << c.level;
  }
  EXPECT_FLOAT_EQ(level_tick_fraction(0, 1), 0) << "0 dB at the top with max 1";
  EXPECT_LT(level_tick_fraction(6, 1), 0) << "6 dB above the track: skipped";
  // Fractions count down from the top of the track. -6 dB is an amplitude of 10^(-0.3), about
  // 0.501; its square root is 0.708, so the tick sits at about 0.292.
  EXPECT_NEAR(level_tick_fraction(-6, 1), 1 - std::sqrt(std::pow(10.0f, -0.3f)), 1e-6);
  EXPECT_GT(level_tick_fraction(-30, 1), level_tick_fraction(-18, 1));
}

TEST_F(value_widgets, the_fader_reports_a_change_only_after_a_drag_or_hold) {
  float v = 0.5f, peak = 0;
  auto fader = [&] { return imgui_level_slider("f", ImVec2(30, 200), &v, 0.25f, &peak, 0, 1); };
  pointer(30, 50, false);
  frame(fader);
  frame(fader);
  pointer(30, 50, true);
  EXPECT_FALSE(frame(fader));
  // At 1/60 s per frame the button has been down for far less than 0.1 s, so it is the 10 pixels
  // of movement that make this a change.
  pointer(30, 60, true);
  EXPECT_TRUE(frame(fader)) << "dragged";
  pointer(30, 60, false);
  frame(fader);
  // The peak starts at 0 in the test's own variable, rises to the level of 0.25 and is carried
  // from frame to frame; the tolerance is just above one decay step of 0.004.
  EXPECT_NEAR(peak, 0.25f, 0.0041f) << "held at the level, at most one decay step below it";
}

}  // namespace
