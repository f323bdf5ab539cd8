// Cells of the grid moved and copied by dragging one cue item onto another, and the Delete key over
// a grid window.

#include "editor/ktv_editor.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "playlist_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>

namespace ktv::test {
namespace {

// Both tests put recording items into the active grid, run one gesture and read the cells back by
// column and row. The first calls move_selection_to directly, as a move and then as a copy, on a
// fresh playlist each time. The second sends key events through the playlist's handle_event; the
// answer depends on the kind of event and the tab shown, and a headless ImGui window registered
// for the grid has to be hovered first.
TEST_F(cells_test, dragging_a_selected_item_moves_or_copies_the_whole_selection) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    recording_item* a = put(grid, 0, 1);
    recording_item* b = put(grid, 1, 1);
    a->cell_text = "a";
    grid.select_item(ktv_wptr<ktv_playlistitem>(a));
    grid.toggle_selected(ktv_wptr<ktv_playlistitem>(b));
    grid.select_item(ktv_wptr<ktv_playlistitem>(a));  // a stays current, the selection holds both
    // Dropping a from column 0, row 1 onto column 1, row 3 shifts the selection by one column and
    // two rows, so b goes from column 1 to column 2 of row 3.
    a->move_selection_to(&grid, grid.get_item({1, 3}).raw(), copy);
    EXPECT_EQ(row_types(grid, 3), (std::vector<int32_t>{kNone, kFade, kFade}));
    EXPECT_EQ(row_types(grid, 1),
              copy ? (std::vector<int32_t>{kFade, kFade, kNone}) : (std::vector<int32_t>{kNone, kNone, kNone}));
    EXPECT_EQ(grid.get_item({1, 3})->cell_text, "a") << "the moved item carries its settings";
    EXPECT_EQ(grid.get_current_item()->get_position(), (t_cue_position{1, 3}));
  }
}

TEST_F(cells_test, the_delete_key_over_a_grid_window_empties_the_selected_cells) {
  ktv_editor editor(t_editor_build::work_area);
  ktv::test::observer_scope observe_editor(g_editor, editor);
  editor.select_tab(EDITOR_TAB_PLAYLIST);
  ktv_playlist& playlist = *editor.get_playlist();
  ktv_playlistcontainer& grid = *playlist.active_grid();
  recording_item* a = put(grid, 2, 2);
  grid.select_item(ktv_wptr<ktv_playlistitem>(a));
  create_headless_imgui(800, 600);
  imgui_window_registry_add("host", ktv_wptr<ktv_widget>(&grid));
  ImGui::GetIO().MousePos = ImVec2(100, 100);
  // ImGui picks the hovered window at the start of a frame from those it already knows: the first
  // frame makes the window, the second can find the mouse over it.
  for (int frame = 0; frame < 2; ++frame) headless_window_frame(ImVec2(400, 300), [] { return true; });
  wxKeyEvent key(wxEVT_CHAR);
  key.m_keyCode = WXK_DELETE;
  const auto deliver = [&](int32_t kind) { return playlist.handle_event(ktv_wxkeyevent(key, kind)); };
  EXPECT_EQ(deliver(ktv_wxkeyevent::KEY_DOWN), EVENT_PASSED_ON) << "only the character event counts";
  EXPECT_EQ(grid.get_item({2, 2})->type, kFade);
  editor.select_tab(EDITOR_TAB_PRELOAD);
  EXPECT_EQ(deliver(ktv_wxkeyevent::KEY_CHAR), EVENT_PASSED_ON) << "not while another tab is shown";
  editor.select_tab(EDITOR_TAB_PLAYLIST);
  EXPECT_EQ(deliver(ktv_wxkeyevent::KEY_CHAR), EVENT_CONSUMED);
  EXPECT_EQ(grid.get_item({2, 2})->type, kNone);
  // The registry and the ImGui context outlive the test body, so both go while the grid still
  // exists.
  imgui_window_registry_clear();
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace ktv::test
