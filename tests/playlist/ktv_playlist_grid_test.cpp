// Editing the cue grid: click, Ctrl and Shift selection, the selection's bounds, copy, cut and paste
// offsets, the six structure edits with the undo and redo of each, file drops that stay inside the
// grid, and the item editor's edits of several selected items (one undo step each).

#include "editor/ktv_editor.h"
#include "output/ktv_patch.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <tinyxml.h>

namespace ktv::test {
namespace {

using item_ptr = ktv_wptr<ktv_playlistitem>;

// The cells of the grid as text: one line per row, a letter per column ('.' empty, 'F' fade), then
// the row's comment.
std::string picture(const ktv_playlistcontainer& grid) {
  std::string text;
  const t_cue_position size = grid.get_grid_size();
  for (int r = 0; r < size.row; ++r) {
    for (int c = 0; c < size.column; ++c) {
      const ktv_playlistitem* item = grid.get_item({c, r}).raw();
      // A cell without an item reads '?', so a hole left by an edit fails the comparison instead
      // of looking like an empty cell. A type that is neither empty nor fade reads 'T'.
      text += !item ? '?' : item->type == kNone ? '.' : item->type == kFade ? 'F' : 'T';
    }
    text += " " + grid.get_cue_comment_text(r).utf8_string() + "\n";
  }
  return text;
}

// Every cell's item sits where its position says.
void expect_positions_consistent(const ktv_playlistcontainer& grid) {
  // Reads the size from the grid itself, so the check still fits after rows or columns have been
  // added or removed. Both indices start at 0.
  const t_cue_position size = grid.get_grid_size();
  for (int c = 0; c < size.column; ++c) {
    for (int r = 0; r < size.row; ++r) EXPECT_EQ(grid.get_item({c, r})->get_position(), (t_cue_position{c, r}));
  }
}

std::vector<t_cue_position> selected_positions(const ktv_playlistcontainer& grid) {
  std::vector<t_cue_position> cells;
  for (const auto& s : grid.get_selection()) cells.push_back(s->get_position());
  // Sorted by column first and then by row, so the result does not depend on the order in which
  // the selection hands out its items. Expected lists must be written in that order: {1,3} comes
  // before {2,1}.
  std::sort(cells.begin(), cells.end(),
            [](auto a, auto b) { return std::tie(a.column, a.row) < std::tie(b.column, b.row); });
  return cells;
}

using grid_edit_test = cells_test;

TEST_F(grid_edit_test, clicks_select_cells_and_ctrl_and_shift_extend_without_moving_the_current_item) {
  enum op { click, ctrl, shift };
  const struct {
    const char* name;
    std::vector<std::pair<op, t_cue_position>> clicks;
    std::vector<t_cue_position> selected;
    // The current item is tracked apart from the selection and need not be part of it. A click on
    // {0,0}, then Ctrl on {1,0} and on {0,0}, leaves {1,0} selected while {0,0} stays current.
    t_cue_position current;
  } cases[] = {
      {"a click selects one cell", {{click, {1, 1}}, {click, {2, 3}}}, {{2, 3}}, {2, 3}},
      {"Ctrl adds a cell, the current one stays", {{click, {0, 0}}, {ctrl, {2, 1}}}, {{0, 0}, {2, 1}}, {0, 0}},
      {"Ctrl on the current item takes it out of the selection only",
       {{click, {0, 0}}, {ctrl, {1, 0}}, {ctrl, {0, 0}}},
       {{1, 0}},
       {0, 0}},
      {"Ctrl without a current item selects", {{ctrl, {1, 2}}}, {{1, 2}}, {1, 2}},
      {"Shift spans the rectangle in any direction",
       {{click, {2, 3}}, {shift, {1, 1}}},
       {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}},
       {2, 3}},
      {"a second Shift range replaces the first",
       {{click, {0, 0}}, {shift, {1, 1}}, {shift, {0, 2}}},
       {{0, 0}, {0, 1}, {0, 2}},
       {0, 0}},
      {"Shift without a current item selects", {{shift, {2, 2}}}, {{2, 2}}, {2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    grid.select_item({});  // a new grid starts with its first cell current
    for (const auto& [kind, at] : c.clicks) {
      const item_ptr item = grid.get_item(at);
      if (kind == click) grid.select_item(item);
      if (kind == ctrl) grid.toggle_selected(item);
      // The range runs from the current item, which a Shift click does not move. That is why a
      // second Shift click starts over from the same corner: from {0,0}, {1,1} spans four cells,
      // and {0,2} after it spans the three cells of column 0.
      if (kind == shift) grid.select_range(item);
    }
    EXPECT_EQ(selected_positions(grid), c.selected);
    EXPECT_EQ(grid.get_current_item()->get_position(), c.current);
  }
  // Empty weak pointers change nothing.
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.select_cell({1, 1});
  grid.toggle_selected({});
  grid.select_range({});
  // Neither call may clear the selection or toggle the current item when it gets an empty pointer,
  // so the cell selected before is still the whole selection.
  EXPECT_EQ(selected_positions(grid), (std::vector<t_cue_position>{{1, 1}}));
}

TEST_F(grid_edit_test, selection_bounds_and_type) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.select_item({});
  EXPECT_EQ(grid.get_selection_type(), PLAYLISTITEM_NO_SELECTION);
  // A range holds first column, first row, last column and last row, both ends included: 0 to 2
  // and 0 to 7 cover a grid of 3 columns and 8 rows.
  EXPECT_EQ(grid.get_selection_bounds(), (t_cue_range{0, 0, 2, 7})) << "nothing selected: the whole grid";
  grid.select_item(item_ptr(put(grid, 2, 5)));
  EXPECT_EQ(grid.get_selection_bounds(), (t_cue_range{0, 0, 2, 7})) << "one cell: the whole grid";
  EXPECT_EQ(grid.get_selection_type(), kFade);
  grid.toggle_selected(item_ptr(put(grid, 1, 2)));
  // The smallest rectangle around {2,5} and {1,2}: columns 1 to 2 and rows 2 to 5, whichever cell
  // was selected first.
  EXPECT_EQ(grid.get_selection_bounds(), (t_cue_range{1, 2, 2, 5}));
  EXPECT_EQ(grid.get_selection_type(), kFade);
  // This cell is empty, and its type counts like another: two fades and one empty cell are a mixed
  // selection.
  grid.toggle_selected(grid.get_item({0, 7}));
  EXPECT_EQ(grid.get_selection_type(), PLAYLISTITEM_MIXED_SELECTION);
}

TEST_F(grid_edit_test, a_paste_lands_the_copied_block_with_its_top_left_on_the_current_item) {
  const struct {
    const char* name;
    std::vector<t_cue_position> copied;
    t_cue_position target;
    // The whole grid after the paste, with the originals still in place. In the first case the
    // offset is {0,0} minus {1,5}, so {2,7} lands on {1,2}. In the second it is {1,6}, so {1,1}
    // lands on {2,7}, while {2,1} would need column 3 and is dropped.
    std::string after;
  } cases[] = {
      {"{1,5} and {2,7} onto {0,0} give {0,0} and {1,2}",
       {{1, 5}, {2, 7}},
       {0, 0},
       "F.. 1\n... 2\n.F. 3\n... 4\n... 5\n.F. 6\n... 7\n..F 8\n"},
      {"what falls outside the grid is dropped",
       {{0, 0}, {1, 1}, {2, 1}},
       {1, 6},
       "F.. 1\n.FF 2\n... 3\n... 4\n... 5\n... 6\n.F. 7\n..F 8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    grid.select_item({});
    for (const t_cue_position& p : c.copied) {
      put(grid, p.column, p.row)->cell_text = "copied";
      grid.toggle_selected(grid.get_item(p));
    }
    ASSERT_TRUE(grid.copy_cells());
    // The origin is the top left corner of the copied block. Using the first listed cell as the
    // expected value works because each case lists the cell that is both leftmost and topmost
    // first; a new case has to do the same.
    EXPECT_EQ(grid.get_copy_origin(), (t_cue_position{c.copied[0].column, c.copied[0].row}));
    // Selecting the target makes it the current item, which is where the paste puts the block's
    // corner. The copied cells stay available although the selection has changed.
    grid.select_cell(c.target);
    ASSERT_TRUE(grid.paste_cells());
    EXPECT_EQ(picture(grid), c.after);
    EXPECT_EQ(grid.get_item(c.target)->cell_text, "copied") << "the pasted item reads its element";
    // The same copy pastes again.
    grid.select_cell({0, 3});
    EXPECT_TRUE(grid.paste_cells());
    EXPECT_EQ(grid.get_item({0, 3})->type, kFade);
  }
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.select_item({});
  EXPECT_FALSE(grid.paste()) << "no current item";
  EXPECT_FALSE(grid.paste_cells());
}

TEST_F(grid_edit_test, copy_and_cut_through_the_grid_then_paste_and_undo) {
  ktv_editor editor(t_editor_build::work_area);
  ktv::test::observer_scope observe_editor(g_editor, editor);
  editor.select_tab(EDITOR_TAB_PLAYLIST);
  ktv_playlist& playlist = *editor.get_playlist();
  ktv_playlistcontainer& grid = *playlist.active_grid();
  recording_item* a = put(grid, 0, 1);
  recording_item* b = put(grid, 1, 1);
  grid.select_item(item_ptr(a));
  grid.toggle_selected(item_ptr(b));
  // This stored state, with both fades in row 1, is what the second undo below returns to. The cut
  // and the paste each add a step of their own, so two undos lead back here.
  playlist.store_undo_step(true);
  ASSERT_TRUE(grid.cut());
  // The cut registers the grid as the clipboard's widget. The paste further down depends on this
  // entry, as the last part of the test shows by replacing it.
  EXPECT_EQ(g_widgetregistry->clipboard_widget.raw(), static_cast<ktv_widget*>(&grid));
  EXPECT_EQ(row_types(grid, 1), (std::vector<int32_t>{kNone, kNone, kNone})) << "cut leaves empty items";
  EXPECT_EQ(grid.get_selection().size(), 1u);
  grid.select_cell({1, 4});
  EXPECT_TRUE(grid.paste()) << "the grid's own copy pastes";
  // The block {0,1} to {1,1} moves by one column and three rows, so its two fades arrive in
  // columns 1 and 2 of row 4.
  EXPECT_EQ(row_types(grid, 4), (std::vector<int32_t>{kNone, kFade, kFade}));
  playlist.undo();
  EXPECT_EQ(row_types(grid, 4), (std::vector<int32_t>{kNone, kNone, kNone}));
  playlist.undo();
  // Compared by address: undo puts the very same objects back, not new items with equal content.
  // The undo history therefore has to keep cut items alive, and the raw pointers taken before the
  // cut depend on that.
  EXPECT_EQ(grid.get_item({0, 1}).raw(), a) << "undo brings the cut items back";
  EXPECT_EQ(grid.get_item({1, 1}).raw(), b);
  // A copy made by another kind of widget is not pasted.
  ktv_textbutton other;
  // The grid still holds the cells it cut, yet the paste has to refuse because the clipboard now
  // names a different widget.
  g_widgetregistry->clipboard_widget = ktv_wptr<ktv_widget>(&other);
  grid.select_cell({2, 2});
  EXPECT_FALSE(grid.paste());
  // The registry is shared, so the entry is emptied before the local button it points to goes out
  // of scope.
  g_widgetregistry->clipboard_widget = {};
}

TEST_F(grid_edit_test, structure_edits_and_the_undo_and_redo_of_each) {
  // A 3 x 4 grid with one fade per column and named comments.
  config()->set_int("/windows/misc/playlistgrid", "cues", 4);
  const std::string start = "F.. 1\n.F. 2\n..F 7\n... x\n";
  const struct {
    const char* name;
    t_cue_position at;
    // With cue set the edit concerns a whole row and uses the row of the position; with column set
    // it concerns a whole column and uses the column. "Remove column" at {0,3} thus takes out
    // column 0, and the 3 plays no part. With neither set, a single cell is inserted or removed
    // and the rest of its column shifts.
    bool insert, cue, column;
    // Inserting a cell at {1,0} pushes column 1 down, so its fade goes from row 1 to row 2. The
    // grid grows to five rows, the other columns get an empty cell at the end, the existing
    // comments stay with their rows and the new last row is named 5.
    std::string after;
  } cases[] = {
      {"Insert cue below a comment 2 gives 2.1", {1, 2}, true, true, false, "F.. 1\n.F. 2\n... 2.1\n..F 7\n... x\n"},
      {"Insert cue on row 0 gives 1", {0, 0}, true, true, false, "... 1\nF.. 1\n.F. 2\n..F 7\n... x\n"},
      {"Insert cell moves its column down, the others grow at the end",
       {1, 0},
       true,
       false,
       false,
       "F.. 1\n... 2\n.FF 7\n... x\n... 5\n"},
      {"Remove cue", {0, 1}, false, true, false, "F.. 1\n..F 7\n... x\n"},
      {"Insert column", {1, 0}, true, false, true, "F... 1\n..F. 2\n...F 7\n.... x\n"},
      {"Remove column", {0, 3}, false, false, true, ".. 1\nF. 2\n.F 7\n.. x\n"},
      {"Remove cell moves its column up and appends an empty cell",
       {1, 0},
       false,
       false,
       false,
       "FF. 1\n... 2\n..F 7\n... x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ktv_editor editor(t_editor_build::work_area);
    ktv::test::observer_scope observe_editor(g_editor, editor);
    editor.select_tab(EDITOR_TAB_PLAYLIST);
    ktv_playlist& playlist = *editor.get_playlist();
    ktv_playlistcontainer& grid = *playlist.active_grid();
    for (int i = 0; i < 3; ++i) put(grid, i, i);
    // These two texts differ from the numbers the rows start with, so the pictures show whether
    // comments travel with their rows. After "Remove cue" on row 1, the row named 7 is the second
    // one and has not been renumbered.
    grid.get_cue_comment_cell(2)->set_text("7");
    grid.get_cue_comment_cell(3)->set_text("x");
    ASSERT_EQ(picture(grid), start);
    std::vector<ktv_playlistitem*> before;
    // The addresses are kept as well as the picture, since a picture could not tell a restored
    // item from a newly made one of the same type.
    for (int i = 0; i < 3; ++i) before.push_back(grid.get_item({i, i}).raw());
    grid.select_cell({0, 0});
    // Stores the prepared grid as the state that undo returns to, so the single undo below takes
    // back the structure edit and not the setup.
    playlist.store_undo_step(true);
    grid.change_structure(c.at, c.insert, c.cue, c.column);
    EXPECT_EQ(picture(grid), c.after);
    EXPECT_EQ(grid.get_selection().size(), 0u) << "the selection is emptied";
    expect_positions_consistent(grid);
    playlist.undo();
    EXPECT_EQ(picture(grid), start);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(grid.get_item({i, i}).raw(), before[static_cast<size_t>(i)]);
    // Undo has to restore the positions inside the items too. Items shifted by the edit would
    // otherwise sit in the right cell while still reporting the row or column they were moved to.
    expect_positions_consistent(grid);
    playlist.redo();
    EXPECT_EQ(picture(grid), c.after);
    expect_positions_consistent(grid);
    // The grid saves as many row comments as it has rows.
    TiXmlElement holder("holder");
    grid.save_xml(&holder);
    int comments = 0;
    // Saving adds one child element to the holder, and the row comments are direct children of
    // that element.
    for (const TiXmlElement* e = holder.FirstChildElement()->FirstChildElement("PlaylistContainerRowComment"); e;
         e = e->NextSiblingElement("PlaylistContainerRowComment")) {
      ++comments;
    }
    EXPECT_EQ(comments, grid.get_row_count());
  }
}

TEST_F(grid_edit_test, the_last_row_and_the_last_column_are_never_removed) {
  config()->set_int("/windows/misc/playlistgrid", "cols", 1);
  config()->set_int("/windows/misc/playlistgrid", "cues", 1);
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  // Taken before the refused edits, so the comparison at the end does not depend on how many steps
  // a new playlist starts with.
  const size_t steps = playlist.undo_state_count();
  grid.change_structure({0, 0}, false, true, false);
  grid.change_structure({0, 0}, false, false, true);
  // Inserting is refused as well when the position lies outside the grid: {5,5} in a grid of one
  // cell neither adds a row nor gets moved to the nearest valid one.
  grid.change_structure({5, 5}, true, true, false);  // outside the grid
  EXPECT_EQ(grid.get_grid_size(), (t_cue_position{1, 1}));
  EXPECT_EQ(playlist.undo_state_count(), steps) << "a refused change records nothing";
}

TEST_F(grid_edit_test, ctrl_and_the_wheel_over_the_table_zoom_within_a_tenth_and_full_size) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  create_headless_imgui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  const auto wheel = [&](float zoom, float steps, bool ctrl) {
    playlist.set_zoom(zoom);
    io.MousePos = ImVec2(200, 150);
    // Two frames are needed because ImGui finds the hovered window from the layout of the frame
    // before. The first frame puts the table under the pointer, the second one delivers the wheel
    // step.
    for (int frame = 0; frame < 2; ++frame) {
      io.KeyCtrl = ctrl;
      io.MouseWheel = frame == 1 ? steps : 0;
      headless_window_frame(ImVec2(400, 300), [&] {
        grid.draw_table();
        return true;
      });
    }
    io.KeyCtrl = false;
    return playlist.get_zoom();
  };
  // One wheel step multiplies the zoom by 1.1 and a step back divides by it: 0.5 becomes 0.55 or
  // about 0.4545. At the ends the result is clamped, as 1.0 would give 1.1 and 0.1 would give
  // about 0.091.
  EXPECT_FLOAT_EQ(wheel(0.5f, 1, true), 0.55f);
  EXPECT_FLOAT_EQ(wheel(0.5f, -1, true), 0.5f / 1.1f);
  EXPECT_FLOAT_EQ(wheel(1.0f, 1, true), 1.0f) << "never beyond full size";
  EXPECT_FLOAT_EQ(wheel(0.1f, -1, true), 0.1f) << "never below a tenth";
  EXPECT_FLOAT_EQ(wheel(0.5f, 1, false), 0.5f) << "the wheel alone scrolls";
  ImGui::DestroyContext();
}

TEST_F(grid_edit_test, a_patch_dropped_onto_a_cell_becomes_clip_triggers_from_that_cell) {
  int loaded = 0;
  playlist_set_patch_clip_loader([&](TiXmlElement&, const TiXmlElement&, int32_t, int32_t) { return ++loaded; });
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  ktv_patch patch;
  TiXmlElement root("LumerantaPatch_V2_0");
  TiXmlElement track("Track");
  track.InsertEndChild(TiXmlElement("Clip"));
  track.InsertEndChild(TiXmlElement("Layer"));
  root.InsertEndChild(track);
  patch.set_xml(root);
  EXPECT_TRUE(patch.drop_widget(grid.get_item({1, 2}), 0));
  // The track has a clip and a layer beside it, but the loader is called once, so one trigger is
  // made.
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(grid.get_item({1, 2})->type, PLAYLISTITEM_TRIGGER);
  // The installed loader refers to a local counter, so it has to be removed before the test
  // returns.
  playlist_set_patch_clip_loader({});
}

// A trigger that reads its preload number from its element, as the real one does.
struct preload_trigger : fake_trigger {
  using fake_trigger::fake_trigger;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override {
    fake_trigger::load_xml(element, load_tag);
    // TinyXML leaves the number untouched when the attribute is missing, so a trigger loaded from
    // an element without it keeps its earlier value.
    if (element) element->QueryIntAttribute("PreloadIndex", &preload);
  }
};

TEST_F(grid_edit_test, dropped_files_become_triggers_down_the_column_and_stop_at_the_last_row) {
  playlistitem_register_class(
      PLAYLISTITEM_TRIGGER,
      [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* { return new preload_trigger(g, p); });
  std::vector<std::string> loaded;
  playlist_set_dropped_file_loader([&](const std::string& name) {
    loaded.push_back(name);
    // Zero means the file was refused. Other files get ten plus their place in the call order,
    // refused ones included: a.png gets 11 and c.png, the third call, gets 13. The checks below
    // use these numbers to tell which file reached which cell.
    return name == "refused.png" ? 0 : static_cast<int32_t>(loaded.size() + 10);
  });
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  ktv_playlistitem* target = grid.get_item({1, 5}).raw();
  EXPECT_TRUE(target->drop_files({"a.png", "refused.png", "c.png", "d.png", "e.png"}));
  // Starting at row 5 of 8, the drop has rows 5, 6 and 7 to fill. The loader is not even asked for
  // d.png and e.png, so no file is loaded without a cell to go to.
  EXPECT_EQ(loaded, (std::vector<std::string>{"a.png", "refused.png", "c.png"})) << "nothing beyond the last row";
  EXPECT_EQ(grid.get_grid_size(), (t_cue_position{3, 8}));
  EXPECT_EQ(grid.get_item({1, 5})->type, PLAYLISTITEM_TRIGGER);
  // A refused file still uses up its row: c.png goes to row 7 and does not move up into row 6.
  EXPECT_EQ(grid.get_item({1, 6})->type, kNone) << "a name the bank refused leaves its cell";
  EXPECT_EQ(grid.get_item({1, 7})->type, PLAYLISTITEM_TRIGGER);
  EXPECT_EQ(dynamic_cast<preload_trigger*>(grid.get_item({1, 5}).raw())->preload, 11);
  EXPECT_EQ(dynamic_cast<preload_trigger*>(grid.get_item({1, 7}).raw())->preload, 13);

  playlist_set_dropped_file_loader({});
}

TEST_F(grid_edit_test, a_drop_goes_to_the_drawn_cell_under_the_pointer) {
  config()->set_int("/windows/misc/playlistgrid", "cues", 60);
  int loaded = 0;
  playlist_set_dropped_file_loader([&](const std::string&) { return ++loaded; });
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  playlist.set_zoom(0.5f);  // every column in the window
  create_headless_imgui(800, 600);
  for (int frame = 0; frame < 3; ++frame) {
    headless_window_frame(ImVec2(400, 300), [&] {
      grid.draw_table();
      return true;
    });
  }
  // Kept as a copy, so the numbers stay valid whatever the drop later does to the item in that
  // cell.
  const t_bbox target = grid.get_item({1, 0})->get_bbox();
  // A rectangle with a width shows that the cell was really laid out; with an empty one the
  // pointer position below would mean nothing.
  ASSERT_GT(target.x2, target.x1);
  // A row far below the window was never drawn; a rectangle it kept from before does not count.
  const_cast<t_bbox&>(grid.get_item({0, 59})->get_bbox()) = target;
  ImGui::GetIO().MousePos = ImVec2((target.x1 + target.x2) / 2, (target.y1 + target.y2) / 2);
  EXPECT_TRUE(grid.drop_files({"x.png"}));
  EXPECT_EQ(grid.get_item({1, 0})->type, PLAYLISTITEM_TRIGGER);
  // Both cells now claim the same rectangle, so this fails if the search for the drop target
  // trusts rectangles of cells that the last frame did not draw.
  EXPECT_EQ(grid.get_item({0, 59})->type, kNone);
  ImGui::GetIO().MousePos = ImVec2(-50, -50);
  EXPECT_FALSE(grid.drop_files({"y.png"})) << "over no cell";
  ImGui::DestroyContext();
  playlist_set_dropped_file_loader({});
}

TEST_F(grid_edit_test, converting_three_cells_leaves_the_last_one_selected_and_current) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.select_cell({0, 0});
  grid.toggle_selected(grid.get_item({1, 3}));
  grid.toggle_selected(grid.get_item({2, 5}));
  const std::set<item_ptr> made = grid.convert_selected_cells(kFade);
  EXPECT_EQ(made.size(), 3u);
  EXPECT_EQ(grid.get_selection().size(), 1u);
  EXPECT_TRUE(grid.is_selected(grid.get_current_item().raw()));
  // The set holds the newly made items, so this also rules out that the current item still points
  // to one of the replaced cells. Which of the three becomes current is left open.
  EXPECT_TRUE(made.count(grid.get_current_item()));
}

// An item kind with a parameter record of its own, counting its undo steps and reinitialisations.
struct t_test_record {
  int32_t amount = 0;
};
struct editing_item : ktv_playlistitem, t_test_record {
  // One class serves several kinds, so a fade and a clear item both carry the record although
  // their types differ.
  editing_item(ktv_playlistcontainer* grid, t_cue_position p, int32_t kind) : ktv_playlistitem(grid, p) { type = kind; }
  void draw_editor() override {}
  wxString get_description() override { return {}; }
  // Only counts the call and leaves the playlist's history alone, so the tests can tell how often
  // each item was asked to store a step.
  void store_undo_step() override { ++undo_steps; }
  void reinitialise() override { ++reinitialised; }
  void action() override { call_trace().push_back("A"); }
  void post_action() override { call_trace().push_back("P"); }
  int undo_steps = 0, reinitialised = 0;
};

class editor_panel_test : public cells_test {
 protected:
  void SetUp() override {
    cells_test::SetUp();
    for (const int32_t kind : {kFade, static_cast<int32_t>(PLAYLISTITEM_CLEAR)}) {
      // The kind is captured by value because the factory runs long after the loop variable is
      // gone.
      playlistitem_register_class(kind, [kind](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
        return new editing_item(g, p, kind);
      });
    }
    create_headless_imgui(800, 600);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    playlistitem_register_class(PLAYLISTITEM_CLEAR, {});
    cells_test::TearDown();
  }
  editing_item* edit_put(ktv_playlistcontainer& grid, t_cue_position p, int32_t kind) {
    // Gives null for a kind that is not registered with this class, so callers must pass one of
    // the two kinds set up above.
    return dynamic_cast<editing_item*>(grid.create_item(p, kind).raw());
  }
  // One GUI frame with a panel on the grid; the panel's answer of finish_multi_edit.
  bool panel_frame(ktv_playlistcontainer& grid, const std::function<void(t_playlistitem_panel&)>& body = {}) {
    bool finished = false;
    headless_window_frame(ImVec2(400, 300), [&] {
      // The panel is built anew in each frame, so a pending edit has to be remembered outside it.
      // finish_multi_edit runs after the body: it returns false in the frame of an edit, and the
      // following frame takes the edit.
      t_playlistitem_panel panel(&grid);
      if (body) body(panel);
      finished = panel.finish_multi_edit();
      return true;
    });
    return finished;
  }
};

TEST_F(editor_panel_test, an_edit_goes_into_every_selected_item_of_its_kind_with_one_undo_step_each) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  editing_item* a = edit_put(grid, {0, 0}, kFade);
  editing_item* b = edit_put(grid, {1, 0}, kFade);
  editing_item* c = edit_put(grid, {2, 0}, PLAYLISTITEM_CLEAR);
  ktv_playlistitem* empty = grid.get_item({0, 1}).raw();
  grid.select_item(item_ptr(a));
  grid.toggle_selected(item_ptr(b));
  grid.toggle_selected(item_ptr(c));
  // The empty item has no such record, so the field edit must pass over it, while the flag edit
  // further down has to reach it.
  grid.toggle_selected(item_ptr(empty));
  // The edit frame: the record's field in the items that have it, every selected item reinitialised.
  EXPECT_FALSE(panel_frame(grid, [](t_playlistitem_panel& panel) { panel.apply_field(&t_test_record::amount, 42); }));
  EXPECT_EQ(a->amount, 42);
  EXPECT_EQ(b->amount, 42);
  EXPECT_EQ(c->amount, 42);
  for (editing_item* item : {a, b, c}) EXPECT_EQ(item->reinitialised, 1);
  EXPECT_TRUE(playlistitem_panel_edit_pending());
  EXPECT_EQ(a->undo_steps, 0) << "nothing is stored on the frame of the edit";
  // The next frame takes the edit: one undo step per selected item, the editor stores none itself.
  EXPECT_FALSE(panel_frame(grid));
  EXPECT_FALSE(playlistitem_panel_edit_pending());
  for (editing_item* item : {a, b, c}) EXPECT_EQ(item->undo_steps, 1);
  // A third frame without an edit shows that the pending mark was cleared; otherwise each further
  // frame would store another step.
  EXPECT_FALSE(panel_frame(grid));
  for (editing_item* item : {a, b, c}) EXPECT_EQ(item->undo_steps, 1) << "one step per edit";

  // The common flags go the same way.
  EXPECT_FALSE(panel_frame(grid, [](t_playlistitem_panel& panel) {
    // This flag belongs to the state that all items share, not to the test's record, so the empty
    // cell takes it too.
    panel.apply_state_byte(&ktv_playlistitem_state::action_skip_always, true);
  }));
  for (ktv_playlistitem* item : {static_cast<ktv_playlistitem*>(a), static_cast<ktv_playlistitem*>(b),
                                 static_cast<ktv_playlistitem*>(c), empty}) {
    EXPECT_TRUE(item->action_skip_always);
  }
  panel_frame(grid);
  for (editing_item* item : {a, b, c}) EXPECT_EQ(item->undo_steps, 2);

  // With one selected cell the editor stores its own item's step.
  grid.clear_selection();
  grid.select_item(item_ptr(a));
  panel_frame(grid, [](t_playlistitem_panel& panel) { panel.apply_field(&t_test_record::amount, 7); });
  // True tells the editor to store the step for its own item, which happens when a single cell is
  // selected. Several selected items had their steps stored by the panel, and the answer was
  // false.
  EXPECT_TRUE(panel_frame(grid));
  EXPECT_EQ(b->amount, 42);
}

TEST_F(editor_panel_test, an_edit_waits_until_no_control_is_held) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  editing_item* a = edit_put(grid, {0, 0}, kFade);
  grid.select_item(item_ptr(a));
  float value = 0.5f;
  ImGuiIO& io = ImGui::GetIO();
  const auto slider_frame = [&] {
    return panel_frame(grid, [&](t_playlistitem_panel& panel) {
      // A fixed place makes the pointer positions below meet the slider: it spans x from 20 to
      // 220, and the drag runs from 60 to 155 at a height of 28.
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      ImGui::SetNextItemWidth(200);
      if (ImGui::SliderFloat("##value", &value, 0, 1))
        panel.apply_field(&t_test_record::amount, static_cast<int32_t>(value * 100));
    });
  };
  io.MousePos = ImVec2(60, 28);
  // One frame with the button up lets ImGui register the hover, so that the press afterwards grabs
  // the slider.
  slider_frame();
  io.MouseDown[0] = true;
  int finished = 0;
  for (int frame = 0; frame < 20; ++frame) {
    io.MousePos = ImVec2(60.0f + 5.0f * static_cast<float>(frame), 28);
    // Adds one for each frame that reports a finished edit. The value changes in many frames of
    // the drag, yet the sum has to stay 0 until the release.
    finished += slider_frame();
  }
  EXPECT_EQ(finished, 0) << "nothing is taken while the slider is held";
  EXPECT_TRUE(playlistitem_panel_edit_pending());
  io.MouseDown[0] = false;
  // Several frames follow the release, because the edit is taken once no control is active any
  // more. The extra ones would show a second, unwanted report.
  for (int frame = 0; frame < 3; ++frame) finished += slider_frame();
  EXPECT_EQ(finished, 1) << "one pending edit for the whole drag";
}

TEST_F(editor_panel_test, the_common_tab_switches_and_runs_every_selected_item) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  editing_item* a = edit_put(grid, {0, 0}, kFade);
  editing_item* b = edit_put(grid, {1, 0}, kFade);
  editing_item* c = edit_put(grid, {2, 0}, PLAYLISTITEM_CLEAR);
  grid.select_item(item_ptr(a));
  grid.toggle_selected(item_ptr(b));
  grid.toggle_selected(item_ptr(c));
  ASSERT_EQ(grid.get_selection_type(), PLAYLISTITEM_MIXED_SELECTION) << "only the common tab is shown";
  ImGuiIO& io = ImGui::GetIO();
  const auto frame = [&] {
    headless_window_frame(ImVec2(600, 400), [&] {
      playlistitem_editor_draw(*a);
      return true;
    });
  };
  // The editor's tab bar and its second tab ("Action") as the last frame laid them out.
  const auto action_tab = [&]() -> std::pair<ImGuiTabBar*, ImGuiTabItem*> {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int n = 0; n < g.TabBars.GetMapSize(); ++n) {
      // Uses ImGui's internal tables: unused slots come back as null, and the editor's bar is
      // recognised by having exactly two tabs. The pointers belong to ImGui, so they are fetched
      // again after further frames and not kept.
      if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(n); bar && bar->Tabs.Size == 2) return {bar, &bar->Tabs[1]};
    }
    return {nullptr, nullptr};
  };
  const auto click = [&](ImVec2 at) {
    // Hover, press and release each need a frame of their own, as a checkbox or button reacts on
    // release. The fourth frame is the one that takes the pending edit, so the undo steps are
    // already stored when a click returns.
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    frame();
  };
  frame();
  frame();
  auto [bar, tab] = action_tab();
  ASSERT_NE(bar, nullptr);
  // Searching backwards from position 0 can match only at the start, so this tests that the tab's
  // name begins with the glyph.
  EXPECT_EQ(std::string(bar->GetTabName(tab)).rfind("\xef\x81\x8b ", 0), 0u)
      << "the play glyph while nothing is disabled";
  click(ImVec2(bar->BarRect.Min.x + tab->Offset + tab->Width / 2, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2));
  // Rows under the tab bar: the two switches, then the enter and the exit button.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row = ImGui::GetFrameHeight() + style.ItemSpacing.y;
  // The middle of the first row under the tab bar. Adding whole rows gives the others: 0 and 1 are
  // the switches, 2 the enter button, 3 the exit button. A new row in this tab shifts these
  // numbers.
  const float first = bar->BarRect.Max.y + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2;
  // Half a frame height from the left is the middle of a checkbox's square, and it also falls
  // within the buttons further down.
  const float x = bar->BarRect.Min.x + ImGui::GetFrameHeight() / 2;
  click(ImVec2(x, first));
  for (editing_item* item : {a, b, c}) {
    EXPECT_TRUE(item->action_skip_always);
    EXPECT_FALSE(item->action_skip_in_rehearsal);
    EXPECT_EQ(item->undo_steps, 1) << "one undo step per selected item";
    EXPECT_EQ(item->reinitialised, 1);
  }
  std::tie(bar, tab) = action_tab();
  EXPECT_EQ(std::string(bar->GetTabName(tab)).rfind("\xef\x81\xaa ", 0), 0u) << "the warning glyph once disabled";
  call_trace().clear();
  click(ImVec2(x, first + 3 * row));
  EXPECT_EQ(trace(), "P, P, P") << "the exit action of every selected item, also the disabled ones";
  call_trace().clear();
  click(ImVec2(x, first + 2 * row));
  // The enter action also runs for the three items although their skip flag is set: the buttons
  // act on the selection directly.
  EXPECT_EQ(trace(), "A, A, A");
}

}  // namespace
}  // namespace ktv::test
