// The sequence items' editors: every editor tab draws in a GUI frame, and an edit reaches every
// selected item that has the edited setting (the switch both conditions, the time only the Time
// Conditions, the direction every jump item) as one undo group that undo takes back.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_cond_date.h"
#include "playlist/items/ktv_playlistitem_cond_time.h"
#include "playlist/items/ktv_playlistitem_editing.h"
#include "playlist/items/ktv_playlistitem_fade.h"
#include "sequence_test_support.h"
#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>

namespace ktv::test {
namespace {

using sequence_editor_test = sequence_test;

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

  playlistitem_apply_to_selected<ktv_playlistitem_cond_base>(
      *time, [](ktv_playlistitem_cond_base& item) { item.condition_switch = "After"; });
  playlistitem_apply_to_selected<ktv_playlistitem_cond_time>(
      *time, [](ktv_playlistitem_cond_time& item) { item.condition_time_ms = 3600000; });
  playlistitem_set_selected_jump_text(*time, JUMP_TEXT_DIRECTION, "Go back");
  playlistitem_commit_edit(*time);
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

}  // namespace
}  // namespace ktv::test
