// The divider driven with synthetic GUI input: clamping to its limits, dragging, the stored place.

#include "imgui/ktv_imgui_layout_widgets.h"

#include "support/ktv_config_fixture.h"
#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace {

// Drives a divider and a reorderable list one ImGui frame at a time, writing the mouse state into
// ImGui's IO before NewFrame so that the widget sees it in that same frame. What a widget
// remembers between frames lives in variables the test owns, so a gesture is a run of frame calls
// on the same state: hover, press, move, release. Frames end without rendering, as the checks need
// only returned values and that state. The divider tests also need the configuration fixture,
// which is set up before the ImGui context and torn down after it.
class divider : public ktv::test::config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    ktv::test::create_headless_imgui(1000, 400);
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
    // imgui_divider leaves its sized child window open, which is why the width can be read from
    // the current window above and why the child must be closed here before the host.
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
  // ImGui finds the hovered window from the layout of earlier frames, so the pointer rests on the
  // bar before the button goes down.
  frame(state, 512, false);
  frame(state, 512, true);
  EXPECT_TRUE(state.dragging);
  // The width follows the pointer's travel from the press: 500 + (312 - 512) = 300. At x = 2 the
  // same sum gives -10, which the lower limit raises to 100, stored as the offset 100 - 600 =
  // -500.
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
  // A second state with the same name starts without the offset, so -42 can reach it only through
  // the settings.
  imgui_divider_state again;
  again.name = "render";
  imgui_divider_restore(again);
  EXPECT_FLOAT_EQ(again.offset, -42);
  EXPECT_DOUBLE_EQ(config()->get_double("/dividers/render", "delta", 0), -42);
}

}  // namespace

namespace {

class dynamic_list : public ::testing::Test {
 protected:
  void SetUp() override {
    ktv::test::create_headless_imgui(400, 400);
    for (const char* item : {"0", "1", "2", "3", "4"}) items.Add(item);
  }
  void TearDown() override { ImGui::DestroyContext(); }
  imgui_dynamic_list_result frame(float y, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.MousePos = ImVec2(30, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto result = imgui_dynamic_list(
        items,
        [](const wxString& item) {
          ImGui::TextUnformatted(item.utf8_string().c_str());
          return false;
        },
        row_size, target, source, gaps, 0);
    ImGui::End();
    ImGui::EndFrame();
    return result;
  }
  // The middle of row i while nothing is dragged.
  float row_middle(int i) const { return 8 + row_size.y * (static_cast<float>(i) + 0.5f); }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const wxString& s : items) out.push_back(s.utf8_string());
    return out;
  }

  wxArrayString items;
  ImVec2 row_size{100, 20};
  // -33 in both means that nothing is being dragged or clicked; the list returns to it some frames
  // after a release.
  int target = -33, source = -33;
  std::vector<int> gaps;
};

TEST_F(dynamic_list, dragging_a_row_onto_an_earlier_gap_moves_it_there) {
  frame(300, false);
  frame(300, false);
  ASSERT_GT(row_size.y, 0);
  const float from = row_middle(3), to = row_middle(1);
  frame(from, false);
  frame(from, true);
  bool changed = false;
  int seen_target = -1, seen_source = -1;
  // Ten frames move the pointer evenly from row 3 to row 1, then twenty hold it there so that the
  // gap has time to open fully.
  for (int i = 1; i <= 30; ++i) {
    const float y = i <= 10 ? from + (to - from) * static_cast<float>(i) / 10 : to;
    const auto r = frame(y, true);
    changed = changed || r.changed;
  }
  EXPECT_EQ(source, 3);
  EXPECT_EQ(target, 1);
  EXPECT_EQ(gaps[1], 2 * static_cast<int>(row_size.y)) << "the landing gap opened to two rows";
  // Target and source still hold 1 and 3 in the release frame, so a caller can read the move
  // there; the two frames further down bring back -33.
  const auto released = frame(to, false);
  changed = changed || released.changed;
  seen_target = target;
  seen_source = source;
  EXPECT_TRUE(changed);
  EXPECT_EQ(seen_target, 1);
  EXPECT_EQ(seen_source, 3);
  EXPECT_EQ(order(), (std::vector<std::string>{"0", "3", "1", "2", "4"}));
  frame(to, false);
  frame(300, false);
  EXPECT_EQ(target, -33);
  EXPECT_EQ(source, -33);
}

TEST_F(dynamic_list, a_click_on_a_row_reports_it_as_the_target) {
  frame(300, false);
  frame(300, false);
  const float y = row_middle(2);
  frame(y, false);
  frame(y, true);
  const auto r = frame(y, false);
  // A plain click also sets changed while the order stays the same, so changed alone does not
  // prove that a row moved.
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(target, 2);
  EXPECT_EQ(order(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

}  // namespace
