// Cue items that leave their cells during a show: a waiting Auto Step that is replaced, converted,
// pasted or moved over, cleared, taken out with its row or column, or loaded over plays no row and
// leaves the per-frame update; an undo puts it back stopped, and it plays again when its row does.
// A playlist file that is refused leaves the running show as it was.

#include "playlist/items/ktv_playlistitem_advance.h"
#include "sequence_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>

namespace ktv::test {
namespace {

class left_cells_test : public sequence_test {
 public:
  // A playlist whose row 0 holds an Auto Step that jumps three rows on after 1000 ms, with recorders
  // in column 1; row 0 has been played, so the step waits.
  void start_show() {
    playlist_ = std::make_unique<ktv_playlist>();
    ktv_playlistcontainer& g = grid();
    fill_recorders(g, 1);
    step_ = make<ktv_playlistitem_advance>(g, PLAYLISTITEM_ADVANCE, 0, 0);
    ASSERT_NE(step_, nullptr);
    step_->delay_ms = 1000;
    step_->jump_amount = 3;
    play_row(g, 0);
    ASSERT_TRUE(step_->has_conditions()) << "the step waits";
    call_trace().clear();
  }
  ktv_playlistcontainer& grid() { return *playlist_->active_grid(); }
  // The rows played since the trace was last cleared, as "A c.r" entries.
  static std::vector<std::string> actions() {
    std::vector<std::string> played;
    for (const std::string& entry : call_trace()) {
      if (entry.rfind("A ", 0) == 0) played.push_back(entry);
    }
    return played;
  }

  std::unique_ptr<ktv_playlist> playlist_;
  ktv_playlistitem_advance* step_ = nullptr;
};

TEST_F(left_cells_test, a_waiting_step_that_leaves_its_cell_plays_nothing) {
  const std::string file = fresh_folder("left-cells") + "/other.ktvplaylist";
  write_file(file,
             "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>"
             "<PlaylistContainerCol><PlaylistItemNone Type=\"0\"/></PlaylistContainerCol>"
             "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  struct row {
    const char* how;
    std::function<void(left_cells_test&)> take_away;
  };
  const row rows[] = {
      {"another item made in the cell",
       [](left_cells_test& t) {
         t.grid().create_item({0, 0}, PLAYLISTITEM_NONE);
       }},
      {"the selected cell converted",
       [](left_cells_test& t) {
         t.grid().select_cell({0, 0});
         t.grid().convert_selected_cells(kRecorder);
       }},
      {"deleted (the Delete key)",
       [](left_cells_test& t) {
         t.grid().select_cell({0, 0});
         t.grid().clear_selected_cells();
       }},
      {"pasted over",
       [](left_cells_test& t) {
         TiXmlElement cells("cells");
         t.grid().get_item({0, 5})->save_xml(&cells);
         t.grid().paste_items_xml(cells, {0, -5});
       }},
      {"moved away",
       [](left_cells_test& t) {
         t.grid().select_cell({0, 0});
         t.step_->move_selection_to(&t.grid(), t.grid().get_item({0, 6}).raw(), false);
       }},
      {"its row removed",
       [](left_cells_test& t) {
         t.grid().change_structure({0, 0}, false, true, false);
       }},
      {"its column removed",
       [](left_cells_test& t) {
         t.grid().change_structure({0, 0}, false, false, true);
       }},
      {"its cell removed",
       [](left_cells_test& t) {
         t.grid().change_structure({0, 0}, false, false, false);
       }},
      {"the playlist cleared", [](left_cells_test& t) { t.playlist_->clear_all(); }},
      {"a playlist loaded", [file](left_cells_test& t) { EXPECT_TRUE(t.playlist_->load_from_file(file, -1, -1)); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.how);
    ASSERT_NO_FATAL_FAILURE(start_show());
    const ktv_playlistitem_advance* step = step_;
    r.take_away(*this);
    ASSERT_NE(grid().get_item({0, 0}).raw(), step) << "the step left its cell";
    EXPECT_FALSE(step->has_conditions());
    EXPECT_FALSE(step->in_grid);
    EXPECT_FALSE(g_widgetregistry->is_update_widget(step));
    run_until(frame_ms_ + 3000);
    EXPECT_TRUE(actions().empty()) << "nothing played: " << trace();
    playlist_.reset();
  }
}

TEST_F(left_cells_test, undo_puts_a_step_back_stopped_and_its_row_starts_it_again) {
  ASSERT_NO_FATAL_FAILURE(start_show());
  const ktv_playlistcontainer_state before = grid().get_state();
  grid().create_item({0, 0}, PLAYLISTITEM_NONE);
  grid().set_state(before);
  ASSERT_EQ(grid().get_item({0, 0}).raw(), step_);
  EXPECT_TRUE(step_->in_grid);
  EXPECT_TRUE(g_widgetregistry->is_update_widget(step_));
  EXPECT_FALSE(step_->has_conditions()) << "back stopped";
  run_until(frame_ms_ + 3000);
  EXPECT_TRUE(actions().empty()) << trace();
  play_row(grid(), 0);
  run_until(frame_ms_ + 1100);
  EXPECT_EQ(actions(), (std::vector<std::string>{"A 1.0", "A 1.3"})) << "it waits and jumps again";
}

// A file that is missing, not a playlist or refused leaves the cue position and the waiting items of
// the show as they were: the step still jumps when its time comes.
TEST_F(left_cells_test, a_refused_playlist_file_leaves_the_running_show_alone) {
  const std::string folder = fresh_folder("refused-playlists");
  write_file(folder + "/not.ktvplaylist", "<lumeranta_set/>");
  write_file(folder + "/bad.ktvplaylist",
             "<lumeranta_playlist_file><LumerantaPlaylistContainerVersion2><PlaylistContainerCol>"
             "<x Type=\"21\"/></PlaylistContainerCol></LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  for (const char* name : {"missing.ktvplaylist", "not.ktvplaylist", "bad.ktvplaylist"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(start_show());
    log_capture log;
    EXPECT_FALSE(playlist_->load_from_file(folder + "/" + name, -1, -1));
    EXPECT_TRUE(log.contains("PL011"));
    EXPECT_EQ(grid().get_current_cue(), 1);
    EXPECT_TRUE(step_->has_conditions()) << "the step still waits";
    run_until(frame_ms_ + 1100);
    EXPECT_EQ(actions(), std::vector<std::string>{"A 1.3"});
    playlist_.reset();
  }
}

}  // namespace
}  // namespace ktv::test
