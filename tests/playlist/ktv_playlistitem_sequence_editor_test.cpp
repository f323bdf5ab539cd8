// The sequence items' editors: every editor tab draws in the shared frame with the common tab, and
// an edit reaches every selected item that has the edited setting (the switch both conditions, the
// time only the Time Conditions, the direction every jump item) as one undo group with one step per
// selected item, taken once no control is held, that undo takes back.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_cond_date.h"
#include "playlist/items/ktv_playlistitem_cond_time.h"
#include "playlist/items/ktv_playlistitem_fade.h"
#include "playlist/items/ktv_playlistitem_framestep.h"
#include "playlist/items/ktv_playlistitem_goto_start.h"
#include "playlist/items/ktv_playlistitem_timeline.h"
#include "playlist/items/ktv_playlistitem_timelinestop.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "sequence_test_support.h"
#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <set>
#include <utility>
#include <string>

namespace ktv::test {
namespace {

using sequence_editor_test = sequence_test;

// The labels of the tabs drawn on the last frame.
std::set<std::string> visible_tab_labels() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  std::set<std::string> labels;
  for (int i = 0; i < g.TabBars.Buf.Size; ++i) {
    ImGuiTabBar* bar = g.TabBars.GetByIndex(i);
    for (ImGuiTabItem& tab : bar->Tabs) {
      if (tab.LastFrameVisible >= g.FrameCount - 1 && tab.NameOffset >= 0) labels.insert(bar->GetTabName(&tab));
    }
  }
  return labels;
}

bool has_tab(const std::set<std::string>& labels, const std::string& id) {
  for (const std::string& label : labels) {
    if (label.size() >= id.size() && label.compare(label.size() - id.size(), id.size(), id) == 0) return true;
  }
  return false;
}

TEST_F(sequence_editor_test, every_editor_tab_draws) {
  create_headless_imgui(800, 200);
  ktv_playlistcontainer grid;
  int column = 0;
  for (const int32_t type : {PLAYLISTITEM_ADVANCE, PLAYLISTITEM_COND_TIME, PLAYLISTITEM_COND_DATE, PLAYLISTITEM_FADE,
                             PLAYLISTITEM_CLEAR, PLAYLISTITEM_GOTO_START}) {
    ktv_playlistitem* item = grid.create_item({column % 3, column / 3}, type).raw();
    ++column;
    ASSERT_NE(item, nullptr);
    grid.select_item(ktv_wptr<ktv_playlistitem>(item));
    for (int frame = 0; frame < 2; ++frame) {
      headless_window_frame(ImVec2(800, 200), [&] {
        item->draw_editor();
        return true;
      });
    }
  }
  // "Go to" shows the cue names in place of the amount.
  auto* step = dynamic_cast<ktv_playlistitem_advance*>(grid.get_item({0, 0}).raw());
  step->jump_direction = "Go to";
  headless_window_frame(ImVec2(800, 200), [&] {
    step->draw_editor();
    return true;
  });
  ImGui::DestroyContext();
}

TEST_F(sequence_editor_test, an_edit_reaches_the_selected_items_that_have_the_setting) {
  ktv_playlistcontainer grid;
  auto* time = make<ktv_playlistitem_cond_time>(grid, PLAYLISTITEM_COND_TIME, 0, 0);
  auto* date = make<ktv_playlistitem_cond_date>(grid, PLAYLISTITEM_COND_DATE, 1, 0);
  auto* step = make<ktv_playlistitem_advance>(grid, PLAYLISTITEM_ADVANCE, 2, 0);
  auto* other_time = make<ktv_playlistitem_cond_time>(grid, PLAYLISTITEM_COND_TIME, 0, 1);
  grid.select_item(ktv_wptr<ktv_playlistitem>(time));
  grid.toggle_selected(ktv_wptr<ktv_playlistitem>(date));
  grid.toggle_selected(ktv_wptr<ktv_playlistitem>(step));
  undo_group_commit();  // what the items recorded when they were made
  undo_groups_clear();

  create_headless_imgui(800, 200);
  headless_window_frame(ImVec2(800, 200), [&] {
    playlistitem_apply_edit<ktv_playlistitem_cond_base>(
        *time, [](ktv_playlistitem_cond_base& item) { item.condition_switch = "After"; });
    playlistitem_apply_edit<ktv_playlistitem_cond_time>(
        *time, [](ktv_playlistitem_cond_time& item) { item.condition_time_ms = 3600000; });
    playlistitem_set_selected_jump_text(*time, JUMP_TEXT_DIRECTION, "Go back");
    return true;
  });
  EXPECT_TRUE(undo_stack().empty()) << "stored once the edit is taken";
  headless_window_frame(ImVec2(800, 200), [&] {
    time->draw_editor();
    return true;
  });
  ImGui::DestroyContext();
  EXPECT_EQ(time->condition_switch, "After");
  EXPECT_EQ(date->condition_switch, "After");
  EXPECT_EQ(time->condition_time_ms, 3600000);
  EXPECT_EQ(other_time->condition_time_ms, 86399000) << "not selected";
  EXPECT_EQ(step->jump_direction, "Go back");
  EXPECT_EQ(date->jump_direction, "Go back");
  ASSERT_EQ(undo_stack().size(), 1u);
  EXPECT_EQ(undo_stack().back().widgets.size(), 3u);

  undo_redo_group(undo_stack(), redo_stack(), &ktv_widget::undo);
  EXPECT_EQ(time->condition_switch, "Before");
  EXPECT_EQ(date->condition_switch, "Before");
  EXPECT_EQ(time->condition_time_ms, 86399000);
  EXPECT_EQ(step->jump_direction, "Go forward");
}

// Per kind: two selected items of the kind and one of another kind; an edit made through the
// editor frame of the first reaches both items of the kind, not the third, and becomes one undo
// group with one step of each selected item. The editor shows the kind's own tab and the common tab.
TEST_F(sequence_editor_test, an_edit_through_the_frame_reaches_each_selected_item_of_its_kind_once) {
  struct kind_case {
    int32_t type;
    int tab;
    std::function<void(ktv_playlistitem&)> edit;  // inside the frame
    std::function<int64_t(ktv_playlistitem&)> value;
  };
  const kind_case cases[] = {
      {PLAYLISTITEM_ADVANCE, 31,
       [](ktv_playlistitem& i) {
         playlistitem_apply_edit<ktv_playlistitem_advance>(i, [](ktv_playlistitem_advance& a) { a.delay_ms = 7000; });
       },
       [](ktv_playlistitem& i) -> int64_t { return dynamic_cast<ktv_playlistitem_advance&>(i).delay_ms; }},
      {PLAYLISTITEM_COND_TIME, 41,
       [](ktv_playlistitem& i) {
         playlistitem_apply_edit<ktv_playlistitem_cond_time>(
             i, [](ktv_playlistitem_cond_time& c) { c.condition_time_ms = 60000; });
       },
       [](ktv_playlistitem& i) { return dynamic_cast<ktv_playlistitem_cond_time&>(i).condition_time_ms; }},
      {PLAYLISTITEM_COND_DATE, 42,
       [](ktv_playlistitem& i) {
         playlistitem_apply_edit<ktv_playlistitem_cond_date>(
             i, [](ktv_playlistitem_cond_date& c) { c.condition_date = int64_t{4102444800000}; });
       },
       [](ktv_playlistitem& i) { return dynamic_cast<ktv_playlistitem_cond_date&>(i).condition_date.value_or(-1); }},
      {PLAYLISTITEM_FADE, 62,
       [](ktv_playlistitem& i) {
         playlistitem_apply_edit<ktv_playlistitem_fade>(i, [](ktv_playlistitem_fade& f) { f.fade_target_time = 250; });
       },
       [](ktv_playlistitem& i) -> int64_t { return dynamic_cast<ktv_playlistitem_fade&>(i).fade_target_time; }},
      {PLAYLISTITEM_GOTO_START, 33,
       [](ktv_playlistitem& i) {
         playlistitem_apply_edit<ktv_playlistitem_goto_start>(
             i, [](ktv_playlistitem_goto_start& s) { s.issue_play_command = true; });
       },
       [](ktv_playlistitem& i) -> int64_t { return dynamic_cast<ktv_playlistitem_goto_start&>(i).issue_play_command; }},
      {PLAYLISTITEM_TIMELINE, 189,
       [](ktv_playlistitem& i) {
         playlistitem_apply_edit<ktv_playlistitem_timeline>(
             i, [](ktv_playlistitem_timeline& t) { t.timeline_duration = 5000; });
       },
       [](ktv_playlistitem& i) -> int64_t { return dynamic_cast<ktv_playlistitem_timeline&>(i).timeline_duration; }},
      {PLAYLISTITEM_TIMELINE_STOP, 60,
       [](ktv_playlistitem& i) {
         playlistitem_apply_edit<ktv_playlistitem_timeline_stop>(
             i, [](ktv_playlistitem_timeline_stop& t) { t.stop_duration_ms = 2000; });
       },
       [](ktv_playlistitem& i) -> int64_t {
         return dynamic_cast<ktv_playlistitem_timeline_stop&>(i).stop_duration_ms;
       }},
      {PLAYLISTITEM_FRAME_STEP, 46,
       [](ktv_playlistitem& i) {
         playlistitem_apply_edit<ktv_playlistitem_frame_step>(i, [](ktv_playlistitem_frame_step& f) { f.frames = -5; });
       },
       [](ktv_playlistitem& i) -> int64_t { return dynamic_cast<ktv_playlistitem_frame_step&>(i).frames; }},
  };
  create_headless_imgui(800, 300);
  const auto frame = [](const std::function<void()>& body) {
    headless_window_frame(ImVec2(800, 300), [&] {
      body();
      return true;
    });
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.type);
    ktv_playlistcontainer grid;
    ktv_playlistitem* a = grid.create_item({0, 0}, c.type).raw();
    ktv_playlistitem* b = grid.create_item({1, 1}, c.type).raw();
    const int32_t other_type = c.type == PLAYLISTITEM_FADE ? PLAYLISTITEM_GOTO_START : PLAYLISTITEM_FADE;
    ktv_playlistitem* other = grid.create_item({2, 0}, other_type).raw();
    ktv_playlistitem* unselected = grid.create_item({0, 2}, c.type).raw();
    ASSERT_TRUE(a && b && other && unselected);
    const int64_t before = c.value(*a);
    grid.select_item(ktv_wptr<ktv_playlistitem>(a));
    grid.toggle_selected(ktv_wptr<ktv_playlistitem>(b));
    grid.toggle_selected(ktv_wptr<ktv_playlistitem>(other));
    // Each history holds the state before the edit (a new Frame Step records none of its own).
    for (ktv_playlistitem* item : {a, b, other}) item->store_undo_step();
    undo_group_commit();
    undo_groups_clear();
    // A tab bar shows a newly submitted tab from its next frame on.
    frame([&] { a->draw_editor(); });
    frame([&] { playlistitem_editor_frame(*a, c.tab, [&](t_playlistitem_panel&) { c.edit(*a); }); });
    EXPECT_NE(c.value(*a), before);
    EXPECT_EQ(c.value(*b), c.value(*a));
    EXPECT_EQ(c.value(*unselected), before);
    std::set<std::string> tabs;
    for (int i = 0; i < 2; ++i) {
      frame([&] { a->draw_editor(); });
      if (i == 0) tabs = visible_tab_labels();
    }
    ASSERT_EQ(undo_stack().size(), 1u) << "one group, and a later frame adds nothing";
    EXPECT_EQ(undo_stack().back().widgets.size(), 3u) << "a step of each selected item";
    EXPECT_TRUE(has_tab(tabs, "###" + std::to_string(c.tab)));
    EXPECT_TRUE(has_tab(tabs, "###425")) << "Label/Color";
    EXPECT_TRUE(has_tab(tabs, "###434")) << "Action";
    EXPECT_EQ(tabs.count(playlistitem_editor_tab_label(a->get_title(), c.tab)), 1u);

    undo_redo_group(undo_stack(), redo_stack(), &ktv_widget::undo);
    EXPECT_EQ(c.value(*a), before);
    EXPECT_EQ(c.value(*b), before);
  }
  // Clip Stop and Reset Counter have no setting of their own; their editors still have their tab
  // and the common tab.
  for (const auto& [type, tab] : {std::pair{PLAYLISTITEM_CLEAR, 55}, std::pair{PLAYLISTITEM_RESET_COUNTER, 36}}) {
    ktv_playlistcontainer grid;
    ktv_playlistitem* item = grid.create_item({0, 0}, type).raw();
    ASSERT_NE(item, nullptr);
    frame([&] { item->draw_editor(); });
    frame([&] { item->draw_editor(); });
    const std::set<std::string> tabs = visible_tab_labels();
    EXPECT_TRUE(has_tab(tabs, "###" + std::to_string(tab))) << type;
    EXPECT_TRUE(has_tab(tabs, "###425")) << type;
    EXPECT_TRUE(has_tab(tabs, "###434")) << type;
  }
  ImGui::DestroyContext();
}

// The editor window draws the editors of several grids one after the other: an edit made in the
// second grid's editor is taken by that grid's panel, not by the first one's.
TEST_F(sequence_editor_test, a_pending_edit_is_taken_by_a_panel_on_its_own_grid) {
  create_headless_imgui(800, 300);
  ktv_playlistcontainer first, second;
  auto* fade = make<ktv_playlistitem_fade>(first, PLAYLISTITEM_FADE, 0, 0);
  auto* step = make<ktv_playlistitem_advance>(second, PLAYLISTITEM_ADVANCE, 0, 0);
  first.select_item(ktv_wptr<ktv_playlistitem>(fade));
  second.select_item(ktv_wptr<ktv_playlistitem>(step));
  bool first_took = false, second_took = false;
  const auto frame = [&](const std::function<void()>& edit) {
    headless_window_frame(ImVec2(800, 300), [&] {
      {
        t_playlistitem_panel panel(&first);
        first_took |= panel.edited;
      }
      {
        t_playlistitem_panel panel(&second);
        second_took |= panel.edited;
        if (edit) edit();
      }
      return true;
    });
  };
  frame([&] {
    playlistitem_apply_edit<ktv_playlistitem_advance>(*step, [](ktv_playlistitem_advance& a) { a.delay_ms = 5; });
  });
  frame({});
  EXPECT_FALSE(first_took);
  EXPECT_TRUE(second_took);
  EXPECT_FALSE(playlistitem_panel_edit_pending());
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace ktv::test
