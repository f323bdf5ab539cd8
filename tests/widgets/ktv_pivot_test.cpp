// Pivots: the press rule of the shared selection, group drags with the axis lock and the unit clamp,
// undo steps per release, the position history, IO by child address, the "Pivot" element, typed
// selections and the panel resizer handle.

#include "controls/ktv_panelresizerpivot.h"
#include "controls/ktv_pivot.h"
#include "controls/ktv_selectablepivot.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetresolver.h"

#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "support/ktv_german_locale.h"
#include "widget_test_support.h"

#include <imgui.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ktv::test::counting_widget;

// Exercises pivots by calling their pointer, undo, IO and XML entry points directly, mostly
// without drawing. A press settles which pivots are selected, drags move that group from its
// position at the press, and a release records the undo step. The selection, the undo stack, the
// canvas size and the source of the Control key are global, so SetUp replaces them and TearDown
// puts them back or empties them. Later parts run the handle inside a real ImGui frame, send the
// pivot through XML, and check how selections of a derived type feed the common one.
class pivot_test : public ktv::test::widget_test {
 protected:
  void SetUp() override {
    widget_test::SetUp();
    { ktv_undo_group_scope reset(0); }
    undo_groups_clear();
    config_->set_int("/performance/", "undo_steps", 25);
    // The lambda reads the member at the time of the call, so a test can press or release Control
    // between two events. It holds this, which is why TearDown must take it out before the fixture
    // is gone.
    set_widget_control_source([this] { return control; });
    // exchange returns the old size for TearDown to restore. The size is the limit for drags: x =
    // 1005 or -1 counts as outside.
    saved_w_ = g_canvas_width.exchange(1000);
    saved_h_ = g_canvas_height.exchange(1000);
    ktv_pivot::clear_selection();
  }
  void TearDown() override {
    ktv_pivot::clear_selection();
    { ktv_undo_group_scope reset(0); }
    undo_groups_clear();
    set_widget_control_source({});
    g_canvas_width = saved_w_;
    g_canvas_height = saved_h_;
    widget_test::TearDown();
  }
  // Drawn 10 pixels per unit with its lower left corner at pixel (0, 0).
  static void lay_out(ktv_pivot& p) {
    // With 10 pixels per unit, a drag by 3 pixels moves a pivot by 0.3.
    p.set_bbox(t_bbox(0, 0, 1, 1));
    p.screen_rect = t_bbox(0, 0, 10, 10);
  }
  static void mouse(ktv_pivot& p, int32_t code, int x, int y) { p.on_mouse(t_pointer_event{x, y, code, 0}); }

  bool control = false;
  ktv_singleton_ref<ktv_configuration> config_;
  int saved_w_ = 0, saved_h_ = 0;
};

// The pivots are made anew for each row, so no selection state carries over from the row before.
TEST_F(pivot_test, a_press_selects_by_the_press_rule) {
  struct row {
    bool a_selected, b_selected;  // before the press on a
    bool control;
    bool a_after, b_after;
  };
  const row rows[] = {
      {false, false, false, true, false},  // alone
      {false, true, false, true, false},   // replaces the selection
      {true, true, false, true, true},     // an already selected pivot keeps the group
      {false, true, true, false, true},    // Control leaves the selection as it was
      {true, false, true, true, false},
  };
  for (const row& r : rows) {
    ktv_pivot a, b;
    a.set_selected(r.a_selected);
    b.set_selected(r.b_selected);
    control = r.control;
    mouse(a, POINTER_PRESS, 5, 5);
    EXPECT_EQ(a.is_selected(), r.a_after) << r.a_selected << r.b_selected << r.control;
    EXPECT_EQ(b.is_selected(), r.b_after) << r.a_selected << r.b_selected << r.control;
    ktv_pivot::clear_selection();
  }
}

TEST_F(pivot_test, a_group_drag_moves_every_selected_pivot_by_the_same_delta) {
  struct row {
    int dx, dy;
    bool control;
    float ax, ay, bx, by;
  };
  const row rows[] = {
      {3, 1, false, 0.3f, 0.1f, 0.8f, 0.6f},     {3, 1, true, 0.3f, 0.0f, 0.8f, 0.5f},  // Control: the larger axis only
      {2, -4, true, 0.0f, -0.4f, 0.5f, 0.1f},                                           // the other axis
      {2, 2, true, 0.0f, 0.2f, 0.5f, 0.7f},                                             // a tie moves y
      {8, 8, false, 0.8f, 0.8f, 1.0f, 1.0f},                                            // b keeps to the unit square
      {-9, -9, false, -0.9f, -0.9f, 0.0f, 0.0f},
  };
  for (const row& r : rows) {
    ktv_pivot a, b;
    lay_out(a);
    lay_out(b);
    b.set_xy(0.5f, 0.5f);
    b.clamp_to_unit = true;
    a.set_selected(true);
    b.set_selected(true);
    // The point lies outside the 10 x 10 rectangle, which does not matter: on_mouse is called on
    // the pivot itself and the move counts from the press point.
    mouse(a, POINTER_PRESS, 50, 50);
    // Set after the press, so Control acts here as the axis lock and not on the selection.
    control = r.control;
    // This step takes b to 0.5 - 0.6 = -0.1, clamped to 0. If the next drag added to that, the row
    // (3, 1) would give b.x = 0 + 0.9 = 0.9; counting from the press gives the expected 0.8.
    mouse(a, POINTER_DRAG, 44, 44);  // an intermediate step changes nothing of the result
    mouse(a, POINTER_DRAG, 50 + r.dx, 50 + r.dy);
    control = false;
    // The clamp works per pivot: for (8, 8) b stops at 1.0 while a, without clamp_to_unit, still
    // moves the full 0.8.
    EXPECT_NEAR(a.x, r.ax, 1e-5) << r.dx << "," << r.dy << " ctrl " << r.control;
    EXPECT_NEAR(a.y, r.ay, 1e-5) << r.dx << "," << r.dy << " ctrl " << r.control;
    EXPECT_NEAR(b.x, r.bx, 1e-5) << r.dx << "," << r.dy << " ctrl " << r.control;
    EXPECT_NEAR(b.y, r.by, 1e-5) << r.dx << "," << r.dy << " ctrl " << r.control;
    ktv_pivot::clear_selection();
  }
}

TEST_F(pivot_test, drags_tell_the_owner_kind_47_and_a_drag_outside_the_canvas_is_ignored) {
  counting_widget owner;
  ktv_pivot p;
  lay_out(p);
  p.set_parent(ktv_wptr<ktv_widget>(&owner), 3);
  mouse(p, POINTER_PRESS, 5, 5);
  mouse(p, POINTER_DRAG, 7, 5);
  // Beyond the canvas width of 1000: the button part still reports the drag, but the pivot stays
  // and no PIVOT_MOVING follows.
  mouse(p, POINTER_DRAG, 1005, 5);
  EXPECT_NEAR(p.x, 0.2f, 1e-6);
  std::vector<t_widget_event_kind> kinds;
  for (const auto& e : owner.events) kinds.push_back(e.kind);
  // The button part reports every pointer code; the move adds kind 47 once.
  EXPECT_EQ(kinds,
            (std::vector<t_widget_event_kind>{t_widget_event_kind::POINTER_PRESS, t_widget_event_kind::POINTER_DRAG,
                                              t_widget_event_kind::PIVOT_MOVING, t_widget_event_kind::POINTER_DRAG}));
  // Events carry the index given to set_parent, by which an owner tells its children apart.
  EXPECT_EQ(owner.events[2].index, 3);
}

TEST_F(pivot_test, a_release_records_one_step_per_selected_pivot_in_one_group) {
  ktv_pivot a, b, c;
  // A pivot made with true moves by its own drag without entering the selection, and its release
  // leaves no undo state.
  ktv_pivot alone(true);
  for (ktv_pivot* p : {&a, &b, &c, &alone}) lay_out(*p);
  a.set_selected(true);
  b.set_selected(true);
  {
    // Inside the scope the release only marks a and b as pending; the end of the scope turns them
    // into one entry of the undo stack, so one undo action covers the whole group.
    ktv_undo_group_scope action;
    mouse(a, POINTER_PRESS, 5, 5);
    mouse(a, POINTER_DRAG, 6, 5);
    mouse(a, POINTER_RELEASE, 6, 5);
    EXPECT_EQ(undo_pending_widgets().size(), 2u);
  }
  ASSERT_EQ(undo_stack().size(), 1u);
  EXPECT_EQ(undo_stack().back().widgets.size(), 2u);
  EXPECT_EQ(a.undo_state_count(), 1u);
  EXPECT_EQ(b.undo_state_count(), 1u);
  EXPECT_EQ(c.undo_state_count(), 0u);
  {
    ktv_undo_group_scope action;
    mouse(alone, POINTER_PRESS, 5, 5);
    mouse(alone, POINTER_DRAG, 8, 5);
    mouse(alone, POINTER_RELEASE, 8, 5);
  }
  EXPECT_NEAR(alone.x, 0.3f, 1e-6);
  EXPECT_FALSE(alone.is_selected());
  EXPECT_EQ(alone.undo_state_count(), 0u);
  // The second scope ended with nothing pending and so added no entry.
  EXPECT_EQ(undo_stack().size(), 1u);
}

TEST_F(pivot_test, undo_restores_the_previous_position_and_tells_the_owner) {
  counting_widget owner;
  ktv_pivot p;
  p.set_parent(ktv_wptr<ktv_widget>(&owner), 0);
  p.move_to(0.1f, 0.2f);  // the first history state, outside any group
  EXPECT_TRUE(undo_pending_widgets().empty());
  p.set_selected(true);
  // move_selected takes a difference from the recorded start, hence v - p.x: 0.3 in both rounds.
  // The history is then 0.1, 0.4, 0.7, and one undo lands on 0.4.
  for (float v : {0.4f, 0.7f}) {
    ktv_pivot::record_move_start();
    ktv_pivot::move_selected(v - p.x, 0, true);
  }
  EXPECT_NEAR(p.x, 0.7f, 1e-6);
  owner.events.clear();
  p.undo();
  EXPECT_NEAR(p.x, 0.4f, 1e-6);
  ASSERT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(owner.events[0].kind, t_widget_event_kind::PIVOT_MOVED);
  p.redo();
  EXPECT_NEAR(p.x, 0.7f, 1e-6);
  p.redo();  // at the newest state: nothing
  EXPECT_NEAR(p.x, 0.7f, 1e-6);
  // One event from the undo and one from the redo that moved; the redo at the newest state sent
  // none.
  EXPECT_EQ(owner.events.size(), 2u);
}

// A value set on a position child waits until more than 10 ms have passed since the last arrival,
// and only then does update() pass it to the pivot.
TEST_F(pivot_test, io_values_on_the_position_children_reach_the_owner) {
  counting_widget owner;
  owner.set_registry_name("/test/owner");
  ktv_pivot p;
  p.set_owner(ktv_wptr<ktv_widget>(&owner));
  p.set_registry_name("/test/pivot");
  p.set_parent(ktv_wptr<ktv_widget>(&owner), 5);
  ktv_widgetresolver_ref resolver;
  ktv_wptr<ktv_widget> xr = p.find_child("xposition"), yr = p.find_child("yposition");
  ASSERT_TRUE(xr && yr);
  EXPECT_EQ(resolver->get_address(xr), "/test/pivot/xposition");
  // The frame clock is global. The checks up to its restoration are EXPECT, which go on after a
  // failure, so the old time is put back either way.
  const double saved_clock = g_frame_clock.millis_exact.load();
  frame_clock_set(1000);
  xr->setValue(0.5f);
  frame_clock_set(1005);
  xr->setValue(0.25f);  // replaces the waiting value and starts the delay again
  yr->setValue(0.75f);
  // The last values came at 1005, so 1015 is exactly 10 ms later and still too early; 1016 is the
  // first time that is due.
  for (const double t : {1010.0, 1015.0}) {  // not yet due: 10 ms after the last arrival
    frame_clock_set(t);
    xr->update();
    yr->update();
    EXPECT_FLOAT_EQ(p.x, 0) << t;
  }
  frame_clock_set(1016);
  xr->update();
  yr->update();
  frame_clock_set(saved_clock);
  EXPECT_FLOAT_EQ(p.x, 0.25f);
  EXPECT_FLOAT_EQ(p.y, 0.75f);
  // One event for x and one for y: the replaced 0.5 never reached the pivot.
  ASSERT_EQ(owner.events.size(), 2u);
  EXPECT_EQ(owner.events[1].kind, t_widget_event_kind::PIVOT_MOVED);
  EXPECT_EQ(owner.events[1].index, 5);
  // The index alone is not enough; the event must also have the kind the position children send.
  p.on_child_event(
      t_widget_event{PIVOT_RECEIVER_X, 0.9f, 0, t_widget_event_kind::POINTER_RELEASE});  // another kind: no effect
  EXPECT_FLOAT_EQ(p.x, 0.25f);
}

TEST_F(pivot_test, a_destroyed_pivot_leaves_the_selection) {
  ktv_pivot a, b;
  lay_out(a);
  auto doomed = std::make_unique<ktv_pivot>();
  for (ktv_pivot* p : {&a, &b, doomed.get()}) p->set_selected(true);
  // Destroying a selected pivot takes it out of the common selection, so the group drag below
  // meets only living pivots.
  doomed.reset();
  EXPECT_EQ(g_pivot_selection.size(), 2u);
  // Pressing a, which is already selected, keeps b in the group.
  mouse(a, POINTER_PRESS, 5, 5);
  mouse(a, POINTER_DRAG, 7, 5);
  EXPECT_NEAR(a.x, 0.2f, 1e-6);
  EXPECT_NEAR(b.x, 0.2f, 1e-6);
}

// A GUI frame with one 200 x 200 window at the origin holding the pivot's handle window.
struct gui_frames {
  gui_frames() {
    context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 400);
    io.DeltaTime = 1.0f / 60;
    // Without a file name ImGui neither reads nor writes window settings on disk, so runs do not
    // affect each other.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels are not used; the call builds the font atlas, which NewFrame needs when no
    // renderer has done it.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~gui_frames() { ImGui::DestroyContext(context); }
  // The input is written before NewFrame, which is where ImGui takes it over and detects presses
  // and releases. The frame ends with EndFrame and not Render, since nothing is shown.
  bool frame(ktv_pivot& p, float mx, float my, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(mx, my);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    ImGui::Begin("curve", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoSavedSettings);
    // Relative to the window, which sits at the origin, so the same numbers serve as pointer
    // positions. It can only be asked for between Begin and End.
    content = ImGui::GetWindowContentRegionMax();
    const bool dragging = p.draw_imgui_handle("##handle", true, 10, 1);
    ImGui::End();
    ImGui::EndFrame();
    return dragging;
  }
  ImGuiContext* context;
  ImVec2 content;
};

TEST_F(pivot_test, the_gui_handle_window_drags_the_pivot_in_units_of_the_window) {
  gui_frames gui;
  ktv_pivot p;
  p.set_xy(0.5f, 0.5f);
  // The pointer is outside the window; this frame only lays it out and fills in content.
  gui.frame(p, 0, 399, false);
  const float ux = gui.content.x, uy = gui.content.y;  // pixels per unit at zoom 1
  const float hx = ux / 2, hy = uy / 2;                // the handle's centre, y down
  // A frame with the button up comes before the press: ImGui finds the hovered window from the
  // frame before, and a click is a change from up to down.
  gui.frame(p, hx, hy, false);
  gui.frame(p, hx, hy, true);
  // A quarter of the content width is 0.25 units, so x goes from 0.5 to 0.75.
  EXPECT_TRUE(gui.frame(p, hx + ux / 4, hy - 24, true));
  EXPECT_TRUE(p.is_selected());
  EXPECT_NEAR(p.x, 0.75f, 1e-4);
  EXPECT_NEAR(p.y, 0.5f + 24 / uy, 1e-4);  // the GUI's y grows downward; the pointer moves in whole pixels
  EXPECT_FALSE(gui.frame(p, hx + ux / 4, hy - 24, false));
  EXPECT_EQ(p.undo_state_count(), 1u);  // the end of the drag records the step
}

// ---- the "Pivot" element ----

std::string element_text(const TiXmlNode& node) {
  TiXmlPrinter printer;
  // Stream printing leaves out indentation and line breaks, so the element can be compared as one
  // string.
  printer.SetStreamPrinting();
  node.Accept(&printer);
  return printer.CStr();
}

// The same fixture under a suite name of its own for the XML tests.
class pivot_xml : public pivot_test {};

// The numbers are exact in binary and short in decimal, so the text can be compared literally.
// Under a locale with a decimal comma, 1.5 must still be written and read with a point.
void expect_round_trip(const char* locale_note) {
  ktv_pivot p;
  p.scale = 1.5f;
  p.set_xy(0.25f, -0.5f);
  p.z = 2;
  TiXmlElement owner("Owner");
  owner.InsertEndChild(TiXmlElement("First"));
  p.save_xml(&owner);
  // The owner already has a child, so this also shows that the pivot is appended behind it.
  const TiXmlElement* e = owner.LastChild()->ToElement();
  ASSERT_STREQ(e->Value(), "Pivot") << locale_note;
  const std::string text = element_text(*e);
  // rfind with position 0 tests the beginning only: attribute order and the Button as first child
  // are fixed, the rest of the text is left open.
  EXPECT_EQ(text.rfind("<Pivot scale=\"1.5\" transX=\"0.25\" transY=\"-0.5\" transZ=\"2\"><Button value=\"0\">", 0), 0u)
      << text << " " << locale_note;
  ktv_pivot q;
  q.load_xml(e, 1);
  EXPECT_FLOAT_EQ(q.scale, 1.5f) << locale_note;
  EXPECT_FLOAT_EQ(q.x, 0.25f) << locale_note;
  EXPECT_FLOAT_EQ(q.y, -0.5f) << locale_note;
  EXPECT_FLOAT_EQ(q.z, 2) << locale_note;
  // Loading gives the pivot its first history state but leaves nothing pending for an undo group.
  EXPECT_EQ(q.undo_state_count(), 1u);
  EXPECT_TRUE(undo_pending_widgets().empty());
}

TEST_F(pivot_xml, round_trip_in_attribute_order) { expect_round_trip("C locale"); }

TEST_F(pivot_xml, round_trip_under_a_german_numeric_locale) {
  // Declared before the locale changes, so its destructor also runs when the test is skipped.
  ktv::test::numeric_locale_reset reset;
  const char* german = ktv::test::use_german_numeric_locale();
  if (!german) GTEST_SKIP() << "no German locale is installed on this machine (see locale -a)";
  expect_round_trip(german);
}

// A missing or unreadable scale keeps the old value, while a missing or unreadable position
// becomes 0. Text, "nan" and the overflowing "1e999" count as unreadable.
TEST_F(pivot_xml, missing_and_malformed_attributes) {
  struct row {
    const char* xml;
    float scale, x, y, z;
  };
  const row rows[] = {
      {"<Pivot transX=\"0.5\" transY=\"0.25\"/>", 3, 0.5f, 0.25f, 0},  // no transZ, scale kept
      {"<Pivot scale=\"2\"/>", 2, 0, 0, 0},
      {"<Pivot scale=\"wide\" transX=\"left\" transY=\"nan\" transZ=\"1e999\"/>", 3, 0, 0, 0},
      {"<Pivot transX=\"0.5\"><Button value=\"x\"><InnerWidget id=\"q\"/></Button></Pivot>", 3, 0.5f, 0, 0},
  };
  for (const row& r : rows) {
    TiXmlDocument doc;
    doc.Parse(r.xml);
    ASSERT_TRUE(doc.RootElement()) << r.xml;
    ktv_pivot p;
    // Start values that differ from 0 show whether loading kept a value or reset it.
    p.scale = 3;
    p.set_xy(9, 9);
    p.z = 9;
    p.load_xml(doc.RootElement(), 1);
    EXPECT_FLOAT_EQ(p.scale, r.scale) << r.xml;
    EXPECT_FLOAT_EQ(p.x, r.x) << r.xml;
    EXPECT_FLOAT_EQ(p.y, r.y) << r.xml;
    EXPECT_FLOAT_EQ(p.z, r.z) << r.xml;
  }
}

// ---- typed selections ----

struct mesh_point : ktv_selectablepivot<mesh_point> {};
// A second type beside mesh_point: each passes itself as the template argument and so has a typed
// selection of its own.
struct element : ktv_selectablepivot<element> {};

TEST_F(pivot_test, typed_selections_publish_into_the_pivot_selection) {
  mesh_point a, b;
  element e;
  mesh_point::select(&a, true);
  mesh_point::select(&b, true);
  // Without Control the second select replaced a by b; with Control, below, a joins b.
  EXPECT_EQ(mesh_point::get_selected().size(), 1u);
  EXPECT_TRUE(mesh_point::is_selected(&b));
  control = true;
  mesh_point::select(&a, true);
  control = false;
  mesh_point::select(&a, true);  // already selected: nothing is emptied
  EXPECT_EQ(mesh_point::get_selected().size(), 2u);
  EXPECT_EQ(g_pivot_selection, (t_pivot_selection{&a, &b}));

  lay_out(a);
  mouse(a, POINTER_PRESS, 5, 5);
  mouse(a, POINTER_DRAG, 8, 5);
  // The press on a keeps the published group, so b follows by 3 pixels, 0.3 units.
  EXPECT_NEAR(b.x, 0.3f, 1e-6);

  element::select(&e, true);  // another kind replaces the pivot selection
  EXPECT_EQ(g_pivot_selection, (t_pivot_selection{&e}));
  // Only the common selection changed hands; mesh_point still remembers its two items.
  EXPECT_EQ(mesh_point::get_selected().size(), 2u);

  mesh_point::deselect(&a);
  // deselect publishes what is left of the mesh points, so b takes the place of e in the common
  // selection.
  EXPECT_EQ(g_pivot_selection, (t_pivot_selection{&b}));
  mesh_point::set_selected(std::vector<ktv_wptr<mesh_point>>{});
  EXPECT_TRUE(mesh_point::get_selected().empty());
  EXPECT_TRUE(g_pivot_selection.empty());
  mesh_point::select(nullptr, true);  // no item: nothing changes
  EXPECT_TRUE(mesh_point::get_selected().empty());
}

TEST_F(pivot_test, a_destroyed_object_empties_its_typed_selection) {
  mesh_point keep;
  auto doomed = std::make_unique<mesh_point>();
  element other;
  mesh_point::select(&keep, false);
  // With false the item is added without Control. Had it replaced keep, the selection after the
  // reset below would be empty and not hold keep.
  mesh_point::select(doomed.get(), false);
  element::select(&other, true);
  // Selecting other had taken over the common selection; this publishes the mesh points again.
  mesh_point::refresh_pivot_selection();
  doomed.reset();
  // The destroyed object empties the typed selection of its type, keep included, while the common
  // one loses only the destroyed pivot.
  EXPECT_TRUE(mesh_point::get_selected().empty());
  EXPECT_EQ(g_pivot_selection, (t_pivot_selection{&keep}));
  EXPECT_EQ(element::get_selected().size(), 1u);
  // The typed selection is already empty; the call still publishes that, which removes keep from
  // the common one.
  mesh_point::clear_selection(true);
  EXPECT_TRUE(g_pivot_selection.empty());
}

// The handle follows its own drag, 4 pixels to y = 0.4, and leaves the selected pivot alone.
TEST_F(pivot_test, the_panel_resizer_moves_alone_and_records_nothing) {
  counting_widget panel;
  ktv_panelresizerpivot handle;
  ktv_pivot other;
  other.set_selected(true);
  lay_out(handle);
  handle.set_parent(ktv_wptr<ktv_widget>(&panel), 0);
  mouse(handle, POINTER_PRESS, 5, 5);
  mouse(handle, POINTER_DRAG, 5, 9);
  mouse(handle, POINTER_DRAG, -1, 9);  // outside the canvas: ignored
  mouse(handle, POINTER_RELEASE, 5, 9);
  EXPECT_NEAR(handle.y, 0.4f, 1e-6);
  EXPECT_EQ(g_pivot_selection, (t_pivot_selection{&other}));
  int drags = 0;
  for (const auto& e : panel.events) drags += e.kind == t_widget_event_kind::POINTER_DRAG;
  // Both come from the first drag. The one outside the canvas is not reported at all, unlike with
  // a plain pivot, whose button part still passes it on.
  EXPECT_EQ(drags, 2);  // the button part's report and the resizer's own
  handle.move_to(0.9f, 0.9f);
  handle.undo();
  handle.redo();
  EXPECT_FLOAT_EQ(handle.x, 0.9f);
  // The one state comes from move_to, not from the release; with no other state to go to, undo and
  // redo leave the handle at 0.9.
  EXPECT_EQ(handle.undo_state_count(), 1u);
}

}  // namespace
