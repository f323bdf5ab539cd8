// The widget base inside immediate-mode GUI windows (a GUI context without a renderer): the route
// connector marker, the drag label, and the payload of widget drags.

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widget_input.h"

#include "core/ktv_globals.h"
#include "widget_test_support.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

using ktv::test::counting_widget;

// The test bodies run between Begin and End of a window in an open frame, as the widget code needs
// a current window to draw into. TearDown closes window, frame and context in the reverse order.
class widget_gui : public ktv::test::widget_test {
 protected:
  void SetUp() override {
    widget_test::SetUp();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    // Without a file name ImGui neither reads nor writes window settings, so no state carries over
    // between runs.
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    // Fetching the texture data builds the font atlas, which no renderer does here and NewFrame
    // needs. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    previous_height_ = g_canvas_height.exchange(600);
    ImGui::NewFrame();
    ImGui::Begin("host");
  }
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
    g_canvas_height = previous_height_;
    widget_test::TearDown();
  }
  // Growth of the host window's vertex buffer is the evidence that something was drawn.
  static int vertices() { return ImGui::GetWindowDrawList()->VtxBuffer.Size; }

  int previous_height_ = 0;
};

TEST_F(widget_gui, the_route_connector_is_drawn_only_for_a_widget_with_routes) {
  counting_widget source(WIDGET_TYPE_SLIDER), target(WIDGET_TYPE_SLIDER);
  const int before = vertices();
  source.draw_route_connector(100, 50);
  EXPECT_EQ(vertices(), before) << "no routes: nothing drawn";
  // The rectangle is set even though nothing was drawn: 4 pixels to each side of (100, 600 - 50 =
  // 550). As y is flipped, y1 is the larger value.
  const t_bbox r = source.get_screen_rect();
  EXPECT_FLOAT_EQ(r.x1, 96);
  EXPECT_FLOAT_EQ(r.x2, 104);
  EXPECT_FLOAT_EQ(r.y1, 554) << "GL window pixels, y from the bottom";
  EXPECT_FLOAT_EQ(r.y2, 546);
  source.store_w(ktv_wptr<ktv_widget>(&target));
  source.draw_route_connector(100, 50);
  EXPECT_GT(vertices(), before);
}

TEST_F(widget_gui, the_drag_label_follows_the_pointer_unless_an_edge_is_armed) {
  counting_widget w;
  set_mouse_position_gl_pixels(200, 500);  // 100 pixels from the top
  w.set_option_bit(OPTION_ARMED_X2);
  // With an edge armed the drag is a resize, so no label window comes into being.
  w.start_drag();
  EXPECT_EQ(ImGui::FindWindowByName("##WidgetDuringDrag778"), nullptr);
  w.clear_option_bit(OPTION_ARMED_X2);
  w.start_drag();
  ImGuiWindow* label = ImGui::FindWindowByName("##WidgetDuringDrag778");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->Flags & ImGuiWindowFlags_NoTitleBar);
  EXPECT_TRUE(label->Flags & ImGuiWindowFlags_NoSavedSettings);
}

TEST_F(widget_gui, a_drag_payload_names_a_widget_only_while_it_is_registered) {
  auto w = std::make_unique<counting_widget>();
  ktv_widget* raw = w.get();
  // The payload is the pointer's own bytes, hence the address of raw and its size.
  EXPECT_EQ(widget_from_drag_payload(&raw, sizeof raw).raw(), raw);
  EXPECT_TRUE(widget_from_drag_payload(&raw, 4).empty()) << "malformed";
  w.reset();
  // raw still holds the old address, but no registered widget matches it any more.
  EXPECT_TRUE(widget_from_drag_payload(&raw, sizeof raw).empty()) << "destroyed while dragged";
  EXPECT_FALSE(counting_widget().imgui_drag_drop(nullptr, 0, true)) << "no drag in progress, nothing accepted";
}

}  // namespace
