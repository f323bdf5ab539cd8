// The curve editor: removing and inserting pivots, the value pair entry, the events sent upward and
// the ruler and selection labels.

#include "controls/ktv_control_dialogs.h"
#include "controls/ktv_splinecontrol.h"

#include "core/ktv_configuration.h"
#include "controls/ktv_pivot.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include "support/ktv_imgui_headless.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the curve editor's menu commands, pivot events and GUI frames, and checks the resulting
// points together with the events sent to its parent. The listener is that parent and keeps just
// the kind of each event, in order of arrival. The fixture supplies the globals the editor works
// with: the widget registry, dialogs answered by a script, and an empty pivot selection, which
// belongs to no single editor. Tests that draw create an ImGui context first and destroy it at the
// end.
struct listener : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_PANEL; }
  void on_child_event(const t_widget_event& e) override { kinds.push_back(e.kind); }
  std::vector<t_widget_event_kind> kinds;
};

// Answers the value pair entry with a script and keeps what it was asked.
struct scripted_dialogs : ktv_control_dialogs {
  std::optional<std::string> enter_text(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  t_number_settings_answer number_settings(const t_number_settings_request&) override { return {}; }
  std::optional<std::pair<std::string, std::string>> enter_value_pair(const t_value_pair_request& r) override {
    // The request is kept for later checks, and the same answer is returned until a test changes
    // it; an empty one stands for Cancel.
    asked.push_back(r);
    return answer;
  }
  std::optional<std::pair<std::string, std::string>> answer;
  std::vector<t_value_pair_request> asked;
};

class spline_editor : public ::testing::Test {
 protected:
  void SetUp() override {
    g_widgetregistry = new ktv_widgetregistry;
    ktv_pivot::clear_selection();
    set_control_dialogs(&dialogs);
    parent = std::make_unique<listener>();
  }
  // The dialogs are unhooked first, as the global would otherwise point to a fixture member that
  // is about to go. The parent is destroyed while the registry still exists, and delete_pending, a
  // call on the registry, has to come before the delete.
  void TearDown() override {
    set_control_dialogs(nullptr);
    ktv_pivot::clear_selection();
    parent.reset();
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
  }
  std::unique_ptr<ktv_splinecontrol> make(const std::vector<t_spline_point>& points) {
    auto c = std::make_unique<ktv_splinecontrol>(points);
    c->set_parent(ktv_wptr<ktv_widget>(parent.get()), 4);
    return c;
  }
  static std::vector<double> xs(const ktv_splinecontrol& c) {
    std::vector<double> out;
    for (const auto& p : c.get_points()) out.push_back(p.x);
    return out;
  }
  ktv_singleton_ref<ktv_configuration> config_;
  scripted_dialogs dialogs;
  std::unique_ptr<listener> parent;
};

TEST_F(spline_editor, removing_keeps_both_ends_and_inserting_needs_an_enclosing_pair) {
  auto c = make({{0.2, 0}, {0.4, 0.5}, {0.6, 0.5}, {0.8, 1}});
  // Both ends are selected along with the pivot at 0.4, yet just that one goes, which leaves 0.2,
  // 0.6 and 0.8.
  for (int i : {0, 1, 3}) c->pivots[i]->set_selected(true);
  c->run_menu_command(SPLINE_MENU_REMOVE_SELECTED);
  const std::vector<double> kept = xs(*c);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_NEAR(kept[1], 0.6, 1e-6);

  struct row {
    double x, y;
    std::vector<double> after;
  };
  // The rows build on each other, since an inserted pivot stays for the next one. An insert
  // outside the ends adds nothing but is still reported, so one removal and four inserts make the
  // five events checked below.
  const std::vector<row> rows = {
      {0.1, 0.5, {0.2, 0.6, 0.8}},             // left of the first pivot: nothing
      {0.9, 0.5, {0.2, 0.6, 0.8}},             // right of the last
      {0.7, 0.25, {0.2, 0.6, 0.7, 0.8}},       // between the second pair
      {0.2, 0.25, {0.2, 0.2, 0.6, 0.7, 0.8}},  // on an end
  };
  for (const auto& r : rows) {
    c->popup_position = {r.x, r.y};
    c->run_menu_command(SPLINE_MENU_INSERT);
    const std::vector<double> got = xs(*c);
    ASSERT_EQ(got.size(), r.after.size()) << r.x;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.after[i], 1e-6) << r.x;
  }
  EXPECT_NEAR(c->get_points()[3].y, 0.25, 1e-6);
  EXPECT_EQ(parent->kinds, (std::vector<t_widget_event_kind>(5, t_widget_event_kind::SPLINE_EDITED)));
}

TEST_F(spline_editor, the_value_pair_moves_the_selection_in_range_units) {
  auto c = make({{0, 0}, {0.5, 0.25}, {1, 1}});
  c->set_x_range(0, 10000);
  c->set_y_range(0, 100);
  c->pivots[1]->set_selected(true);
  struct row {
    std::string x, y;
    double ux, uy;
  };
  // Entries are in range units and stored as a share of the range: 2500 of 10000 is 0.25. The rows
  // move the same pivot, so abc leaves the 0.25 of the row before.
  const std::vector<row> rows = {
      {"2500", "50", 0.25, 0.5},
      {"abc", "75", 0.25, 0.75},  // an unreadable field keeps its coordinate
      {"20000", "-5", 1.0, 0.0},  // clamped to the unit square
  };
  for (const auto& r : rows) {
    dialogs.answer = std::make_pair(r.x, r.y);
    c->run_menu_command(SPLINE_MENU_SET_VALUES);
    EXPECT_NEAR(c->pivots[1]->x, r.ux, 1e-6) << r.x;
    EXPECT_NEAR(c->pivots[1]->y, r.uy, 1e-6) << r.y;
  }
  ASSERT_FALSE(dialogs.asked.empty());
  // This request was filled in before a row moved the pivot: 0.5 of 10000 is shown as 5000 and
  // 0.25 of 100 as 25.
  const t_value_pair_request& first = dialogs.asked.front();
  EXPECT_EQ(first.title, "Enter new value pair");
  EXPECT_EQ(first.first_value, "5000.000000");
  EXPECT_EQ(first.second_value, "25.000000");
  EXPECT_EQ(first.first_label, "X [0..10000]:");
  EXPECT_EQ(first.second_label, "Y [0..100]:");

  dialogs.answer.reset();  // cancelled: nothing moves, the parent still hears of it
  parent->kinds.clear();
  c->run_menu_command(SPLINE_MENU_SET_VALUES);
  EXPECT_NEAR(c->pivots[1]->x, 1.0, 1e-6);
  EXPECT_EQ(parent->kinds, (std::vector<t_widget_event_kind>{t_widget_event_kind::SPLINE_EDITED}));
}

TEST_F(spline_editor, pivot_events_become_curve_events_and_types_report_53) {
  auto c = make({{0, 0}, {1, 1}});
  using K = t_widget_event_kind;
  struct row {
    int index;
    K kind, sent;
  };
  // Under index 49 a drag becomes SPLINE_DRAGGED, and both a release and PIVOT_MOVED become
  // SPLINE_EDITED. POINTER_LEFT under the same index and a release under index 52 go up with their
  // kind unchanged.
  for (const row r : {row{49, K::POINTER_DRAG, K::SPLINE_DRAGGED}, row{49, K::POINTER_RELEASE, K::SPLINE_EDITED},
                      row{49, K::PIVOT_MOVED, K::SPLINE_EDITED}, row{49, K::POINTER_LEFT, K::POINTER_LEFT},
                      row{52, K::POINTER_RELEASE, K::POINTER_RELEASE}}) {
    parent->kinds.clear();
    t_widget_event e;
    e.index = static_cast<float>(r.index);
    e.kind = r.kind;
    c->on_child_event(e);
    EXPECT_EQ(parent->kinds, (std::vector<K>{r.sent})) << r.index << " " << static_cast<int>(r.kind);
  }
  parent->kinds.clear();
  // A type command is the Akima id plus the curve type, so the menu ids have to follow the order
  // of the types.
  c->run_menu_command(SPLINE_MENU_TYPE_AKIMA + SPLINE_LINEAR);
  EXPECT_EQ(c->curvetype, SPLINE_LINEAR);
  EXPECT_EQ(parent->kinds, (std::vector<K>{K::SPLINE_TYPE_CHANGED}));
}

TEST_F(spline_editor, labels_show_the_single_selection_in_range_units) {
  struct row {
    double v;
    const char* text;
  };
  // A value that is not negative gets a space where the minus would stand. The decimals shrink as
  // the number grows, from 0.00 through 15.0 to 150, and a long number is cut, not rounded: 123456
  // shows as 12345.
  for (const row r : {row{15, " 15.0"}, row{-2.5, "-2.50"}, row{150, " 150"}, row{123456, " 12345"}, row{0, " 0.00"}})
    EXPECT_EQ(ktv_splinecontrol::format_ruler_value(r.v), r.text) << r.v;

  auto c = make({{0, 0}, {0.5, 0.5}, {1, 1}});
  c->set_y_range(10, 20);
  c->update_selection_labels();
  EXPECT_FALSE(c->single_selection);
  c->pivots[1]->set_selected(true);
  c->update_selection_labels();
  EXPECT_TRUE(c->single_selection);
  // The pivot's y of 0.5 in the range 10 to 20 is 10 + 0.5 * 10 = 15.
  c->update_ruler_labels();
  EXPECT_EQ(c->ruler_labels[1], " 15.0");
  c->pivots[2]->set_selected(true);
  c->update_selection_labels();
  EXPECT_FALSE(c->single_selection);  // two selected: no middle labels
}

}  // namespace

namespace {

// One GUI frame with the editor in a window of its own.
void editor_frame(ktv_splinecontrol& c, const std::string& id, float w, float h) {
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(600, 400));
  ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoSavedSettings);
  c.imgui_editor(id, w, h, true, {});
  ImGui::End();
  ImGui::EndFrame();
}

TEST_F(spline_editor, a_gui_editor_too_small_for_its_rulers_shows_no_handles) {
  ktv::test::create_headless_imgui(800, 600);
  auto c = make({{0, 0}, {0.5, 0.5}, {1, 1}});
  c->set_rulers(true, true);
  struct row {
    const char* id;
    float w, h;
    bool handles;
  };
  // Each row needs an id of its own: ImGui keeps a window once it is made, so under a shared name
  // FindWindowByName would still find the handle from the wide row.
  for (const row r : {row{"wide", 400, 300, true}, row{"narrow", 30, 300, false}, row{"low", 400, 30, false}}) {
    editor_frame(*c, r.id, r.w, r.h);
    EXPECT_EQ(ImGui::FindWindowByName((std::string(r.id) + "pivot_1").c_str()) != nullptr, r.handles) << r.id;
    EXPECT_FALSE(c->imgui_samples.empty()) << r.id;  // the curve itself is always there
  }
  ImGui::DestroyContext();
}

}  // namespace

namespace {

// One GUI frame of the curve popup in a host window, the pointer where given.
void popup_frame(ktv_splinecontrol& c, const ImVec2& pointer, bool pressed, bool open) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60;
  io.MousePos = pointer;
  io.MouseDown[0] = pressed;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(600, 400));
  ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoSavedSettings);
  // The popup is opened inside the host window, where curve_popup draws it, because ImGui ties a
  // popup's id to the id stack of the current window.
  if (open) ImGui::OpenPopup("CurvePopup");
  c.curve_popup(0, 0, 600, 400);
  ImGui::End();
  ImGui::EndFrame();
}

TEST_F(spline_editor, the_popups_reset_tells_the_owner_as_the_menus_does) {
  ktv::test::create_headless_imgui(800, 600);
  auto c = make({{0, 0}, {0.5, 0.5}, {1, 1}});
  c->rebuild_curve();
  c->move_pivot_x(0.5, 0.9);
  parent->kinds.clear();
  // The popup opens at the pointer; "Reset curve" is its third entry.
  const ImVec2 at(100, 100);
  popup_frame(*c, at, false, true);
  // Two and a half lines below the popup's top padding is the middle of the third entry, so small
  // changes of font size do not miss it.
  const ImVec2 entry(at.x + 40,
                     at.y + ImGui::GetStyle().WindowPadding.y + 2.5f * ImGui::GetTextLineHeightWithSpacing());
  // The pointer first rests on the entry, then presses and releases, one frame for each state, as
  // ImGui finds a click by comparing frames.
  popup_frame(*c, entry, false, false);
  popup_frame(*c, entry, true, false);
  popup_frame(*c, entry, false, false);
  EXPECT_NEAR(c->get_points()[1].y, 0.5, 1e-6) << "the curve as remembered";
  EXPECT_EQ(parent->kinds, std::vector<t_widget_event_kind>{t_widget_event_kind::SPLINE_EDITED});
  ImGui::DestroyContext();
}

}  // namespace
