// The cue comment cells: "Re-Index Cues" over numbered and named rows with its one undo step, and a
// click that answers for its own row only.

#include "editor/ktv_editor.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "playlist_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>

#include <vector>

namespace ktv::test {
namespace {

using cuecomment_test = playlist_test;

// The first test edits comment cells through the grid and undoes through the playlist, which needs
// an editor showing the playlist tab. The second needs no editor: it draws six cells in a headless
// ImGui window and collects the rows that report a press.
TEST_F(cuecomment_test, reindex_numbers_the_numbered_rows_and_one_undo_restores_them) {
  const struct {
    std::vector<wxString> before, after;
  } cases[] = {
      {{"1", "2", "Pause", "3.5", " ", "7"}, {"1", "2", "Pause", "4", " ", "6"}},
      {{"-3", "1a", "1 ", " +4", "99999999999", "-2147483648"}, {"1", "1a", "1 ", "4", "99999999999", "6"}},
  };
  for (const auto& c : cases) {
    ktv_editor editor(t_editor_build::work_area);
    ktv::test::observer_scope observe_editor(g_editor, editor);
    editor.select_tab(EDITOR_TAB_PLAYLIST);  // the playlist undoes while its tab is shown
    ktv_playlist& playlist = *editor.get_playlist();
    ktv_playlistcontainer& grid = *playlist.active_grid();
    for (size_t r = 0; r < c.before.size(); ++r)
      grid.get_cue_comment_cell(static_cast<int32_t>(r))->set_text(c.before[r]);
    playlist.store_undo_step(true);
    // A row whose text reads as a number gets its row index plus one: "3.5" in row 3 becomes "4",
    // and so does " +4". A trailing blank, a letter or a value as large as 99999999999 leaves the
    // text alone.
    grid.reindex_cues();
    playlist.store_undo_step(false);
    for (size_t r = 0; r < c.after.size(); ++r)
      EXPECT_EQ(grid.get_cue_comment_text(static_cast<int32_t>(r)), c.after[r]) << r;
    playlist.undo();
    for (size_t r = 0; r < c.before.size(); ++r)
      EXPECT_EQ(grid.get_cue_comment_text(static_cast<int32_t>(r)), c.before[r]) << r;
  }
}

TEST_F(cuecomment_test, a_click_answers_for_its_own_row_only) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  create_headless_imgui(800, 600);
  std::vector<int> pressed;
  const auto frame = [&](ImVec2 mouse, bool down) {
    ImGui::GetIO().MousePos = mouse;
    ImGui::GetIO().MouseDown[0] = down;
    headless_window_frame(ImVec2(300, 400), [&] {
      for (int r = 0; r < 6; ++r) {
        if (playlist_draw_cue_comment_cell(*grid.get_cue_comment_cell(r).raw(), r)) pressed.push_back(r);
      }
      return true;
    });
  };
  const ImGuiStyle& style = ImGui::GetStyle();
  // The frame height is known only once a frame has run, so one passes with the mouse outside
  // before the rows are measured.
  frame(ImVec2(-1, -1), false);
  const float step = ImGui::GetFrameHeight() + style.ItemSpacing.y;
  // The middle of row 4: with padding 8, frame height 19 and spacing 4, step is 23 and y is 8 + 92
  // + 11.5 - 2 = 109.5.
  const ImVec2 row4(50, style.WindowPadding.y + 4 * step + step / 2 - style.ItemSpacing.y / 2);
  // Hover, press and release take a frame each, since ImGui reads the button once per frame; a
  // cell that answered twice would show up twice in pressed.
  frame(row4, false);
  frame(row4, true);
  frame(row4, false);
  ImGui::DestroyContext();
  EXPECT_EQ(pressed, (std::vector<int>{4}));
}

}  // namespace
}  // namespace ktv::test
