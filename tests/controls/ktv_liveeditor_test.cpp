// The Live Editor's render canvas (zoom limits, the grid kept in view, 10-frame animations, the
// double click) and its window's clip list (order, removal, placing at the pointer, "Create Clip"
// at the edge of the grid).

#include "clips/ktv_liveeditor_window.h"

#include "clips/ktv_clip.h"
#include "control_test_support.h"
#include "support/ktv_imgui_headless.h"

#include <imgui.h>

#include <vector>

namespace {

// The canvas and the window read the pointer from ImGui, so each test gets a context of its own,
// with no real window behind it.
class liveeditor : public ktv::test::control_test {
 protected:
  void SetUp() override {
    control_test::SetUp();
    ktv::test::create_headless_imgui(1000, 800);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    // The progress is shared by all canvases. A test that ends in the middle of an animation would
    // otherwise let the next one start part of the way through.
    ktv_imgui_render_canvas::animation_progress() = 0;
    control_test::TearDown();
  }
  // Gives a canvas its view size without drawing a frame.
  static ktv_imgui_render_canvas sized(float w, float h) {
    ktv_imgui_render_canvas c;
    c.size = {w, h};
    return c;
  }
};

// The grid is 2400 wide and high, and the smaller side of the view sets the minimum: 600 / 2400 -
// 0.01 = 0.24. In a view of 4000 x 3700 the minimum is about 1.53, above the usual limit of 1.5,
// and so becomes the upper limit too.
TEST_F(liveeditor, the_wheel_zoom_stays_between_the_minimum_and_one_and_a_half) {
  struct row {
    float w, h;
    float minimum;
  };
  const row rows[] = {{800, 600, 600.0f / 2400 - 0.01f}, {4000, 3700, 3700.0f / 2400 - 0.01f}};
  for (const row& r : rows) {
    ktv_imgui_render_canvas c = sized(r.w, r.h);
    EXPECT_FLOAT_EQ(c.min_zoom(), r.minimum);
    // Forty steps are more than either limit needs, so the loop also shows that further steps
    // change nothing.
    for (int i = 0; i < 40; ++i) c.zoom_step_at({100, 100}, true);
    EXPECT_FLOAT_EQ(c.get_zoom_x(), std::max(1.5f, r.minimum)) << r.w;
    for (int i = 0; i < 40; ++i) c.zoom_step_at({100, 100}, false);
    EXPECT_FLOAT_EQ(c.get_zoom_x(), r.minimum) << r.w;
  }
  ktv_imgui_render_canvas c = sized(800, 600);
  c.set_origin({300, 300});
  const t_canvas_pair before = c.to_canvas({200, 150});
  c.zoom_step_at({200, 150}, true);
  const t_canvas_pair after = c.to_canvas({200, 150});
  EXPECT_NEAR(after.first, before.first, 1e-3) << "the point under the pointer stays under it";
  EXPECT_NEAR(after.second, before.second, 1e-3);
}

// The origin is the screen position of canvas point 0, 0, and the grid reaches 1200 to each side
// of it. At zoom 1 the origin can therefore lie between view size - 1200 and 1200 on each axis.
// When the zoomed grid is smaller than the view, panning has no effect.
TEST_F(liveeditor, the_view_stays_on_the_grid_and_a_small_grid_stays_centred) {
  ktv_imgui_render_canvas c = sized(800, 600);
  c.pan_by({5000, -5000});
  EXPECT_FLOAT_EQ(c.origin.first, 1200) << "near edge at the grid's left end";
  EXPECT_FLOAT_EQ(c.origin.second, 600 - 1200) << "far edge at the grid's lower end";
  c.set_zoom(0.2f);  // 480 x 480 of grid in an 800 x 600 view
  c.pan_by({123, 456});
  EXPECT_FLOAT_EQ(c.origin.first, 400);
  EXPECT_FLOAT_EQ(c.origin.second, 300);
}

TEST_F(liveeditor, an_animation_takes_ten_frames_and_the_first_changes_nothing) {
  ktv_imgui_render_canvas c = sized(800, 600);
  c.set_origin({0, 0});
  const t_canvas_pair start = c.origin;
  c.zoom_to({100, 50}, 0.5f);
  std::vector<float> zooms;
  int frames = 0;
  // The limit of 20 ends the loop if the animation never finishes.
  while (c.animating && frames < 20) {
    c.step_animation();
    zooms.push_back(c.get_zoom_x());
    ++frames;
  }
  ASSERT_EQ(frames, 10);
  EXPECT_FLOAT_EQ(zooms.front(), 1.0f);
  EXPECT_FLOAT_EQ(zooms.back(), 0.5f);
  for (size_t i = 1; i < zooms.size(); ++i) EXPECT_LE(zooms[i], zooms[i - 1]);
  // The target puts the given canvas point in the middle of the view: 400 - 100 * 0.5 = 350 and
  // 300 - 50 * 0.5 = 275.
  EXPECT_FLOAT_EQ(c.origin.first, 400 - 50);
  EXPECT_FLOAT_EQ(c.origin.second, 300 - 25);
  EXPECT_NE(start, c.origin);
  // Back at 0, the shared progress is ready for the next animation.
  EXPECT_FLOAT_EQ(ktv_imgui_render_canvas::animation_progress(), 0);
}

TEST_F(liveeditor, a_double_click_at_zoom_one_animates_to_a_half_about_the_point) {
  ktv_imgui_render_canvas c;
  ImGuiIO& io = ImGui::GetIO();
  // One frame with the pointer held in place, since ImGui does not join clicks that lie far apart.
  auto frame = [&](bool down) {
    io.MousePos = ImVec2(300, 200);
    io.MouseDown[0] = down;
    ktv::test::headless_window_frame(ImVec2(1000, 800), [&] { return c.draw({0, 0}, {1000, 800}); });
  };
  frame(false);
  frame(true);
  // ImGui counts a press when the button goes from up to down, so the release needs a frame of its
  // own between the two presses.
  frame(false);
  frame(true);
  ASSERT_TRUE(c.animating);
  EXPECT_FLOAT_EQ(c.target_zoom.first, 0.5f);
  // The first animation step changes nothing, so the view still maps the pointer to the point that
  // was clicked. That point is to end in the middle, at x = 500.
  const t_canvas_pair clicked = c.to_canvas({300, 200});
  EXPECT_NEAR(c.target_origin.first, 500 - clicked.first * 0.5f, 1e-3);
}

// The last clip in the list is the one on top. Removal takes a clip off the list at once but
// leaves the object alive until the registry's update pass, which then empties the weak pointers
// to it. A clip that is not in the list is ignored, while an empty pointer throws.
TEST_F(liveeditor, clips_keep_their_order_and_removal_is_safe) {
  ktv_liveeditor_window window({});
  EXPECT_EQ(g_liveeditor_window, &window);
  const ktv_wptr<ktv_clip> a = window.add_media(nullptr, 1, 2), b = window.add_media(nullptr, 3, 4),
                           c = window.add_media(nullptr, 5, 6);
  auto order = [&] {
    std::vector<ktv_clip*> list;
    for (const auto& clip : window.get_clips()) list.push_back(clip.raw());
    return list;
  };
  window.bring_to_front(a);
  EXPECT_EQ(order(), (std::vector<ktv_clip*>{b.raw(), c.raw(), a.raw()}));
  window.bring_to_front(a);
  EXPECT_EQ(order(), (std::vector<ktv_clip*>{b.raw(), c.raw(), a.raw()})) << "already last";
  ktv_clip outside;
  window.bring_to_front(ktv_wptr<ktv_clip>(&outside));
  EXPECT_FALSE(window.remove_clip(ktv_wptr<ktv_clip>(&outside)));
  EXPECT_EQ(order().size(), 3u);
  EXPECT_TRUE(window.remove_clip(c));
  EXPECT_EQ(order(), (std::vector<ktv_clip*>{b.raw(), a.raw()}));
  EXPECT_TRUE(c) << "deleted at the next update pass";
  g_widgetregistry->update_widgets();
  EXPECT_FALSE(c);
  EXPECT_THROW(window.remove_clip({}), std::runtime_error);
  EXPECT_THROW(window.add_copy({}, false), std::runtime_error);
  const ktv_wptr<ktv_clip> copy = window.add_copy(a, true);
  // The copy does not take over the position 1, 2 of its source.
  EXPECT_EQ(copy->get_liveeditor_position(), (std::pair<float, float>{-1, -1}));
}

// The widget type decides: removal answers true and leaves the list alone, although this clip was
// never in it. An ordinary clip from outside gets false.
TEST_F(liveeditor, a_preload_clip_is_never_removed_from_the_list) {
  struct preload : ktv_clip {
    t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADCLIP; }
  };
  ktv_liveeditor_window window({});
  window.add_media(nullptr, 0, 0);
  preload p;
  EXPECT_TRUE(window.remove_clip(ktv_wptr<ktv_clip>(&p)));
  EXPECT_EQ(window.get_clips().size(), 1u);
}

// Both coordinates must be the marker. With one marker the pair is taken as it stands, which is
// why -33 appears as a position.
TEST_F(liveeditor, clips_are_placed_at_the_pointer_only_for_the_marker_pair) {
  ktv_liveeditor_window window({});
  ImGui::GetIO().MousePos = ImVec2(410.7f, 305.2f);
  ImGui::NewFrame();
  // The pointer is converted when a clip is added, so size and origin must be set before: 410.7 -
  // 400 gives 10 and 305.2 - 300 gives 5, without the fraction.
  window.get_canvas().size = {800, 600};
  window.get_canvas().set_origin({400, 300});
  const ktv_wptr<ktv_clip> at_pointer = window.add_media(nullptr, KTV_MARKER_ACTIVE, KTV_MARKER_ACTIVE);
  const ktv_wptr<ktv_clip> exact = window.add_media(nullptr, KTV_MARKER_ACTIVE, 5);
  ImGui::EndFrame();
  EXPECT_EQ(at_pointer->get_liveeditor_position(), (std::pair<float, float>{10, 5}));
  EXPECT_EQ(exact->get_liveeditor_position(), (std::pair<float, float>{-33, 5}));
}

// The point is the corner with the smallest coordinates, so a 300 wide clip may start at 1200 -
// 300 = 900 at most and at -1200 at least. A point within these limits keeps its fraction.
TEST_F(liveeditor, create_clip_near_the_edge_keeps_the_clip_on_the_grid) {
  struct row {
    t_canvas_pair point, placed;
  };
  const row rows[] = {
      {{1150, -1250}, {900, -1200}}, {{-1300, 1000.5f}, {-1200, 900}}, {{10.7f, -20.7f}, {10.7f, -20.7f}}};
  ktv_imgui_render_canvas c = sized(800, 600);
  for (const row& r : rows) {
    t_canvas_pair p = r.point;
    c.clamp_rect(p, {300, 300});
    EXPECT_FLOAT_EQ(p.first, r.placed.first);
    EXPECT_FLOAT_EQ(p.second, r.placed.second);
  }
}

}  // namespace
