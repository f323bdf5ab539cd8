// Docked panels on a real GUI frame: the first-time split, a saved layout that is used unchanged, the
// rule that fills an empty central node, focus given back at start, tabs dragged out and windows
// dropped back, and windows outside the canvas in viewport frames that leave the keyboard to the main
// window.

#include "imgui_test_fixture.h"

#include "app/ktv_frame.h"
#include "gl/ktv_glstate.h"

#include "imgui/ktv_imgui_dock_settings.h"
#include "imgui/ktv_imgui_sizer.h"

#include <wx/frame.h>

namespace ktv::test {
namespace {

class imgui_dock : public imgui_gl_test {
 protected:
  void SetUp() override {
    imgui_gl_test::SetUp();
    imgui_set_last_focused_window_name("");
  }
  // A host of 200 x 200 at the canvas's top left with the given members.
  struct area {
    ktv_imgui_sizer sizer{"test_panels"};
    std::vector<std::unique_ptr<t_ktv_imgui_sizer_member_base>> members;
    std::vector<bool> visible;
  };
  std::unique_ptr<area> make_area(const std::vector<std::tuple<const char*, int, float, int>>& specs) {
    auto a = std::make_unique<area>();
    for (const auto& [name, direction, ratio, mode] : specs) {
      a->members.push_back(std::make_unique<t_ktv_imgui_sizer_member_base>());
      a->members.back()->set_window_name(name);
      a->sizer.add_member(a->members.back().get(), direction, ratio, mode);
    }
    a->visible.resize(specs.size());
    return a;
  }
  void draw(area& a) {
    frame(
        [&] {
          a.sizer.draw_dockspace(gui_point(0, 0), ImVec2(200, 200));
          for (size_t i = 0; i < a.members.size(); ++i) {
            a.visible[i] = a.members[i]->begin_window();
            a.members[i]->end_window();
          }
        },
        true);
  }
  ImRect window_rect(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w ? ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)) : ImRect();
  }
};

TEST_F(imgui_dock, first_time_layout_splits_by_direction_and_ratio) {
  auto a = make_area({{"Preloads", -1, 0.5f, 1}, {"Map", 3, 0.2f, 1}});
  a->sizer.owns_main_divider = true;
  draw(*a);
  draw(*a);
  const ImVec2 o = gui_point(0, 0);
  const ImRect map = window_rect("Map"), preloads = window_rect("Preloads");
  const float bar = imgui_dock_tab_bar_height();
  // The second window takes the bottom 20 %, the first the rest; each below its tab bar (mode 1).
  EXPECT_NEAR(map.Min.y - o.y, 200 * 0.8 + bar, 3);
  EXPECT_NEAR(map.Max.y - o.y, 200, 1);
  EXPECT_NEAR(map.GetWidth(), 200, 1);
  EXPECT_NEAR(preloads.Min.y - o.y, bar, 1);
  EXPECT_NEAR(preloads.Max.y - o.y, 200 * 0.8, 5);
  EXPECT_TRUE(a->visible[0] && a->visible[1]);
  EXPECT_TRUE(a->members[0]->docked && a->members[0]->in_target_node);
  EXPECT_TRUE(a->members[1]->docked && !a->members[1]->in_target_node);
  // A fresh layout resets the main window's divider to 0.7, once.
  EXPECT_FLOAT_EQ(link.divider, 0.7f);
  EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "divider"), 1);
  EXPECT_EQ(imgui_dock_target_node_id(a->sizer.dockspace_id()), a->sizer.layout().central_node());
}

TEST_F(imgui_dock, a_fresh_layout_drawn_later_leaves_the_main_divider_where_it_stands) {
  // The playlist's panels are first drawn when the operator first shows its tab, long after the
  // right column's layout was built: the main window's divider must not jump back then.
  auto a = make_area({{"Grid", -1, 0.5f, 1}, {"Comments", 1, 0.3f, 1}});
  draw(*a);
  draw(*a);
  EXPECT_FALSE(a->sizer.layout().empty());
  EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "divider"), 0);
}

TEST_F(imgui_dock, tabs_of_one_node_show_one_window_at_a_time) {
  auto a = make_area({{"Output", -1, 0.5f, 1}, {"Layers", -1, 0.5f, 1}, {"Tracks", -1, 0.5f, 1}});
  for (int i = 0; i < 3; ++i) draw(*a);  // the third frame gives the first member the focus
  EXPECT_EQ(a->visible, (std::vector<bool>{true, false, false}));
  a->sizer.layout().select("Tracks");
  draw(*a);
  EXPECT_EQ(a->sizer.layout().find(a->sizer.layout().central_node())->selected, "Tracks");
  EXPECT_EQ(a->visible, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(a->members[1]->docked);
}

// Files dragged in from another program over a tab: resting there a moment selects it, so they can be
// dropped into the panel behind it (a layer, a track). The pointer merely resting there selects nothing.
TEST_F(imgui_dock, a_file_dragged_onto_a_tab_selects_it) {
  auto a = make_area({{"Output", -1, 0.5f, 1}, {"Layers", -1, 0.5f, 1}, {"Tracks", -1, 0.5f, 1}});
  for (int i = 0; i < 4; ++i) draw(*a);
  const auto selected = [&] { return a->sizer.layout().find(a->sizer.layout().central_node())->selected; };
  const int tab_y = static_cast<int>(imgui_dock_tab_bar_height() / 2);
  // "Tracks" is the third of the three tabs along the 200 pixels.
  point_at(170, tab_y);
  for (int i = 0; i < 30; ++i) draw(*a);
  ASSERT_EQ(selected(), "Output") << "no drag, no switch";
  // The drag comes in over the panel with its button held (pressed in the other program).
  point_at(100, 150);
  host.drag_over = true;
  input.left = true;
  for (int i = 0; i < 3; ++i) draw(*a);
  point_at(170, tab_y);
  for (int i = 0; i < 30; ++i) draw(*a);  // a second at 30 frames per second
  EXPECT_EQ(selected(), "Tracks");
  input.left = false;
  host.drag_over = false;
  draw(*a);
}

TEST_F(imgui_dock, a_saved_layout_is_used_unchanged_after_a_restart) {
  auto a = make_area({{"Preloads", -1, 0.5f, 1}, {"Map", 3, 0.2f, 1}});
  draw(*a);
  const uint32_t root = a->sizer.layout().root();
  a->sizer.layout().set_ratio(root, 0.5f);
  const std::string saved = a->sizer.layout().serialize();
  draw(*a);
  a.reset();
  imgui_shutdown();  // writes the layout file

  link.calls.clear();
  ASSERT_TRUE(imgui_init(canvas()));
  EXPECT_EQ(imgui_dock_layout("test_panels").serialize(), saved);
  auto b = make_area({{"Preloads", -1, 0.5f, 1}, {"Map", 3, 0.2f, 1}});
  draw(*b);
  draw(*b);
  EXPECT_EQ(b->sizer.layout().serialize(), saved);
  EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "divider"), 0);
  EXPECT_NEAR(window_rect("Map").Min.y - gui_point(0, 0).y, 100 + imgui_dock_tab_bar_height(), 3);
}

TEST_F(imgui_dock, the_only_docked_window_moves_into_the_empty_central_node) {
  auto a = make_area({{"Main", -1, 0.5f, 0}, {"Side", 0, 0.3f, 0}});
  draw(*a);
  ktv_imgui_dock_layout& layout = a->sizer.layout();
  layout.undock_window("Main");  // the central node is left empty, "Side" sits beside it
  for (int i = 0; i < 4; ++i) draw(*a);
  EXPECT_EQ(layout.node_of("Side"), layout.central_node());
  EXPECT_TRUE(a->members[1]->in_target_node);
  EXPECT_EQ(layout.node_count(), 1u);
  // The floating window stays floating.
  EXPECT_FALSE(a->members[0]->docked);
}

TEST_F(imgui_dock, focus_returns_to_the_last_focused_panel_on_the_second_frame) {
  {
    auto a = make_area({{"One", -1, 0.5f, 0}, {"Two", 0, 0.5f, 0}, {"Three", 3, 0.3f, 0}});
    draw(*a);  // builds the layout (and forgets the last focus, as a fresh layout does)
  }
  imgui_set_last_focused_window_name("Three");
  auto a = make_area({{"One", -1, 0.5f, 0}, {"Two", 0, 0.5f, 0}, {"Three", 3, 0.3f, 0}});
  draw(*a);
  EXPECT_TRUE(a->sizer.focus_restore_pending);
  draw(*a);
  EXPECT_FALSE(a->sizer.focus_restore_pending);
  draw(*a);
  ASSERT_NE(GImGui->NavWindow, nullptr);
  EXPECT_STREQ(GImGui->NavWindow->Name, "Three");

  // No member matches: the first member gets the focus on the third frame.
  imgui_set_last_focused_window_name("Gone");
  auto b = make_area({{"One", -1, 0.5f, 0}, {"Two", 0, 0.5f, 0}, {"Three", 3, 0.3f, 0}});
  draw(*b);
  draw(*b);
  EXPECT_TRUE(b->sizer.focus_restore_pending);
  draw(*b);
  EXPECT_FALSE(b->sizer.focus_restore_pending);
  draw(*b);
  EXPECT_STREQ(GImGui->NavWindow->Name, "One");
  // From then on the focused panel is remembered.
  ImGui::SetWindowFocus("Two");
  draw(*b);
  draw(*b);
  EXPECT_EQ(imgui_last_focused_window_name(), "Two");
}

TEST_F(imgui_dock, a_tab_dragged_off_its_bar_floats_and_a_window_dropped_on_a_node_docks) {
  auto a = make_area({{"Output", -1, 0.5f, 1}, {"Layers", -1, 0.5f, 1}});
  for (int i = 0; i < 4; ++i) draw(*a);
  ktv_imgui_dock_layout& layout = a->sizer.layout();
  // Press on the "Layers" tab and pull the pointer down, far off the tab bar.
  const float bar = imgui_dock_tab_bar_height();
  point_at(90, static_cast<int>(bar / 2));
  draw(*a);
  input.left = true;
  draw(*a);
  for (int y : {20, 60, 120, 150}) {
    point_at(90, y);
    draw(*a);
  }
  EXPECT_EQ(layout.node_of("Layers"), 0u);
  EXPECT_FALSE(a->members[1]->docked);
  // Still held: the floating window follows the pointer; dropping it on the node's right edge docks
  // it beside "Output".
  point_at(190, 100);
  for (int i = 0; i < 3; ++i) draw(*a);
  input.left = false;
  draw(*a);
  draw(*a);
  EXPECT_NE(layout.node_of("Layers"), 0u);
  EXPECT_NE(layout.node_of("Layers"), layout.node_of("Output"));
  EXPECT_GT(window_rect("Layers").Min.x, window_rect("Output").Max.x - 1);
}

TEST_F(imgui_dock, a_window_outside_the_canvas_is_drawn_in_a_viewport_frame) {
  const ImVec2 o = gui_point(0, 0);
  const wxSize canvas_size = canvas()->GetClientSize();
  ImVec2 position(o.x + canvas_size.x - 40, o.y + 20);
  auto body = [&] {
    ImGui::SetNextWindowPos(position, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(120, 80), ImGuiCond_Always);
    ImGui::Begin("floating");
    ImGui::End();
  };
  // The keyboard is the main window's, and the frame never takes it when it shows: the keys go on
  // reaching the canvas. (Test programs beside this one share the display and may take the keyboard
  // from both; what counts is that it never lands in the frame.)
  wxTopLevelWindow* main_window = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(canvas()));
  ASSERT_NE(main_window, nullptr);
  main_window->Raise();
  for (int i = 0; i < 50 && !main_window->IsActive(); ++i) {
    pump_events();
    wxMilliSleep(10);
  }
  frame(body);
  frame(body);
  EXPECT_EQ(imgui_viewport_frame_count(), 1u);
  for (int i = 0; i < 20; ++i) {
    pump_events();
    wxMilliSleep(10);
  }
  wxFrame* viewport_frame = imgui_viewport_frame_of("floating");
  ASSERT_NE(viewport_frame, nullptr);
  EXPECT_FALSE(viewport_frame->IsActive()) << "the frame took the keyboard";
  wxWindow* focus = wxWindow::FindFocus();
  EXPECT_TRUE(focus == nullptr || wxGetTopLevelParent(focus) != viewport_frame) << "the frame took the keyboard";
  // The main canvas keeps what was drawn into it before the GUI's render, and its GL state: the
  // frame is drawn only after the main canvas's swap.
  {
    const wxSize size = canvas()->GetClientSize();
    gl_set_viewport_i(0, 0, size.x, size.y);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    frame(body);
    unsigned char pixel[4] = {};
    glReadPixels(5, size.y / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    GLint gl_viewport[4];
    glGetIntegerv(GL_VIEWPORT, gl_viewport);
    EXPECT_EQ(gl_viewport[2], size.x);
    EXPECT_EQ(gl_viewport[3], size.y);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    imgui_viewport_frames_render();  // after the main canvas's swap
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  wxFrame* frame_window = imgui_viewport_frame_of("floating");
  ASSERT_NE(frame_window, nullptr);
  EXPECT_EQ(frame_window->GetClientSize(), wxSize(120, 80));
  EXPECT_TRUE(frame_window->HasFlag(wxFRAME_TOOL_WINDOW));
  // Hidden with the minimised main window, back when it is restored. (The test display has no
  // window manager, which is what minimises a window; the frame gets the event it would send.)
  {
    ktvFrame program_window(nullptr, "main", wxDefaultPosition, wxSize(200, 100));
    wxIconizeEvent minimised(program_window.GetId(), true);
    program_window.ProcessWindowEvent(minimised);
    EXPECT_EQ(imgui_viewport_frame_count(), 0u);
    wxIconizeEvent restored(program_window.GetId(), false);
    program_window.ProcessWindowEvent(restored);
    EXPECT_EQ(imgui_viewport_frame_count(), 1u);
  }
  // Back inside the canvas: the main canvas draws it again and the frame goes.
  position = ImVec2(o.x + 10, o.y + 10);
  frame(body);
  frame(body);
  EXPECT_EQ(imgui_viewport_frame_count(), 0u);
}

}  // namespace
}  // namespace ktv::test
