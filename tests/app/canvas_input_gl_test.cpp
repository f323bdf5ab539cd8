// Input of the main canvas: mouse events become pointer events of the widgets with the kinds and
// button indices of the program, where the pointer is when they come (a move off a GUI window is
// theirs at once); double clicks swallow their last release, keys reach the key receivers
// lower-cased, and Ctrl+C is a clipboard command rather than a key.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "gl/ktv_gl_draw.h"
#include "imgui/ktv_imgui.h"
#include "imgui/ktv_imgui_backend.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_gui_host.h"
#include "widgets/ktv_eventreceiver.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <wx/frame.h>

#include <string>
#include <vector>

namespace {

struct recording_widget : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_PANEL; }
  void on_mouse(const t_pointer_event& e) override {
    events.push_back(std::to_string(e.button) + ":" + std::to_string(e.code));
    ktv_widget::on_mouse(e);
  }
  std::vector<std::string> events;
};

struct key_journal : ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent> {
  std::vector<std::string> keys;
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent e) override {
    keys.push_back(std::to_string(e.kind) + ":" + std::string(1, static_cast<char>(e.GetKeyCode())));
    return {};
  }
};

class canvas_input : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
    frame_ = new wxFrame(nullptr, wxID_ANY, "input", wxPoint(0, 0), wxSize(400, 300));
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().Depth(16).DoubleBuffer().EndList();
    canvas_ = new ktvGLCanvas(frame_, attributes);
    frame_->Show();
    ASSERT_TRUE(wait_until_viewable(canvas_)) << "the canvas was never shown";
    g_starting_up = false;
    g_canvas_width = 400;
    g_canvas_height = 300;
    set_mouse_position_gl_pixels(50, 50);
    widget_ = std::make_unique<recording_widget>();
    widget_->screen_rect = {0, 0, 400, 300};
    widget_pick_list_clear();
    widget_pick_list_add({widget_->screen_rect, 0.5, widget_->id});
  }
  void TearDown() override {
    widget_.reset();
    widget_pick_list_clear();
    set_pointer_source({});
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    if (canvas_->HasCapture()) canvas_->ReleaseMouse();
    canvas_->SetCurrent(*context());
    frame_->Destroy();
    pump_events();
  }
  void mouse(wxEventType type, bool left_held = false) {
    wxMouseEvent e(type);
    e.SetEventObject(canvas_);
    e.m_leftDown = left_held;
    canvas_->OnMouse(e);
  }
  void key(wxEventType type, int code, bool ctrl) {
    wxKeyEvent e(type);
    e.m_keyCode = code;
    e.SetControlDown(ctrl);
    if (type == wxEVT_KEY_DOWN) canvas_->OnKeyDown(e);
    if (type == wxEVT_KEY_UP) canvas_->OnKeyUp(e);
  }

  wxFrame* frame_ = nullptr;
  ktvGLCanvas* canvas_ = nullptr;
  std::unique_ptr<recording_widget> widget_;
};

TEST_F(canvas_input, buttons_become_pointer_events_and_a_double_click_swallows_its_last_release) {
  mouse(wxEVT_MOTION);
  mouse(wxEVT_LEFT_DOWN, true);
  mouse(wxEVT_MOTION, true);
  mouse(wxEVT_LEFT_UP);
  mouse(wxEVT_LEFT_DCLICK, true);
  mouse(wxEVT_MOTION, true);  // a drag after the double click is not handed on
  mouse(wxEVT_LEFT_UP);       // nor its release
  mouse(wxEVT_RIGHT_DOWN);
  mouse(wxEVT_RIGHT_UP);
  mouse(wxEVT_LEFT_DOWN, true);  // clears the double-click mark
  mouse(wxEVT_LEFT_UP);
  // motion, press, drag, release, double click (its drag and release swallowed), right press and
  // release with button index 2, and a press that clears the mark again.
  const std::vector<std::string> expected = {"-1:-2", "0:0", "-1:-1", "0:1", "0:2", "2:6", "2:7", "0:0", "0:1"};
  EXPECT_EQ(widget_->events, expected);
}

// The frame read the pointer over the left widget, then it moved to the right one and pressed before
// the next frame: the press acts where the pointer is.
TEST_F(canvas_input, a_press_after_the_pointer_moved_between_frames_goes_to_the_widget_under_it) {
  recording_widget right;
  right.screen_rect = {200, 0, 400, 300};
  widget_->screen_rect = {0, 0, 200, 300};
  widget_pick_list_clear();
  widget_pick_list_add({widget_->screen_rect, 0.5, widget_->id});
  widget_pick_list_add({right.screen_rect, 0.5, right.id});
  std::pair<int, int> pointer{50, 150};
  set_pointer_source([&] { return pointer; });
  EXPECT_EQ(mouse_position_canvas_pixels().first, 50);  // the frame's read
  pointer = {300, 150};
  mouse(wxEVT_MOTION);
  mouse(wxEVT_LEFT_DOWN, true);
  mouse(wxEVT_LEFT_UP);
  EXPECT_EQ(right.events, (std::vector<std::string>{"-1:-2", "0:0", "0:1"}));
  EXPECT_EQ(widget_->events, std::vector<std::string>{"0:5"}) << "told of the press elsewhere only";
}

// The GUI's last frame saw the pointer over one of its windows; it then left the window for the
// widgets' part of the canvas: the move is the widgets' before the GUI's next frame.
TEST_F(canvas_input, a_move_off_a_gui_window_reaches_the_widgets_before_the_next_gui_frame) {
  if (ktvApp* app = ktv_app()) app->use_gl_context(context());
  const ktv::test::gui_host host;  // the program has the keyboard focus, no menu or tool window is open
  t_imgui_input_state input;
  ImGui_ImplKTV_SetInputSource([&] { return input; });
  ASSERT_TRUE(imgui_init(canvas()));
  input.desktop_position = canvas()->ClientToScreen(wxPoint(50, 50));
  double clock_ms = 1000;
  for (int i = 0; i < 3; ++i) {
    frame_clock_set(clock_ms += 33);
    ImGui_ImplKTV_NewFrame(true);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(100, 100));
    ImGui::Begin("panel");
    ImGui::End();
    imgui_render();
  }
  EXPECT_TRUE(ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow));
  input.desktop_position = canvas()->ClientToScreen(wxPoint(300, 150));
  set_pointer_source([] { return std::pair{300, 150}; });
  mouse(wxEVT_MOTION);
  EXPECT_EQ(widget_->events, std::vector<std::string>{"-1:-2"});
  imgui_shutdown();
  ImGui_ImplKTV_SetInputSource({});
}

TEST_F(canvas_input, keys_reach_the_receivers_lower_cased_and_ctrl_c_is_a_clipboard_command) {
  key_journal journal;
  journal.receive_all_events();
  key(wxEVT_KEY_DOWN, 'A', true);
  EXPECT_FALSE(g_transform_link_enabled) << "Ctrl held: linked values move alone";
  key(wxEVT_KEY_UP, 'A', true);
  key(wxEVT_KEY_UP, 'C', true);  // a clipboard command, no key-up for the receivers
  key(wxEVT_KEY_DOWN, 'B', false);
  EXPECT_TRUE(g_transform_link_enabled);
  EXPECT_EQ(journal.keys, (std::vector<std::string>{"0:a", "1:a", "0:b"}));
  journal.stop_receiving_all_events();
}

TEST_F(canvas_input, a_wheel_burst_ends_with_one_wheel_end_event) {
  // Two bursts: the second starts after the first one's thread has posted its event.
  for (int burst = 0; burst < 2; ++burst) {
    for (int i = 0; i < 3; ++i) {
      wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
      wheel.m_wheelRotation = 120;
      wheel.m_wheelDelta = 120;
      canvas_->OnMouse(wheel);
    }
    widget_->events.clear();
    // The wheel-end event comes about a second after the last step.
    for (int i = 0; i < 3000 && widget_->events.empty(); ++i) {
      pump_events();
      wxMilliSleep(10);
    }
    EXPECT_EQ(widget_->events, std::vector<std::string>{"0:10"}) << "burst " << burst;
  }
}

}  // namespace
