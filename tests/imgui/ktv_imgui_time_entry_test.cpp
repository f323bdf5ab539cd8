// The time entry driven with synthetic GUI input: typed time-code fields, the clamp to the total,
// the ms unit's change report and the unit popup.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui/ktv_imgui_time_entry.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

namespace {

// Types, scrolls, drags and clicks in the time entry through synthetic ImGui input and compares
// the milliseconds, the unit and the reported changes. Each test wraps the widget in a lambda over
// its own variables and hands it to helpers that run one frame per input step, because ImGui
// notices presses, releases and keys as differences between frames. The frame rate of 25 set in
// the configuration makes one time-code frame 40 ms, on which the expected values rest.
constexpr int kEnterKey = 13;
constexpr int kTwoHours = 7200000;

class time_entry : public ktv::test::config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    config()->set_int("/performance/", "framerate", 25);
    ktv::test::create_headless_imgui(800, 600);
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey;
  }
  void TearDown() override {
    ImGui::DestroyContext();
    config_test::TearDown();
  }
  // One frame of a window at the origin whose first item starts at (8, 8).
  bool frame(const std::function<bool()>& body) { return ktv::test::headless_window_frame(ImVec2(400, 300), body); }
  static void pointer(float x, float y, bool down) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = down;
  }
  void click(const ImVec2& at, const std::function<bool()>& body) {
    for (bool down : {false, true, false}) {
      pointer(at.x, at.y, down);
      frame(body);
    }
  }
  // Ctrl+click on the field's centre, the text typed, Enter; whether any frame reported a change.
  bool type_into(const ImVec2& at, const char* text, const std::function<bool()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    bool reported = false;
    pointer(at.x, at.y, false);
    // The "|=" runs the frame even after a change was reported; a short-circuiting "||" would skip
    // the remaining input steps.
    reported |= frame(body);
    // Ctrl+click turns an ImGui drag field into a text field. Ctrl has to be up again before the
    // characters arrive, since ImGui ignores typed text while it is held.
    io.KeyCtrl = true;
    pointer(at.x, at.y, true);
    reported |= frame(body);
    io.KeyCtrl = false;
    pointer(at.x, at.y, false);
    for (const char* c = text; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
    reported |= frame(body);
    io.KeysDown[kEnterKey] = true;
    reported |= frame(body);
    io.KeysDown[kEnterKey] = false;
    reported |= frame(body);
    return reported;
  }
  // Centre of time-code field i, the row starting at (8, 8).
  static ImVec2 field_centre(int i) {
    // Text can be measured only once NewFrame has set the current font, so this runs an empty
    // frame of its own and must not be called inside another frame.
    ImGui::NewFrame();
    const float w = ImGui::CalcTextSize("000").x, sep = ImGui::CalcTextSize(" : ").x, h = ImGui::GetFrameHeight();
    ImGui::EndFrame();
    return ImVec2(8 + i * (w + sep) + w / 2, 8 + h / 2);
  }
};

TEST_F(time_entry, typed_time_code_fields_set_the_milliseconds_within_the_total) {
  struct typed_case {
    int field;
    const char* text;
    int start_ms, want_ms;
  };
  // Fields count from the hours, 0, to the frames, 3. 75 minutes are accepted as 75 * 60000 =
  // 4500000; 3 hours are cut to the total of two; one frame adds 40 ms; -5 seconds end at 0 and
  // still report a change.
  for (const typed_case& c : {typed_case{1, "75", 0, 4500000}, typed_case{0, "3", 0, kTwoHours},
                              typed_case{3, "1", 3600000, 3600040}, typed_case{2, "-5", 0, 0}}) {
    int unit = TIME_UNIT_TIMECODE, ms = c.start_ms;
    auto entry = [&] { return imgui_time_input(unit, "fade", ms, 1, 0, kTwoHours, "%d"); };
    EXPECT_TRUE(type_into(field_centre(c.field), c.text, entry)) << c.text;
    EXPECT_EQ(ms, c.want_ms) << "field " << c.field << " typed " << c.text;
    EXPECT_FALSE(imgui_int_fields_editing());
  }
}

TEST_F(time_entry, the_fields_are_disabled_without_frames_and_the_wheel_steps_them) {
  float fraction = 0.25f;
  // A total of 0 frames disables the fields, so the same typing that works above neither reports
  // nor changes anything.
  auto no_frames = [&] { return imgui_timecode_field("tc", fraction, 0, 40); };
  EXPECT_FALSE(type_into(field_centre(1), "10", no_frames));
  EXPECT_FLOAT_EQ(fraction, 0.25f);

  int ms = 0;
  auto entry = [&] { return imgui_frame_time_input("tc", ms, kTwoHours, 25); };
  const ImVec2 seconds = field_centre(2);
  pointer(seconds.x, seconds.y, false);
  frame(entry);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;
  io.MouseWheel = 1;
  EXPECT_TRUE(frame(entry));
  EXPECT_EQ(ms, 1000);
  io.KeyShift = true;
  // ImGui clears the wheel at the end of a frame, so each step sets it again. Ctrl moves the
  // seconds field by 1 and Ctrl+Shift by 10: 1000 + 10000 = 11000.
  io.MouseWheel = 1;
  EXPECT_TRUE(frame(entry));
  EXPECT_EQ(ms, 11000);
  io.KeyCtrl = io.KeyShift = false;
  io.MouseWheel = 1;
  EXPECT_FALSE(frame(entry)) << "the wheel without Ctrl";
}

TEST_F(time_entry, in_milliseconds_a_change_is_reported_only_in_the_frame_it_happens) {
  int unit = TIME_UNIT_MS, ms = 500;
  auto entry = [&] { return imgui_time_input(unit, "step", ms, 1, 0, 10000, "%d"); };
  pointer(60, 15, false);
  EXPECT_FALSE(frame(entry));
  pointer(60, 15, true);
  frame(entry);
  pointer(90, 15, true);
  EXPECT_TRUE(frame(entry));
  EXPECT_GT(ms, 500);
  // The distance dragged does not translate into a fixed value here, so the value reached is kept
  // to show that holding still and releasing leave it alone.
  const int dragged = ms;
  EXPECT_FALSE(frame(entry)) << "held still";
  pointer(90, 15, false);
  EXPECT_FALSE(frame(entry));
  EXPECT_EQ(ms, dragged);
}

TEST_F(time_entry, the_unit_button_opens_a_popup_that_chooses_the_unit) {
  int unit = TIME_UNIT_MS, ms = 40;
  ImVec2 button;
  auto entry = [&] {
    const bool changed = imgui_time_input(unit, "step", ms, 1, 0, kTwoHours, "%d");
    // With no popup open, the unit button is the last item drawn and its rectangle can be read.
    // Once the popup is open the last item may be another one, so the earlier position is kept.
    if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup)) button = ImGui::GetItemRectMin() + ImVec2(5, 5);
    return changed;
  };
  pointer(300, 250, false);
  frame(entry);
  click(button, entry);
  ImGuiContext& g = *GImGui;
  // The popup's window is found through ImGui's internal stack, which must hold exactly this one
  // popup before its first entry is used.
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* popup = g.OpenPopupStack[0].Window;
  ASSERT_NE(popup, nullptr);
  // The second row: "hh:mm:ss:ff".
  const ImVec2 row = popup->Pos + ImGui::GetStyle().WindowPadding + ImVec2(5, ImGui::GetTextLineHeight() * 1.5f);
  click(row, entry);
  EXPECT_EQ(unit, TIME_UNIT_TIMECODE);
  EXPECT_EQ(ms, 40) << "choosing a unit leaves the value";
  EXPECT_EQ(imgui_time_units().at(TIME_UNIT_TIMECODE), "hh:mm:ss:ff");
}

}  // namespace
