// The widget pointer dispatch driven by synthetic canvas events: what the widgets drew decides who
// is under the pointer (nearest first), a press holds the pointer until the release, a drag out of
// the canvas ends the press, dragged handles see the widget below them, and edges are resized.

#include "widgets/ktv_widget_input.h"

#include "core/ktv_globals.h"
#include "widget_test_support.h"

#include <wx/cursor.h>

#include <string>
#include <vector>

namespace {

using ktv::test::counting_widget;

// Every pointer event of every widget, in the order they arrive: "name:code".
std::vector<std::string> g_journal;

struct journal_widget : counting_widget {
  journal_widget(std::string name, t_widget_type kind = WIDGET_TYPE_PANEL)
      : counting_widget(kind), label(std::move(name)) {}
  void on_mouse(const t_pointer_event& e) override {
    g_journal.push_back(label + ":" + std::to_string(e.code));
    counting_widget::on_mouse(e);
  }
  std::string label;
};

class dispatch : public ktv::test::widget_test {
 protected:
  void SetUp() override {
    widget_test::SetUp();
    width_ = g_canvas_width.exchange(400);
    height_ = g_canvas_height.exchange(300);
    widget_pick_list_clear();
    widget_hover_track({});
    g_journal.clear();
  }
  void TearDown() override {
    widget_pick_list_clear();
    widget_hover_track({});
    set_pointer_source({});
    g_canvas_width = width_;
    g_canvas_height = height_;
    widget_test::TearDown();
  }
  // What a widget drew last frame: its screen rectangle and depth.
  static void drawn(ktv_widget& w, const t_bbox& rect, double depth) {
    w.screen_rect = rect;
    widget_pick_list_add({rect, depth, w.id});
  }
  static void at(int x, int y, int32_t code, int32_t button = 0) {
    set_mouse_position_gl_pixels(x, y);
    widgets_dispatch_mouse(button, code);
  }
  static ktv_widget* active() { return g_widgetregistry->active_widget.raw(); }

  int width_ = 0, height_ = 0;
};

TEST_F(dispatch, the_nearest_widget_gets_the_pointer_and_the_holder_keeps_it_until_the_release) {
  counting_widget parent;
  journal_widget back("back"), front("front");
  back.set_parent(ktv_wptr<ktv_widget>(&parent), 4);
  drawn(back, {0, 0, 200, 200}, 0.5);
  drawn(front, {100, 100, 300, 250}, 0.2);

  at(150, 150, POINTER_MOVE, -1);
  EXPECT_EQ(g_journal, std::vector<std::string>({"front:-2"})) << "the nearer of two overlapping widgets";

  g_journal.clear();
  front.setValue(0.3f);
  at(150, 150, POINTER_PRESS);
  EXPECT_EQ(g_journal, std::vector<std::string>({"back:5", "front:0"})) << "everybody else first hears of the press";
  EXPECT_EQ(active(), &front);
  EXPECT_EQ(g_widgetregistry->focus_widget.raw(), &front);
  EXPECT_DOUBLE_EQ(front.value_at_press, front.value);
  EXPECT_TRUE(front.is_pressed());

  // Dragged to where only the back widget is: the holder keeps the pointer, the back widget is
  // under it only for the dispatch.
  g_journal.clear();
  front.setValue(0.9f);
  at(50, 50, POINTER_DRAG);
  EXPECT_EQ(g_journal, std::vector<std::string>({"front:3", "front:-1"}));
  EXPECT_DOUBLE_EQ(front.value_at_press, 0.3f) << "only a press records the value";
  EXPECT_EQ(g_widgetregistry->hover_widget.raw(), nullptr) << "the hover widget lives for one dispatch";

  g_journal.clear();
  at(50, 50, POINTER_RELEASE);
  EXPECT_EQ(g_journal, std::vector<std::string>({"front:1"}));
  EXPECT_EQ(active(), nullptr);
  EXPECT_EQ(g_widgetregistry->focus_widget.raw(), &front) << "the focus stays after the release";
  EXPECT_FALSE(front.is_pressed());
  ASSERT_EQ(parent.events.size(), 1u) << "released over the back widget: its parent is told";
  EXPECT_EQ(parent.events[0].kind, t_widget_event_kind::RELEASED_OVER);
  EXPECT_EQ(parent.events[0].index, 4);

  // Nothing under the pointer and nobody holding it: the widget left hears of it, nobody else.
  g_journal.clear();
  at(350, 280, POINTER_MOVE, -1);
  EXPECT_EQ(g_journal, std::vector<std::string>({"back:3"}));
}

TEST_F(dispatch, a_widget_that_refuses_input_is_not_picked) {
  struct refusing : journal_widget {
    using journal_widget::journal_widget;
    bool is_input_enabled(const t_pointer_event&) const override { return false; }
  } glass("glass");
  journal_widget below("below");
  drawn(below, {0, 0, 100, 100}, 0.5);
  drawn(glass, {0, 0, 100, 100}, 0.1);
  at(50, 50, POINTER_PRESS);
  EXPECT_EQ(active(), &below);
  at(50, 50, POINTER_RELEASE);
}

TEST_F(dispatch, a_drag_out_of_the_canvas_ends_the_press) {
  journal_widget button("button", WIDGET_TYPE_BUTTON);
  drawn(button, {10, 10, 100, 100}, 0.5);
  at(50, 50, POINTER_PRESS);
  ASSERT_TRUE(button.is_pressed());
  at(60, 50, POINTER_DRAG);
  EXPECT_EQ(active(), &button) << "inside the canvas the drag keeps the press";
  g_journal.clear();
  at(-10, 50, POINTER_DRAG);
  // Picked at the clamped position (0, 50), outside the button: it hears that it was left, then
  // that the drag left the canvas.
  EXPECT_EQ(g_journal, std::vector<std::string>({"button:3", "button:14"}));
  EXPECT_FALSE(button.is_pressed());
  EXPECT_EQ(active(), nullptr);
}

TEST_F(dispatch, a_dragged_handle_sees_the_panel_below_it) {
  counting_widget panel_parent;
  journal_widget panel("panel"), pivot("pivot", WIDGET_TYPE_PIVOT);
  panel.set_parent(ktv_wptr<ktv_widget>(&panel_parent), 7);
  drawn(panel, {0, 0, 300, 300}, 0.5);
  drawn(pivot, {90, 90, 110, 110}, 0.1);
  at(100, 100, POINTER_PRESS);
  ASSERT_EQ(active(), &pivot);
  at(100, 100, POINTER_RELEASE);  // the pivot is dropped where it stands
  ASSERT_EQ(panel_parent.events.size(), 1u);
  EXPECT_EQ(panel_parent.events[0].kind, t_widget_event_kind::RELEASED_OVER);
  EXPECT_EQ(panel_parent.events[0].index, 7);

  // Over a GUI window's stand-in the first picked widget stays the hover widget, which is the
  // handle itself, so nothing is "under" it.
  counting_widget gui_dummy(WIDGET_TYPE_IMGUI_DUMMY);
  drawn(gui_dummy, {0, 0, 300, 300}, 0.7);
  at(100, 100, POINTER_PRESS);
  at(100, 100, POINTER_RELEASE);
  EXPECT_EQ(panel_parent.events.size(), 1u);
}

TEST_F(dispatch, an_armed_edge_follows_the_pointer_and_the_release_ends_the_resize) {
  counting_widget parent;
  journal_widget w("w");
  w.set_parent(ktv_wptr<ktv_widget>(&parent), 2);
  w.set_bbox({0, 0, 2, 1});
  w.set_bbox_limits({0, 0, 0.5f, 0.5f}, {0, 0, 10, 10});
  w.set_option_bit(OPTION_RESIZE_X2);
  drawn(w, {100, 100, 300, 200}, 0.5);  // 100 pixels per unit

  at(290, 150, POINTER_MOVE, -1);
  EXPECT_TRUE(w.option_bits[OPTION_ARMED_X2]);
  EXPECT_EQ(widget_requested_cursor(), wxCURSOR_SIZEWE);
  at(290, 150, POINTER_PRESS);
  at(340, 150, POINTER_DRAG);  // beyond what the widget drew: it holds the pointer
  EXPECT_FLOAT_EQ(w.bbox.x2, 2.5f);
  EXPECT_EQ(parent.events.back().kind, t_widget_event_kind::EDGE_DRAGGED);
  at(340, 150, POINTER_RELEASE);
  EXPECT_FALSE(w.option_bits[OPTION_ARMED_X2]);
  EXPECT_EQ(parent.events.back().kind, t_widget_event_kind::EDGE_DRAG_END);
  EXPECT_EQ(parent.events.back().index, 2);
}

TEST_F(dispatch, right_presses_hold_the_pointer_until_the_next_move_and_the_drag_distance_counts_both_axes) {
  journal_widget w("w");
  drawn(w, {0, 0, 200, 200}, 0.5);
  w.setValue(0.4f);
  at(100, 100, POINTER_RIGHT_PRESS, 2);
  EXPECT_EQ(active(), &w);
  EXPECT_DOUBLE_EQ(w.value_at_press, w.value);
  at(100, 100, POINTER_RIGHT_RELEASE, 2);
  EXPECT_EQ(active(), &w) << "a right release changes nothing";
  at(101, 100, POINTER_MOVE, -1);
  EXPECT_EQ(active(), nullptr);

  at(100, 100, POINTER_PRESS);
  at(100, 106, POINTER_DRAG);
  EXPECT_GT(widget_drag_distance(), 5);
  at(104, 100, POINTER_DRAG);
  EXPECT_LT(widget_drag_distance(), 5);
  EXPECT_EQ(widget_press_position(), std::make_pair(100.0f, 100.0f));
  EXPECT_EQ(widget_pointer_position(), std::make_pair(104.0f, 100.0f));
  at(104, 100, POINTER_RELEASE);
}

}  // namespace
