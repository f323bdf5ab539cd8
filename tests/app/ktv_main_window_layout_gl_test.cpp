// The main window layout frame by frame on a GL context, with a GUI context fed synthetic pointer
// input (no GUI renderer is needed): the splitter grip and its drag with both limits, the docked
// right column, the editor and status panel, the drag of a pressed widget, the route line and the
// frame time history.

#include "app/ktv_main_window_layout.h"
#include "imgui/ktv_imgui_layout_report.h"

#include <GL/glew.h>  // before the toolkit's GL canvas header

#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_frame_clock.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "output/ktv_render.h"
#include "support/ktv_expect_box.h"
#include "support/ktv_gl_fixture.h"
#include "widgets/ktv_frame_time_history.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1600, kHeight = 900;

struct test_status_panel : ktv_linksunten {
  void set_status_text(const std::string& text) override { status = text; }
  std::string status;
};
struct test_editor : ktv_editor {
  int get_preload_place_count() override { return 0; }
  ktv_wptr<ktv_preloadclip> get_preload_clip(int) override { return {}; }
  ktv_playlist* get_playlist() override { return nullptr; }
  ktv_keystone2* get_keystone() override { return nullptr; }
};
struct test_render : ktv_render {
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int) override { return {}; }
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int) override { return {}; }
  void bind_output_texture(bool) override {}
};
struct test_layermanager : ktv_layermanager {
  int get_layer_count() override { return 1; }
};
struct test_trackmanager : ktv_trackmanager {
  int get_track_count() override { return 0; }
  ktv_wptr<ktv_track> get_track(int) override { return {}; }
};
struct test_filebrowser : ktv_filebrowser {};

// The dock layout of the GUI layer as the layout sees it.
struct recording_dock : ktv_right_panels_dock {
  struct member {
    ktv_widget* panel;
    int direction;
    float ratio;
    int tab_bar_mode;
  };
  void add_member(ktv_widget* panel, int direction, float ratio, int mode) override {
    members.push_back({panel, direction, ratio, mode});
  }
  void draw_dockspace(const t_bbox& rect) override { rects.push_back(rect); }
  std::vector<member> members;
  std::vector<t_bbox> rects;
};

// A widget drawn over the canvas: it records its screen rectangle in the pick list.
struct drawn_widget : ktv_widget {
  explicit drawn_widget(t_widget_type kind) : kind(kind) {}
  t_widget_type get_type() const override { return kind; }
  void draw() override {
    gl_set_color(0, 0, 0, 0);
    ktv_widget::draw();
  }
  void on_mouse(const t_pointer_event& e) override {
    if (e.code == POINTER_PRESS) setValue(1);  // as a button does when pressed
    ktv_widget::on_mouse(e);
  }
  t_widget_type kind;
};

class main_layout : public ktv::test::ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    width_ = g_canvas_width.exchange(kWidth);
    height_ = g_canvas_height.exchange(kHeight);
    g_widgetregistry = new ktv_widgetregistry;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    main_window_layout_reset();
    g_main_split_fraction = kDefaultSplitFraction;
    frame_time_history_clear();
    widget_pick_list_clear();
    clock_ = 1000;
  }
  void TearDown() override {
    main_window_set_right_panels_dock(nullptr);
    set_widget_shift_source({});
    set_pointer_source({});
    ImGui::DestroyContext();
    widget_pick_list_clear();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    g_canvas_width = width_;
    g_canvas_height = height_;
    frame_clock_set(0);
  }

  // One frame of the canvas with the pointer at (x, y) in GUI pixels (y from the top).
  void frame(float x, float y, bool left_down) {
    clock_ += 1000.0 / 30;
    frame_clock_set(clock_);
    ++g_frame_counter;
    set_mouse_position_gl_pixels(static_cast<int>(x), kHeight - static_cast<int>(y));
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 30;
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = left_down;
    widget_pick_list_clear();
    ImGui::NewFrame();
    setup_2d_view();
    main_window_show_step();
    main_window_layout_draw();
  }
  void end_frame() { ImGui::Render(); }
  void frames(int n, float x, float y, bool left_down) {
    for (int i = 0; i < n; ++i) {
      frame(x, y, left_down);
      end_frame();
    }
  }
  static ImGuiWindow* splitter() { return ImGui::FindWindowByName("middle_splitter_dragger_canvas"); }
  static float split_x() { return kWidth * g_main_split_fraction; }

  double clock_ = 0;
  int width_ = 0, height_ = 0;
};

TEST_F(main_layout, the_splitter_is_a_grip_that_drags_the_divider_within_300_pixels_of_both_sides) {
  frames(3, 500, 400, false);
  ASSERT_NE(splitter(), nullptr);
  EXPECT_FLOAT_EQ(splitter()->Pos.x, 1117) << "a 6-pixel band around x = 1120";
  EXPECT_FLOAT_EQ(splitter()->Size.x, 6);
  EXPECT_FLOAT_EQ(splitter()->Size.y, kHeight);
  EXPECT_FALSE(main_window_splitter_state().active);

  frames(3, 1120, 400, false);  // the pointer reaches the grip
  EXPECT_TRUE(main_window_splitter_state().active);
  EXPECT_FLOAT_EQ(splitter()->Size.x, kWidth) << "an active splitter spans the window";
  EXPECT_NEAR(split_x(), 1120, 0.5) << "hovering does not move it";

  frames(2, 1120, 400, true);  // press on the column border
  for (float x = 1150; x <= 1450; x += 50) frames(2, x, 400, true);
  frames(3, 1450, 400, true);
  EXPECT_NEAR(split_x(), 1300, 1) << "300 pixels stay on the right";
  for (float x = 1400; x >= 100; x -= 100) frames(2, x, 400, true);
  frames(3, 100, 400, true);
  EXPECT_NEAR(split_x(), 300, 1) << "300 pixels stay on the left";

  // Released far from the divider: back to the grip in the next frame.
  frame(100, 400, false);
  end_frame();
  EXPECT_FALSE(main_window_splitter_state().active);
  frames(1, 100, 400, false);
  EXPECT_FLOAT_EQ(splitter()->Size.x, 6);
  EXPECT_NEAR(splitter()->Pos.x, 297, 1);
  EXPECT_NEAR(g_main_split_fraction, 300.0f / kWidth, 1e-3);
}

TEST_F(main_layout, the_columns_follow_the_divider_and_the_right_panels_are_docked_once) {
  recording_dock dock;
  main_window_set_right_panels_dock(&dock);
  test_status_panel status;
  test_editor editor;
  g_status_panel = &status;
  g_editor = &editor;

  frames(1, 500, 400, false);
  EXPECT_TRUE(dock.members.empty()) << "docked only once all four panels exist";
  ASSERT_EQ(dock.rects.size(), 1u);
  ktv::test::expect_box(dock.rects[0], 1120, 0, 1600, 900, 0.01f);

  test_render render;
  test_layermanager layers;
  test_filebrowser files;
  test_trackmanager tracks;
  g_render = &render;
  g_layermanager = &layers;
  g_filebrowser = &files;
  g_trackmanager = &tracks;
  frames(2, 500, 400, false);
  ASSERT_EQ(dock.members.size(), 4u);
  const std::vector<ktv_widget*> order = {&render, &layers, &files, &tracks};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(dock.members[i].panel, order[i]);
    EXPECT_EQ(dock.members[i].direction, -1);
    EXPECT_FLOAT_EQ(dock.members[i].ratio, 0.5f);
    EXPECT_EQ(dock.members[i].tab_bar_mode, 1);
  }
  EXPECT_EQ(dock.rects.size(), 3u) << "the dock space is drawn every frame";

  // 30 pixels of status panel below the editor, in canvas units (17 across).
  const float u = 17.0f / kWidth * 30, left = 0.7f * 17, top = 17.0f * kHeight / kWidth;
  EXPECT_FLOAT_EQ(status.bbox.x2, left);
  EXPECT_FLOAT_EQ(status.bbox.y2, u);
  ktv::test::expect_box(editor.bbox, 0, 2 * u, left, top, 1e-5f);

  // Without a GUI frame the layout still places the columns and runs the widgets.
  g_main_split_fraction = 0.5f;
  main_window_layout_draw();
  EXPECT_FLOAT_EQ(editor.bbox.x2, 8.5f);
  EXPECT_EQ(dock.rects.size(), 3u);

  g_status_panel = nullptr;
  g_editor = nullptr;
  g_render = nullptr;
  g_layermanager = nullptr;
  g_filebrowser = nullptr;
  g_trackmanager = nullptr;
}

// A window made narrow widens the right column for its panels' labels; made wide again, the divider
// goes back where it stood (the columns and the transport as they were).
TEST_F(main_layout, a_column_widened_for_a_narrow_window_gives_the_divider_back_when_it_is_wide_again) {
  const auto frame_at = [&](int width) {
    g_canvas_width = width;
    // The Output panel needs 500 pixels for its labels and has what the column gives it.
    imgui_layout_note("Output", 500, (1 - g_main_split_fraction) * static_cast<float>(width));
    frames(1, 10, 10, false);
  };
  for (int i = 0; i < 3; ++i) frame_at(1100);
  EXPECT_NEAR((1 - g_main_split_fraction) * 1100, 500, 2) << "widened for its labels";
  for (int i = 0; i < 3; ++i) frame_at(2000);
  EXPECT_FLOAT_EQ(g_main_split_fraction, kDefaultSplitFraction) << "back where it stood";
}

TEST_F(main_layout, a_pressed_cue_item_moved_six_pixels_starts_its_drag_and_keeps_its_value) {
  for (const int distance : {4, 6}) {
    drawn_widget item(WIDGET_TYPE_PLAYLISTITEM);
    item.set_bbox({1, 1, 5, 5});  // canvas units: about 94 .. 470 pixels
    item.add_to_draw_list();
    item.setValue(0.25f);
    frames(1, 200, 700, false);  // drawn once, so it can be picked
    set_mouse_position_gl_pixels(200, kHeight - 700);
    widgets_dispatch_mouse(0, POINTER_PRESS);
    ASSERT_EQ(g_widgetregistry->active_widget.raw(), &item);
    EXPECT_FLOAT_EQ(item.getValue(), 1) << "the press changed the value";
    set_mouse_position_gl_pixels(200, kHeight - 700 - distance);
    widgets_dispatch_mouse(0, POINTER_DRAG);
    frame(200, 700 + distance, true);
    ImGuiWindow* label = ImGui::FindWindowByName("##WidgetDuringDrag778");
    const bool dragging = label && label->Active;
    end_frame();
    if (distance > 5) {
      EXPECT_TRUE(dragging) << distance << " pixels start the drag";
      EXPECT_FLOAT_EQ(item.getValue(), 0.25f) << "the value before the press is back";
    } else {
      EXPECT_FALSE(dragging) << distance << " pixels do not";
      EXPECT_FLOAT_EQ(item.getValue(), 1);
    }
    widgets_dispatch_mouse(0, POINTER_RELEASE);
  }
}

TEST_F(main_layout, shift_over_a_pressed_slider_draws_the_route_line) {
  drawn_widget slider(WIDGET_TYPE_SLIDER);
  slider.set_bbox({1, 1, 5, 5});
  slider.add_to_draw_list();
  frames(1, 200, 700, false);
  set_mouse_position_gl_pixels(200, kHeight - 700);
  widgets_dispatch_mouse(0, POINTER_PRESS);
  for (const bool shift : {true, false}) {
    set_widget_shift_source([shift] { return shift; });
    frame(300, 600, true);
    const int vertices = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
    end_frame();
    EXPECT_EQ(vertices > 0, shift) << (shift ? "Shift held: the yellow line" : "Shift released: no line");
  }
  widgets_dispatch_mouse(0, POINTER_RELEASE);
}

// The show's step updates the widgets and makes the output; the layout after it only draws, the
// render's draw being its panel.
TEST_F(main_layout, the_show_step_makes_the_output_and_the_layout_only_draws) {
  struct counting_render : test_render {
    void update() override { ++updated; }
    void render_frame() override { ++made; }
    void draw() override { ++drawn; }
    int updated = 0, made = 0, drawn = 0;
  } render;
  g_render = &render;
  g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(&render));
  g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(&render));
  main_window_show_step();
  EXPECT_EQ(std::vector<int>({render.updated, render.made, render.drawn}), std::vector<int>({1, 1, 0}));
  main_window_layout_draw();
  EXPECT_EQ(std::vector<int>({render.updated, render.made, render.drawn}), std::vector<int>({1, 1, 1}));
  g_render = nullptr;
}

TEST_F(main_layout, every_drawn_frame_is_recorded_for_the_frame_rate) {
  frames(100, 500, 400, false);
  EXPECT_EQ(frame_time_history().size(), 60u) << "two seconds at the default 30 frames per second";
  EXPECT_NEAR(frame_time_history_rate(), 30, 0.01);
}

}  // namespace
