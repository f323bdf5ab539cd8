// The playlist file and the grid's element: a byte-identical round trip, inserts at an offset, bad
// files that are refused while the open playlist stays, xmllint and XPath on a saved file, and the
// grid's undo state (comments, colours, selection, in-grid marks), and a patch dropped onto a cell.

#include "compositing/ktv_trackmanager.h"
#include "core/ktv_conversions.h"
#include "core/ktv_dialog_provider.h"
#include "editor/ktv_editor.h"
#include "output/ktv_patch.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "playlist_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/ktv_peak_memory.h"
#include "support/ktv_observer_scope.h"

namespace ktv::test {
namespace {

class playlist_file_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    char pattern[] = "/tmp/ktv_playlist_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    playlist_test::TearDown();
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Column 0 text cells and a named, coloured first row.
  static void fill(ktv_playlist& playlist) {
    ktv_playlistcontainer& grid = *playlist.active_grid();
    put(grid, 0, 0)->set_text("first");
    put(grid, 1, 2)->set_text("second");
    grid.get_cue_comment_cell(0)->set_text("Intro");
    grid.get_cue_comment_cell(0)->cell_color = {1.0f, 0.5f, 0.0f, 1.0f};
  }
  std::string save(ktv_playlist& playlist, const std::string& name) {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(playlist.save_to_file(path));
    return read_file(path);
  }
  std::string folder;
};

TEST_F(playlist_file_test, save_load_save_is_byte_identical_and_passes_xmllint_and_xpath) {
  ktv_playlist playlist;
  fill(playlist);
  playlist.add_container();
  const std::string first = save(playlist, "a.ktvplaylist");
  EXPECT_EQ(first.rfind("<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\">", 0), 0u) << first;

  ktv_playlist loaded;
  ASSERT_TRUE(loaded.load_from_file(folder + "/a.ktvplaylist", -1, -1));
  EXPECT_EQ(loaded.container_count(), 2u);
  EXPECT_EQ(loaded.active_grid()->get_item({1, 2})->get_text(), "second");
  EXPECT_EQ(save(loaded, "b.ktvplaylist"), first);

  const std::string path = folder + "/a.ktvplaylist";
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
  const auto xpath = [&](const std::string& expression) {
    std::string out;
    FILE* pipe = popen(("xmllint --xpath '" + expression + "' '" + path + "' 2>/dev/null").c_str(), "r");
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ(xpath("count(/lumeranta_playlist_file/LumerantaPlaylistContainerVersion2)"), "2");
  EXPECT_EQ(xpath("count(/lumeranta_playlist_file/LumerantaPlaylistContainerVersion2[1]/PlaylistContainerCol)"), "3");
  EXPECT_EQ(xpath("count(/lumeranta_playlist_file/LumerantaPlaylistContainerVersion2[1]/PlaylistContainerRowComment)"),
            "8");
  EXPECT_EQ(xpath("string(//LumerantaPlaylistContainerVersion2[1]/PlaylistContainerRowComment[1]/@RowColor)"),
            "1.000000 0.500000 0.000000 1.000000");
  // The columns come before the row comments.
  EXPECT_EQ(xpath("count(//PlaylistContainerRowComment/following-sibling::PlaylistContainerCol)"), "0");
}

TEST_F(playlist_file_test, insert_puts_cells_and_comments_at_the_offset_and_keeps_the_rest) {
  ktv_playlist source;
  fill(source);
  source.save_to_file(folder + "/s.ktvplaylist");

  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  put(grid, 0, 0)->set_text("kept");
  ASSERT_TRUE(playlist.load_from_file(folder + "/s.ktvplaylist", 2, 4));
  EXPECT_EQ(grid.get_item({0, 0})->get_text(), "kept");
  EXPECT_EQ(grid.get_item({2, 4})->get_text(), "first");
  EXPECT_EQ(grid.get_item({3, 6})->get_text(), "second");
  EXPECT_EQ(grid.get_cue_comment_text(4), "Intro");
  // The grid grew to hold the insert: 2 + 3 columns, 4 + 8 rows, every new row with its comment.
  EXPECT_EQ(grid.get_grid_size(), (t_cue_position{5, 12}));
  EXPECT_EQ(grid.get_cue_comment_text(11), "8");
}

TEST_F(playlist_file_test, bad_files_give_their_code_and_leave_the_playlist_as_it_was) {
  const std::string column = "<PlaylistContainerCol><ktv_playlistitem_none Type=\"0\"/></PlaylistContainerCol>";
  std::string comments;
  for (int i = 0; i < 9; ++i) comments += "<PlaylistContainerRowComment RowComment=\"c\" RowColor=\"1 0\"/>";
  // 25 kB asking for a grid of 400,000 cells: 999 empty columns beside one of 400 cells.
  std::string sparse(999 * 23, ' ');
  for (int i = 0; i < 999; ++i) sparse.replace(static_cast<size_t>(i) * 23, 23, "<PlaylistContainerCol/>");
  sparse += "<PlaylistContainerCol>";
  for (int i = 0; i < 400; ++i) sparse += "<c/>";
  sparse += "</PlaylistContainerCol>";
  const struct {
    const char* name;
    std::string text;  // empty: no file at all
    const char* code;
    bool loads;
  } cases[] = {
      {"missing", "", "PL011", false},
      {"malformed", "<lumeranta_playlist_file><LumerantaPlaylistContainerVersion2>", "PL011", false},
      {"wrong root", "<lumeranta_set/>", "PL011", false},
      {"old format", "<lumeranta_playlist_file><playlistcontainer/></lumeranta_playlist_file>", "PL001", false},
      {"unknown type",
       "<lumeranta_playlist_file><LumerantaPlaylistContainerVersion2>" + column +
           "<PlaylistContainerCol><x Type=\"0\"/><x Type=\"21\"/></PlaylistContainerCol>"
           "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>",
       "PL011", false},
      {"columns that hold few of their grid's cells",
       "<lumeranta_playlist_file><LumerantaPlaylistContainerVersion2>" + sparse +
           "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>",
       "(its columns hold 400 cells of the 400000 their grid would have; at most 20400 may be left for empty cells",
       false},
      {"surplus comments",
       "<lumeranta_playlist_file><LumerantaPlaylistContainerVersion2>" + column + comments +
           "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>",
       "PL009", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ktv_playlist playlist;
    fill(playlist);
    const std::string before = save(playlist, "before.ktvplaylist");
    const std::string path = c.text.empty() ? folder + "/none.ktvplaylist" : write("bad.ktvplaylist", c.text);
    log_capture log;
    EXPECT_EQ(playlist.load_from_file(path, -1, -1), c.loads);
    EXPECT_TRUE(log.contains(c.code));
    if (!c.loads) {
      EXPECT_EQ(save(playlist, "after.ktvplaylist"), before);
      // Later edits still record undo steps.
      const size_t steps = playlist.undo_state_count();
      playlist.store_undo_step(true);
      EXPECT_EQ(playlist.undo_state_count(), steps + 1);
    } else {
      // Eight rows take eight of the nine comments; a "RowColor" of two numbers keeps the rest.
      const t_col4f colour = playlist.active_grid()->get_cue_comment_cell(7)->cell_color;
      EXPECT_EQ(col4f_to_string(colour), "1.000000 0.000000 0.500000 1.000000");
    }
  }
}

// Every cell holds a cue item, so the cells of all grids together have the bound of one grid: a
// file whose grids each stay within it but not together is refused before any item is made.
TEST_F(playlist_file_test, the_cells_of_all_grids_together_are_bounded) {
  const auto grids = [](int count, int64_t cells_each) {
    std::string column = "<PlaylistContainerCol>";
    for (int64_t i = 0; i < cells_each / 1000; ++i) column += "<c Type=\"0\"/>";
    column += "</PlaylistContainerCol>";
    std::string grid = "<LumerantaPlaylistContainerVersion2>";
    for (int c = 0; c < 1000; ++c) grid += column;
    grid += "</LumerantaPlaylistContainerVersion2>";
    std::string text = "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\">";
    for (int g = 0; g < count; ++g) text += grid;
    return text + "</lumeranta_playlist_file>";
  };
  ktv_playlist playlist;
  fill(playlist);
  const std::string before = save(playlist, "before.ktvplaylist");
  const std::string path = write("wide.ktvplaylist", grids(3, 200000));
  log_capture log;
  reset_peak_memory();
  EXPECT_FALSE(playlist.load_from_file(path, -1, -1));
  EXPECT_LT(peak_memory_bytes(), kHostileInputMemoryBound);
  EXPECT_TRUE(log.contains("PL011"));
  EXPECT_TRUE(log.contains("cells together"));
  EXPECT_EQ(save(playlist, "after.ktvplaylist"), before);
}

// A load makes one item per cell it fills or adds, whatever the shape of the file: the cells the
// file holds and the empty ones it adds, never an empty item for a cell the file then fills.
TEST_F(playlist_file_test, a_load_makes_one_item_per_cell_it_fills) {
  struct shape_case {
    const char* what;
    int32_t file_columns, file_rows;
    int32_t column, row;  // where it goes; column < 0: the whole grid
    t_cue_position size;  // of the grid afterwards
    size_t made;          // items made by the load
  };
  const shape_case cases[] = {
      // Ten times the default grid's rows: an empty item made for every cell of each new row, then
      // replaced by the file's, made twice as many. (At the grid's cell bound, 20 x 20,000, the same
      // load takes a gigabyte: too much beside the other tests under the sanitizers.)
      {"a grid of 2,000 rows whole", 20, 2000, -1, -1, {20, 2000}, 40000},
      {"a small file whole into the default grid", 4, 10, -1, -1, {20, 200}, 4000},
      {"inserted inside the grid", 2, 3, 5, 10, {20, 200}, 6},
      {"inserted at the last column, growing the rows", 1, 300, 19, 0, {20, 300}, 300 + 100 * 19},
      {"inserted past the last column", 2, 5, 21, 0, {23, 200}, 3 * 200},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string column = "<PlaylistContainerCol>";
    for (int32_t r = 0; r < c.file_rows; ++r) column += "<c Type=\"0\"/>";
    column += "</PlaylistContainerCol>";
    std::string text =
        "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>";
    for (int32_t k = 0; k < c.file_columns; ++k) text += column;
    text += "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>";
    const std::string path = write("shape.ktvplaylist", text);
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    grid.resize(20, 200);  // the program's default grid
    const size_t before = grid.owned_item_count();
    ASSERT_TRUE(playlist.load_from_file(path, c.column, c.row));
    EXPECT_EQ(grid.get_grid_size(), c.size);
    EXPECT_EQ(grid.owned_item_count() - before, c.made);
    for (const t_cue_position p : {t_cue_position{0, 0}, {c.size.column - 1, c.size.row - 1}}) {
      ASSERT_TRUE(static_cast<bool>(grid.get_item(p)));
      EXPECT_EQ(grid.get_item(p)->get_position(), p);
    }
    EXPECT_TRUE(static_cast<bool>(grid.get_cue_comment_cell(c.size.row - 1)));
  }
}

TEST_F(playlist_file_test, undo_state_restores_comments_colours_selection_and_marks) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  ktv_playlistcontainer& other = *playlist.add_container();
  recording_item* a = put(grid, 0, 1);
  recording_item* b = put(other, 2, 3);
  grid.get_cue_comment_cell(1)->set_text("Two");
  grid.get_cue_comment_cell(1)->cell_color = {0.0f, 1.0f, 0.0f, 1.0f};
  grid.select_item(ktv_wptr<ktv_playlistitem>(a));
  const ktv_playlistcontainer_state state = grid.get_state();
  other.get_state();
  // Marks hold for the items of every tab.
  EXPECT_TRUE(a->in_grid);
  EXPECT_TRUE(b->in_grid);

  put(grid, 0, 1);
  grid.resize(3, 12);  // rows that the state did not have
  grid.get_cue_comment_cell(1)->set_text("changed");
  grid.select_cell({2, 2});
  grid.get_state();
  EXPECT_FALSE(a->in_grid);
  EXPECT_TRUE(b->in_grid);

  grid.set_state(state);
  EXPECT_EQ(grid.get_item({0, 1}).raw(), a);
  EXPECT_TRUE(a->in_grid);
  EXPECT_EQ(grid.get_grid_size(), (t_cue_position{3, 8}));
  EXPECT_EQ(grid.get_cue_comment_text(1), "Two");
  EXPECT_EQ(col4f_to_string(grid.get_cue_comment_cell(1)->cell_color), "0.000000 1.000000 0.000000 1.000000");
  EXPECT_EQ(grid.get_current_item().raw(), a);
  EXPECT_EQ(grid.get_selection().size(), 1u);
  // No comment cell beyond the restored rows: the saved grid has one row comment per row.
  EXPECT_FALSE(static_cast<bool>(grid.get_cue_comment_cell(8)));
  const std::string saved = save(playlist, "u.ktvplaylist");
  size_t count = 0;
  for (size_t at = saved.find("<PlaylistContainerRowComment"); at != std::string::npos;
       at = saved.find("<PlaylistContainerRowComment", at + 1))
    ++count;
  EXPECT_EQ(count, 8u + 8u);
}

struct four_tracks : ktv_trackmanager {
  four_tracks() { g_trackmanager = this; }
  ~four_tracks() override { g_trackmanager = nullptr; }
  int get_track_count() override { return 4; }
  ktv_wptr<ktv_track> get_track(int) override { return {}; }
};

TEST_F(playlist_file_test, a_patch_becomes_a_row_of_triggers_that_grows_the_grid) {
  playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});  // the stand-in trigger keeps what it was given
  four_tracks tracks;
  tracks.setValue(0.5f);  // active track index 2
  std::vector<std::string> placed;
  playlist_set_patch_clip_loader([&](TiXmlElement& clip, const TiXmlElement&, int32_t track, int32_t layer) {
    placed.push_back(std::to_string(track) + "/" + std::to_string(layer) + (clip.Attribute("scale") ? " scaled" : ""));
    return static_cast<int32_t>(placed.size()) + 10;
  });
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.get_cue_comment_cell(3)->set_text("kept");
  ktv_patch patch;
  TiXmlElement wrong("LumerantaSet_V2_0");
  patch.set_xml(wrong);
  EXPECT_FALSE(grid.insert_patch_items(patch, grid.get_item({1, 3})));

  TiXmlElement root("LumerantaPatch_V2_0");
  for (int t = 0; t < 2; ++t) {
    TiXmlElement track("Track");
    for (int c = 0; c < 2; ++c) {
      TiXmlElement clip("Clip");
      clip.SetAttribute("scale", "2");
      track.InsertEndChild(clip);
      track.InsertEndChild(TiXmlElement("Layer"));
    }
    root.InsertEndChild(track);
  }
  patch.set_xml(root);
  ASSERT_TRUE(grid.insert_patch_items(patch, grid.get_item({1, 3})));
  EXPECT_EQ(placed, (std::vector<std::string>{"3/1", "3/3", "4/5", "4/7"}));
  EXPECT_EQ(grid.get_grid_size(), (t_cue_position{6, 8}));
  EXPECT_EQ(grid.get_cue_comment_text(3), "kept");
  for (int c = 1; c <= 4; ++c) {
    const auto* trigger = dynamic_cast<const ktv_playlistitem_trigger*>(grid.get_item({c, 3}).raw());
    ASSERT_NE(trigger, nullptr) << c;
    EXPECT_EQ(trigger->PreloadIndex, 10 + c);
    EXPECT_EQ(trigger->ClipPlayMode, "oneshot");
  }
  // Dragged onto a cue item, the patch does the same there.
  EXPECT_TRUE(patch.drop_widget(grid.get_item({1, 5}), 0));
  EXPECT_EQ(placed.size(), 8u);
  EXPECT_NE(dynamic_cast<const ktv_playlistitem_trigger*>(grid.get_item({4, 5}).raw()), nullptr);
  playlist_set_patch_clip_loader({});
}

}  // namespace
}  // namespace ktv::test

namespace ktv::test {
namespace {

struct file_chooser : ktv_dialog_provider {
  std::string path;
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request&) override { return {true, {path}}; }
  std::vector<t_screen_area> screen_areas() override { return {}; }
};

TEST_F(playlist_file_test, an_insert_is_one_undo_step_that_brings_back_every_covered_cell) {
  ktv_playlist source;
  fill(source);
  source.save_to_file(folder + "/s.ktvplaylist");

  ktv_editor editor(t_editor_build::work_area);
  ktv::test::observer_scope observe_editor(g_editor, editor);
  editor.select_tab(EDITOR_TAB_PLAYLIST);  // the playlist undoes while its tab shows
  for (const bool playlist_undo : {true, false}) {
    config()->set_bool("/windows/misc/playlistgrid", "checkbox_playlist_undo", playlist_undo);
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    {
      ktv_undo_group_scope edits;
      put(grid, 0, 0)->set_text("covered");
      put(grid, 1, 1)->set_text("covered by an empty cell");
      put(grid, 2, 2)->set_text("outside");
    }
    const std::string before = save(playlist, "before.ktvplaylist");
    file_chooser files;
    files.path = folder + "/s.ktvplaylist";
    ktv_dialog_provider* previous = get_dialog_provider();
    set_dialog_provider(&files);
    playlist_set_insert_point_prompt([](const t_insert_point_request&) { return t_cue_position{1, 1}; });
    const size_t groups = undo_stack().size();
    ASSERT_TRUE(playlist.insert_playlist_dialog());
    playlist_set_insert_point_prompt({});
    set_dialog_provider(previous);
    undo_group_commit();
    EXPECT_EQ(grid.get_item({0, 0})->get_text(), "first");
    EXPECT_EQ(grid.get_item({1, 1})->type, PLAYLISTITEM_NONE) << "the file's empty cell covers it";
    EXPECT_EQ(undo_stack().size(), groups + 1) << "one step";

    undo_group_undo();
    EXPECT_TRUE(save(playlist, "after.ktvplaylist") == before) << "undo setting " << playlist_undo;
    undo_groups_clear();
  }
}

}  // namespace
}  // namespace ktv::test
