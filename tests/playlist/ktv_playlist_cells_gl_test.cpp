// A move of cells that would leave the grid is refused with its message and changes nothing (the
// message box needs the GUI toolkit, which this program starts).

#include "playlist_test_support.h"

#include <gtest/gtest.h>

namespace ktv::test {
namespace {

TEST_F(cells_test, a_move_that_would_leave_the_grid_changes_nothing) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  recording_item* a = put(grid, 1, 6);
  recording_item* b = put(grid, 1, 7);
  grid.select_item(ktv_wptr<ktv_playlistitem>(a));
  grid.toggle_selected(ktv_wptr<ktv_playlistitem>(b));
  a->move_selection_to(&grid, grid.get_item({2, 7}).raw(), false);
  EXPECT_EQ(grid.get_item({1, 6}).raw(), a);
  EXPECT_EQ(grid.get_item({1, 7}).raw(), b);
  EXPECT_EQ(row_types(grid, 7), (std::vector<int32_t>{kNone, kFade, kNone}));
  // A single empty cell dragged onto another changes nothing either.
  ktv_playlistitem* empty = grid.get_item({0, 0}).raw();
  grid.select_item(ktv_wptr<ktv_playlistitem>(empty));
  const ktv_playlistitem* target = grid.get_item({0, 2}).raw();
  empty->move_selection_to(&grid, grid.get_item({0, 2}).raw(), false);
  EXPECT_EQ(grid.get_item({0, 2}).raw(), target);
}

}  // namespace
}  // namespace ktv::test
