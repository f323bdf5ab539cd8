// The clip position bar driven with synthetic GUI input: the position follows the pointer, key in
// pushes key out along, Ctrl snaps a key onto the position, Shift reports nothing, an empty slider
// pointer is refused.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "controls/ktv_slider.h"
#include "controls/ktv_clip_position_bar.h"
#include "widgets/ktv_widgetregistry.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <stdexcept>

namespace {

class clip_bar : public ktv::test::config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    // The registry is created before the sliders and, in TearDown, deleted after them, so it
    // exists for as long as they do.
    g_widgetregistry = new ktv_widgetregistry;
    ktv::test::create_headless_imgui(800, 600);
    slider_position = new ktv_slider;
    slider_in = new ktv_slider;
    slider_out = new ktv_slider;
  }
  void TearDown() override {
    ImGui::DestroyContext();
    delete slider_position;
    delete slider_in;
    delete slider_out;
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    config_test::TearDown();
  }
  // One frame of the bar at (8, 8) in a 400-pixel window.
  bool frame(float x, float y, bool down, bool ctrl = false, bool shift = false) {
    // The input is written before the frame starts, because ImGui takes it over in NewFrame.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    return ktv::test::headless_window_frame(ImVec2(400, 300), [&] {
      // Both sizes depend on the current window and style, so they can only be read inside the
      // frame. The helpers below turn values into pixels with them.
      u = ImGui::GetFrameHeight() / 18;
      width = ImGui::CalcItemWidth();
      return imgui_clip_position_bar("clip", &position, slider_position, playing, &key_in, slider_in, &key_out,
                                     slider_out, &low_left, &low_right);
    });
  }
  // Screen x of a value, and the rows above, on and below the track.
  float x_of(float v) const { return 8 + clip_position_bar_x(v, width, u); }
  // The bar is laid out in units of u. The keys are grabbed at 3 units, the position at 13 and the
  // lower markers at 23, each from the bar's top at 8.
  float above() const { return 8 + 3 * u; }
  float on_track() const { return 8 + 13 * u; }
  float below() const { return 8 + 23 * u; }
  // Press at a point, move to another (several frames), release; whether any frame reported.
  bool drag(float from_x, float y, float to_x, bool ctrl = false, bool shift = false) {
    // A frame with the button up comes first, so that the pointer already rests on the handle and
    // the next frame counts as a new press.
    bool reported = frame(from_x, y, false, ctrl, shift);
    // The bitwise or always evaluates its right side. A short-circuiting or would skip the
    // remaining frames once one of them had reported.
    reported |= frame(from_x, y, true, ctrl, shift);
    // The way is split into four equal steps, so the bar sees a drag and not one jump.
    for (int i = 1; i <= 4; ++i) reported |= frame(from_x + (to_x - from_x) * i / 4, y, true, ctrl, shift);
    reported |= frame(to_x, y, false, ctrl, shift);
    return reported;
  }

  ktv_slider *slider_position = nullptr, *slider_in = nullptr, *slider_out = nullptr;
  float position = 0.5f, key_in = 0.2f, key_out = 0.4f, low_left = 0.1f, low_right = 0.9f;
  bool playing = true;
  float u = 1, width = 0;
};

TEST_F(clip_bar, each_value_follows_its_own_handle_and_keeps_the_order) {
  // This frame measures u and width. Without it x_of would work with a width of 0 and every press
  // would miss its handle.
  frame(0, 0, false);
  struct drag_case {
    const char* what;
    float from, to;
    // Handles can share an x position, so the row decides which one the press takes.
    int row;  // 0 above, 1 on the track, 2 below
    float want_in, want_out, want_left, want_right, want_position;
  };
  // Each from position 0.5, keys 0.2 / 0.4, lower markers 0.1 / 0.9.
  const drag_case cases[] = {
      {"position", 0.5f, 0.7f, 1, 0.2f, 0.4f, 0.1f, 0.9f, 0.7f},
      {"key in past key out", 0.2f, 0.6f, 0, 0.6f, 0.6f, 0.1f, 0.9f, 0.5f},
      {"key out below key in", 0.4f, 0.1f, 0, 0.1f, 0.1f, 0.1f, 0.9f, 0.5f},
      {"lower right below lower left", 0.9f, 0.05f, 2, 0.2f, 0.4f, 0.05f, 0.05f, 0.5f},
      {"lower left past lower right", 0.1f, 0.95f, 2, 0.2f, 0.4f, 0.95f, 0.95f, 0.5f},
  };
  // A handle dragged past its partner takes the partner along: key in moved from 0.2 to 0.6 also
  // lifts key out from 0.4 to 0.6. The lower pair does the same on its own, and the position never
  // moves with either.
  for (const drag_case& c : cases) {
    // The values are set back for each row, as the drags of the previous one have changed them.
    position = 0.5f, key_in = 0.2f, key_out = 0.4f, low_left = 0.1f, low_right = 0.9f;
    const float y = c.row == 0 ? above() : c.row == 1 ? on_track() : below();
    EXPECT_TRUE(drag(x_of(c.from), y, x_of(c.to))) << c.what;
    EXPECT_NEAR(key_in, c.want_in, 0.01f) << c.what;
    EXPECT_NEAR(key_out, c.want_out, 0.01f) << c.what;
    EXPECT_NEAR(low_left, c.want_left, 0.01f) << c.what;
    EXPECT_NEAR(low_right, c.want_right, 0.01f) << c.what;
    EXPECT_NEAR(position, c.want_position, 0.01f) << c.what;
  }
}

TEST_F(clip_bar, ctrl_snaps_a_key_onto_the_position_and_shift_reports_nothing) {
  frame(0, 0, false);
  // The pointer ends at 0.45, which is 0.05 from the position 0.5 and so inside the snapping
  // distance. The key then takes the position's exact value, not the pointer's.
  EXPECT_TRUE(drag(x_of(0.4f), above(), x_of(0.45f), true));
  EXPECT_FLOAT_EQ(key_out, position) << "within 0.08 with Ctrl: on the position";
  EXPECT_TRUE(drag(x_of(0.2f), above(), x_of(0.3f), true));
  EXPECT_NEAR(key_in, 0.3f, 0.01f) << "0.2 away: not snapped";
  // The return value and the stored position are separate: with Shift no frame reports a change,
  // yet the position follows the pointer.
  EXPECT_FALSE(drag(x_of(0.5f), on_track(), x_of(0.8f), false, true)) << "Shift held";
  EXPECT_NEAR(position, 0.8f, 0.01f) << "but the position moved";
}

TEST_F(clip_bar, an_empty_slider_pointer_that_is_needed_is_refused) {
  ktv_wptr<ktv_slider> none;
  // The frame is opened by hand so that the exception can be caught inside it, with the window
  // still open.
  ImGui::NewFrame();
  ImGui::Begin("host");
  try {
    imgui_clip_position_bar("clip", &position, slider_position, false, &key_in, none, &key_out, slider_out, nullptr,
                            nullptr);
    // Reached only when the call above did not throw.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Null pointer");
  }
  // The second bar has a label of its own because ImGui identifies widgets by label within a
  // window.
  EXPECT_NO_THROW(imgui_clip_position_bar("clip2", &position, slider_position, false, nullptr, none, nullptr, none,
                                          nullptr, nullptr))
      << "no key markers: their sliders are not needed";
  // The window and the frame are closed even after the exception, since ImGui expects each Begin
  // to be matched by an End.
  ImGui::End();
  ImGui::EndFrame();
}

}  // namespace
