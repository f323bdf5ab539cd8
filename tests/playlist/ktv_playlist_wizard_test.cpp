// The "Preload to Playlist" wizard with a scripted dialog: the proposed amount, media and text mode,
// every field's effect on the created triggers, growth of the grid without writing the settings,
// "Clear Playlist" on and off, a range past the last place, cancel, and the one undo step.

#include "compositing/ktv_preloadclip.h"
#include "compositing/compositing_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_system.h"
#include "editor/ktv_editor.h"
#include "playlist_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <optional>

namespace ktv::test {
namespace {

// Runs the preload-to-playlist wizard on a real playlist, with a fake editor supplying the places
// and a scripted prompt standing in for the dialog. A test fills `answer` and calls
// preload_to_playlist; the prompt installed in SetUp logs the request in `asked` and hands the
// answer back, where an empty answer means cancel. The test then reads the cells of the active
// grid, the undo count or the configuration. Columns in an answer count from 1, while trigger_at
// and the grid count from 0.
struct places_editor : ktv_editor {
  places_editor() : ktv_editor(t_editor_build::work_area) {}
  int get_preload_place_count() override { return static_cast<int>(places.size()); }
  // An index outside the list, negative or from 7 up with the seven places of SetUp, gives an
  // empty pointer instead of reading past the vector.
  ktv_wptr<ktv_preloadclip> get_preload_clip(int place) override {
    return place >= 0 && place < get_preload_place_count() ? ktv_wptr<ktv_preloadclip>(places[place].get())
                                                           : ktv_wptr<ktv_preloadclip>();
  }
  // Owns the clips; the pointers that get_preload_clip hands out are weak and do not keep a clip
  // alive.
  std::vector<std::unique_ptr<ktv_preloadclip>> places;
};

class wizard_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    editor.make();
    // Six places with media, then an empty one.
    for (int i = 0; i < 7; ++i) {
      editor->places.push_back(std::make_unique<ktv_preloadclip>(i));
      // Six clips share the one media object of the fixture. Place 6 stays empty, so the number of
      // places (7) differs from the number with media (6).
      if (i < 6) editor->places.back()->set_media(&media, true);
    }
    // The prompt reads `answer` when it is called, so a test can change the answer between two
    // runs without installing the prompt again.
    playlist_set_preload_wizard_prompt([this](const t_preload_wizard_request& request) {
      asked.push_back(request);
      // A cancel returns before the pause flag is read, so `paused_while_open` tells something
      // only about runs that were given an answer.
      if (!answer) return std::optional<t_preload_wizard_answer>();
      // The dialog's rendering of the render pause: no frame is drawn while it is open.
      paused_while_open = g_render_paused.load();
      return answer;
    });
  }
  // The prompt goes first because its lambda holds a pointer to this fixture, which would dangle
  // once the test object is gone. The playlist is then released before the editor, and the base
  // class is torn down last.
  void TearDown() override {
    playlist_set_preload_wizard_prompt({});
    playlist.reset();
    editor.reset();
    playlist_test::TearDown();
  }
  void make_playlist() { playlist = std::make_unique<ktv_playlist>(); }
  ktv_playlistcontainer& grid() { return *playlist->active_grid(); }
  // Null also means that the cell holds an item of another kind, since the cast fails for it.
  // Tests use this to say "no cue was made here".
  fake_trigger* trigger_at(int column, int row) {
    return dynamic_cast<fake_trigger*>(grid().get_item(t_cue_position{column, row}).raw());
  }
  std::optional<t_preload_wizard_answer> answer;
  std::vector<t_preload_wizard_request> asked;
  bool paused_while_open = false;
  sized_media media{8, 8};
  ktv::test::observed_ptr<places_editor, ktv_editor> editor{g_editor};
  std::unique_ptr<ktv_playlist> playlist;
};

// Column 2 of the answer is index 1 in the grid, and a start of 1 leaves out place 0. Rows 0 to 5
// therefore carry the preload indices 1 to 6, and the last of them gets its trigger although place
// 6 has no media.
TEST_F(wizard_test, media_mode_proposes_the_places_with_media_and_fills_a_column_from_them) {
  config()->set_int("/windows/misc/playlistgrid", "cols", 1);
  config()->set_int("/windows/misc/playlistgrid", "cues", 4);
  make_playlist();
  answer.emplace();
  answer->column = 2;
  answer->start = 1;
  answer->amount = 6;
  ASSERT_TRUE(playlist->preload_to_playlist());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].places, 7);
  EXPECT_EQ(asked[0].amount, 6);
  EXPECT_TRUE(paused_while_open);
  EXPECT_FALSE(g_render_paused.load());
  for (int row = 0; row < 6; ++row) {
    const fake_trigger* item = trigger_at(1, row);
    ASSERT_NE(item, nullptr) << row;
    EXPECT_EQ(item->PreloadIndex, row + 1);
    EXPECT_EQ(item->PreloadTriggerTextOrMedia, "media");
    EXPECT_TRUE(item->ClearOnEnd);
  }
  EXPECT_EQ(trigger_at(1, 6), nullptr);
  EXPECT_EQ(trigger_at(0, 0), nullptr);
  // The configured size (1 x 4) is below what the cues need: 2 columns, 7 rows.
  EXPECT_EQ(grid().get_grid_size().column, 2);
  // Six cues fill rows 0 to 5, and one empty row is kept below them.
  EXPECT_EQ(grid().get_grid_size().row, 7);
  EXPECT_EQ(grid().get_current_cue(), 0);

  // A range past the last place still makes its triggers; an empty first place keeps the amount.
  editor->places[0]->set_media(nullptr, true);
  answer->start = 5;
  answer->amount = 4;
  ASSERT_TRUE(playlist->preload_to_playlist());
  // Places 1 to 5 still hold media, yet the proposal is 20 and not 5: with place 0 empty the count
  // of filled places is not used.
  EXPECT_EQ(asked[1].amount, 20);
  // The indices run 5, 6, 7, 8, of which 7 and 8 lie past the last place of the editor.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(trigger_at(1, row)->PreloadIndex, 5 + row);
}

TEST_F(wizard_test, text_mode_makes_one_subtitle_per_line_and_grows_the_grid_without_writing_the_settings) {
  config()->set_int("/windows/misc/playlistgrid", "cols", 2);
  config()->set_int("/windows/misc/playlistgrid", "cues", 5);
  make_playlist();
  answer.emplace();
  answer->wizard_type = 1;
  answer->column = 1;
  for (int i = 0; i < 25; ++i) answer->lines.push_back("  line " + std::to_string(i) + " \t ");
  answer->lines.back() = "";  // a text that ends with a line break
  ASSERT_TRUE(playlist->preload_to_playlist());
  // 25 lines, the empty last one included, plus one spare row make 26, well above the 5 configured
  // rows.
  EXPECT_EQ(grid().get_grid_size().row, 26);
  EXPECT_EQ(grid().get_grid_size().column, 2);
  for (int row = 0; row < 25; ++row) {
    const fake_trigger* item = trigger_at(0, row);
    ASSERT_NE(item, nullptr) << row;
    EXPECT_EQ(item->PreloadTriggerTextOrMedia, "text");
    EXPECT_EQ(item->PreloadIndex, -33);
    EXPECT_EQ(item->PreloadTitleTextString, row == 24 ? "" : "  line " + std::to_string(row));
  }
  EXPECT_EQ(config()->get_int("/windows/misc/playlistgrid", "cols", -1), 2);
  EXPECT_EQ(config()->get_int("/windows/misc/playlistgrid", "cues", -1), 5);

  // Without the keys the wizard leaves at least 3 columns and 20 rows, and writes neither.
  make_playlist();
  {
    // The lock covers the direct edit of the XML section and ends with this block, before the
    // wizard runs.
    std::lock_guard lock(config()->lock());
    TiXmlElement* section = config()->find_section("/windows/misc/playlistgrid");
    section->RemoveAttribute("cols");
    section->RemoveAttribute("cues");
  }
  // Three lines need four rows at most, so the 20 rows expected below can come only from the
  // minimum.
  answer->lines.resize(3);
  ASSERT_TRUE(playlist->preload_to_playlist());
  EXPECT_GE(grid().get_grid_size().column, 3);
  EXPECT_GE(grid().get_grid_size().row, 20);
  std::lock_guard lock(config()->lock());
  // The attributes are read from the section itself, where a key that was not written shows as a
  // null pointer.
  const TiXmlElement* section = config()->find_section("/windows/misc/playlistgrid");
  EXPECT_EQ(section->Attribute("cols"), nullptr);
  EXPECT_EQ(section->Attribute("cues"), nullptr);
}

TEST_F(wizard_test, a_text_longer_than_the_grid_can_hold_is_refused_whole) {
  config()->set_bool("/stability/", "open_error_message_boxes", false);
  make_playlist();
  put(grid(), 0, 0);
  answer.emplace();
  answer->wizard_type = 1;
  // The smallest text that is too long: as many lines as the grid may have rows, 20000, plus the
  // spare row gives the 20001 of the message.
  answer->lines.assign(static_cast<size_t>(ktv_playlistcontainer::kMaxGridRows), "line");
  log_capture log;
  EXPECT_FALSE(playlist->preload_to_playlist());
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0].rfind("PL014: The wizard would make the playlist grid 3 x 20001 cells", 0), 0u)
      << log.errors()[0];
  // The size and the item placed above are unchanged, so the check comes before the grid is grown
  // or emptied.
  EXPECT_EQ(grid().get_grid_size().row, 8);
  EXPECT_EQ(grid().get_item(t_cue_position{0, 0})->type, PLAYLISTITEM_FADE);
}

TEST_F(wizard_test, each_field_sets_its_trigger_parameter) {
  struct field_case {
    const char* loop;
    int32_t fade_mode;
    const char* play_mode;
    const char* trigger_mode;
  };
  // The loop text is compared as a whole word without regard to case: "LOOP" loops, while "Loops"
  // and "Onestop" both give "oneshot". The numbers 0 to 3 of fade_mode select the trigger mode,
  // not a fade.
  const field_case cases[] = {
      {"Loop", 0, "loop", "default"},
      {"Onestop", 1, "oneshot", "auto"},
      {"LOOP", 2, "loop", "manual"},
      {"Loops", 3, "oneshot", "manual, end clip"},
  };
  make_playlist();
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.loop);
    // Building the answer anew puts the fields not set below back to their defaults, so no case
    // inherits from the one before.
    answer.emplace();
    answer->amount = 2;
    answer->loop_mode = c.loop;
    answer->fade_mode = c.fade_mode;
    // The delay runs from 250 to 253 over the cases. All cases share one playlist, so a trigger
    // left from the previous run would show by its old delay.
    answer->start_delay = 250 + c.fade_mode;
    answer->fade_in = 10;
    answer->fade_out = 20;
    ASSERT_TRUE(playlist->preload_to_playlist());
    for (int row = 0; row < 2; ++row) {
      const fake_trigger* item = trigger_at(0, row);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->ClipPlayMode, c.play_mode);
      EXPECT_EQ(item->ClipTriggerMode.text(), c.trigger_mode);
      EXPECT_EQ(item->StartDelay, 250 + c.fade_mode);
      EXPECT_EQ(item->FadeInTime, 10);
      EXPECT_EQ(item->FadeOutTime, 20);
      EXPECT_TRUE(item->ClearOnEnd);
    }
  }
}

TEST_F(wizard_test, clear_playlist_empties_the_grid_first_and_off_keeps_the_other_cells) {
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "clear" : "keep");
    make_playlist();
    put(grid(), 0, 5);  // below the cues of column 0
    put(grid(), 2, 0);  // another column
    put(grid(), 0, 0);  // replaced by a cue either way
    answer.emplace();
    // Three cues take rows 0 to 2 of column 0, so the item in row 5 can vanish only through
    // clearing.
    answer->amount = 3;
    answer->clear_playlist = clear;
    ASSERT_TRUE(playlist->preload_to_playlist());
    EXPECT_NE(trigger_at(0, 0), nullptr);
    EXPECT_EQ(grid().get_item(t_cue_position{0, 5})->type, clear ? PLAYLISTITEM_NONE : PLAYLISTITEM_FADE);
    EXPECT_EQ(grid().get_item(t_cue_position{2, 0})->type, clear ? PLAYLISTITEM_NONE : PLAYLISTITEM_FADE);
  }
}

TEST_F(wizard_test, one_undo_restores_the_grid_and_cancel_changes_nothing) {
  make_playlist();
  put(grid(), 0, 1);
  // Stores the grid with its fade item, which is the state the undo below has to bring back.
  playlist->store_undo_step(false);
  // A cue other than 0 shows that cancelling does not send the playlist to its start, as a
  // completed run does.
  grid().set_current_cue(3, false);
  answer.reset();
  EXPECT_FALSE(playlist->preload_to_playlist());
  EXPECT_EQ(grid().get_item(t_cue_position{0, 1})->type, PLAYLISTITEM_FADE);
  EXPECT_EQ(grid().get_current_cue(), 3);

  answer.emplace();
  answer->amount = 4;
  const size_t steps = playlist->undo_state_count();
  ASSERT_TRUE(playlist->preload_to_playlist());
  EXPECT_EQ(playlist->undo_state_count(), steps + 1);
  EXPECT_NE(trigger_at(0, 1), nullptr);
  EXPECT_EQ(grid().get_current_cue(), 0);
  editor->select_tab(EDITOR_TAB_PLAYLIST);  // the playlist undoes while its tab shows
  playlist->undo();
  EXPECT_EQ(grid().get_item(t_cue_position{0, 1})->type, PLAYLISTITEM_FADE);
  // Row 1 holds the fade item again, which trigger_at reports as null like an empty cell.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(trigger_at(0, row), nullptr) << row;
}

}  // namespace
}  // namespace ktv::test
