// The "Audio Analyzer" window's contents driven with synthetic GUI input: the graph's canvas makes a
// slider where its menu was opened, and a slider's own menu deletes it; without an input device
// the window says where the sound comes from.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "analyzer_fixture.h"

#include "support/ktv_imgui_headless.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

namespace audio_test {
namespace {

class analyzer_window : public analyzer_fixture {
 protected:
  void SetUp() override {
    analyzer_fixture::SetUp();
    ktv::test::create_headless_imgui(900, 400);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    analyzer_fixture::TearDown();
  }
  // One frame of the contents with the pointer at (x, y) and the buttons as given.
  void draw(float x, float y, bool left = false, bool right = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = left;
    io.MouseDown[1] = right;
    ktv::test::headless_window_frame(ImVec2(800, 300), [&] {
      analyzer().draw_contents();
      return true;
    });
  }
  void click(float x, float y, bool right) {
    draw(x, y);
    draw(x, y, !right, right);
    draw(x, y);
  }
  // The rectangle of the child window whose name holds the text (after a frame).
  ImRect child_rect(const char* name) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::strstr(w->Name, name) && w->Active) return ImRect(w->Pos, w->Pos + w->Size);
    return {};
  }
};

TEST_F(analyzer_window, the_canvas_menu_makes_a_slider_where_it_was_opened_and_a_sliders_menu_deletes_it) {
  analyzer().apply_preset("none##0");
  // The columns take their widths in the first frames.
  for (int i = 0; i < 3; ++i) draw(0, 0);
  const ImRect canvas = child_rect("AnalizerSlidersCanvas");
  ASSERT_GT(canvas.GetWidth(), 100);
  const ImVec2 middle = canvas.GetCenter();
  click(middle.x, middle.y, true);
  draw(middle.x, middle.y);  // the menu takes its size
  // The menu's only item, just below and right of where it opened.
  click(middle.x + 30, middle.y + 14, false);
  ASSERT_EQ(analyzer().get_sliders().size(), 1u);
  const ktv_analyzer_slider& made = *analyzer().get_sliders()[0];
  EXPECT_NEAR(made.position, 0.5f, 0.01f);
  EXPECT_FLOAT_EQ(made.width, 0.05f);
  EXPECT_FLOAT_EQ(made.sensitivity, 0.5f);
  EXPECT_EQ(made.local_id, 0);

  // Its band control: right-clicked, "Delete slider" takes it away after the list is drawn.
  draw(0, 0);
  const ImRect band = child_rect("/ktv/audiochannel0");
  ASSERT_GT(band.GetHeight(), 10);
  click(band.GetCenter().x, band.GetCenter().y, true);
  draw(band.GetCenter().x, band.GetCenter().y);
  click(band.GetCenter().x + 30, band.GetCenter().y + 14, false);
  EXPECT_TRUE(analyzer().get_sliders().empty());
}

// A system without an input device: "Device In", the analyser's default, hears nothing, and the
// window says so under the device row and names "Device Out"; on "Device Out" it says nothing.
TEST_F(analyzer_window, device_in_without_an_input_device_says_where_the_sound_comes_from) {
  open_manual();
  ASSERT_TRUE(manager()->input_devices().empty());
  ASSERT_EQ(analyzer().get_device_selection(), 0);
  const std::string notice = analyzer().source_notice();
  EXPECT_NE(notice.find("No input device"), std::string::npos) << notice;
  EXPECT_NE(notice.find("\"Device Out\""), std::string::npos) << notice;
  for (int i = 0; i < 3; ++i) draw(0, 0);  // drawn with the row
  analyzer().set_device_selection(1);
  EXPECT_EQ(analyzer().source_notice(), "");
}

}  // namespace
}  // namespace audio_test
