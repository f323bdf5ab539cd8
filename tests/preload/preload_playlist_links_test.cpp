// The preload bank linked with real Clip Triggers in a real playlist grid: compaction and swap
// renumber the triggers standing in the grid (and their number lists), not those cut out of it; the
// trigger editor sees the bank's names and active place; a file dropped on a cell waits in a free
// place and the cell's new trigger names it, unless a preload holds that file already.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ktv_show_editor_setup.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "preload/ktv_preloadbank.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

using ktv::test::sized_media;

class playlist_links_test : public ktv::test::trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    config()->set_int("/windows/misc/playlistgrid", "cols", 2);
    config()->set_int("/windows/misc/playlistgrid", "cues", 6);
    config()->set_bool("/stability/", "open_error_message_boxes", false);
    make(1);
    frame_clock_set(1000);
    playlistitem_register_class(PLAYLISTITEM_TRIGGER,
                                [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
                                  return new ktv_playlistitem_trigger(g, p);
                                });
    bank_ = std::make_unique<ktv_preloadbank>();
    playlist_ = std::make_unique<ktv_playlist>();
    preload_bank_link_playlist(*bank_);
  }
  void TearDown() override {
    preload_bank_unlink_playlist();
    playlist_.reset();
    bank_.reset();
    playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});
    for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
    frame_clock_set(0);
    trackmanager_test::TearDown();
  }
  ktv_playlistcontainer& grid() { return *playlist_->active_grid(); }
  ktv_playlistitem_trigger& trigger(int column, int row, int32_t number) {
    auto* item = dynamic_cast<ktv_playlistitem_trigger*>(grid().create_item({column, row}, PLAYLISTITEM_TRIGGER).raw());
    EXPECT_NE(item, nullptr);
    // As a playlist file gives it.
    playlistitem_reload_with_attributes(*item, {{"PreloadIndex", std::to_string(number)}}, 1000);
    return *item;
  }
  // Places with media where the pattern has 'M'.
  void fill(const std::string& pattern) {
    bank_->reset_places(static_cast<int32_t>(pattern.size()));
    for (size_t i = 0; i < pattern.size(); ++i)
      if (pattern[i] == 'M') bank_->canvas.place(i)->preloadclip.set_media(&media_, true);
  }

  sized_media media_{8, 8};
  std::unique_ptr<ktv_preloadbank> bank_;
  std::unique_ptr<ktv_playlist> playlist_;
};

TEST_F(playlist_links_test, compaction_and_swap_renumber_the_triggers_in_the_grid) {
  fill(".M.M");
  ktv_playlistitem_trigger& second = trigger(0, 0, 2);
  ktv_playlistitem_trigger& fourth = trigger(0, 1, 4);
  ktv_playlistitem_trigger& listed = trigger(1, 0, 4);
  listed.PreloadIndexString = "4";  // what the editor shows for a single number
  ktv_playlistitem_trigger& ranged = trigger(1, 1, 4);
  ranged.PreloadIndexString = "2-4";
  ktv_playlistitem_trigger& none = trigger(1, 2, 0);
  ktv_playlistitem_trigger& past = trigger(1, 3, 9);
  // Cut out of the grid: kept for undo, but no longer standing in a cell.
  ktv_playlistitem_trigger& cut = trigger(0, 2, 2);
  cut.in_grid = false;

  bank_->canvas.compact_places();
  EXPECT_EQ(second.PreloadIndex, 1);
  EXPECT_EQ(fourth.PreloadIndex, 2);
  EXPECT_EQ(listed.PreloadIndex, 2);
  EXPECT_EQ(listed.PreloadIndexString, "2");
  EXPECT_EQ(ranged.PreloadIndex, 2);
  EXPECT_EQ(ranged.PreloadIndexString, "2-4");  // a range is the operator's own
  EXPECT_EQ(none.PreloadIndex, 0);
  EXPECT_EQ(past.PreloadIndex, 9);
  EXPECT_EQ(cut.PreloadIndex, 2);

  // The next play of the single-number trigger still starts the same preload.
  listed.pick_preload_index();
  EXPECT_EQ(listed.PreloadIndex, 2);

  bank_->canvas.swap_preloads(bank_->canvas.get_preload_clip(0).raw(), bank_->canvas.get_preload_clip(1).raw(), true);
  EXPECT_EQ(second.PreloadIndex, 2);
  EXPECT_EQ(fourth.PreloadIndex, 1);
  EXPECT_EQ(cut.PreloadIndex, 2);
}

TEST_F(playlist_links_test, the_trigger_editor_sees_the_banks_names_and_active_place) {
  fill("MM.");
  bank_->canvas.place(0)->preloadclip.set_name(wxString::FromUTF8("Blüte"));
  const t_trigger_preload_links& links = trigger_preload_links();
  ASSERT_TRUE(links.bank_names && links.active_place && links.set_active_preload && links.draw_preload_panel);
  const std::vector<wxString> names = links.bank_names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].utf8_string(), "Blüte");

  EXPECT_EQ(links.active_place(), -33);
  links.set_active_preload(1);
  EXPECT_EQ(links.active_place(), 1);
  EXPECT_TRUE(bank_->canvas.place(1)->is_active());
  links.set_active_preload(-33);
  EXPECT_EQ(links.active_place(), -33);
  EXPECT_FALSE(bank_->canvas.place(1)->is_active());
  links.set_active_preload(-33);              // nothing active: nothing happens
  EXPECT_FALSE(links.draw_preload_panel(7));  // no such place

  preload_bank_unlink_playlist();
  EXPECT_FALSE(trigger_preload_links().bank_names);
  EXPECT_TRUE(live_trigger_items().empty());
}

TEST_F(playlist_links_test, dropped_files_wait_in_free_places_named_by_new_triggers) {
  fill("M..");
  ktv_playlistitem* cell = grid().get_item(t_cue_position{1, 4}).raw();
  ASSERT_NE(cell, nullptr);
  // Three names from row 4 of six: the third would leave the grid and is not taken.
  EXPECT_TRUE(cell->drop_files({"/media/a.png", "/media/b.png", "/media/c.png"}));
  for (int row = 4; row < 6; ++row) {
    auto* item = dynamic_cast<ktv_playlistitem_trigger*>(grid().get_item(t_cue_position{1, row}).raw());
    ASSERT_NE(item, nullptr) << row;
    EXPECT_EQ(item->PreloadIndex, row - 2) << row;  // places 2 and 3, the first free ones
  }
  const auto& pending = bank_->pending_loads();
  ASSERT_TRUE(pending.count(1) && pending.count(2));
  EXPECT_EQ(pending.at(1).path, "/media/a.png");
  EXPECT_EQ(pending.at(2).path, "/media/b.png");
  EXPECT_EQ(bank_->canvas.place_count(), 3u);
}

TEST_F(playlist_links_test, a_dropped_file_that_a_preload_holds_already_is_not_loaded_twice) {
  fill("M..");
  media_.set_file_name("/media/held.png");
  ASSERT_TRUE(grid().get_item(t_cue_position{0, 0})->drop_files({"/media/held.png"}));
  ASSERT_TRUE(grid().get_item(t_cue_position{0, 1})->drop_files({"/media/../media/new.png"}));
  ASSERT_TRUE(grid().get_item(t_cue_position{0, 2})->drop_files({"/media/new.png"}));
  std::vector<int32_t> numbers;
  for (int row = 0; row < 3; ++row) {
    auto* item = dynamic_cast<ktv_playlistitem_trigger*>(grid().get_item(t_cue_position{0, row}).raw());
    ASSERT_NE(item, nullptr) << row;
    numbers.push_back(item->PreloadIndex);
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 2})) << "the held file's own preload, one new place for the other";
  EXPECT_EQ(bank_->pending_loads().size(), 1u);
  EXPECT_EQ(bank_->canvas.place_count(), 3u);
}

TEST_F(playlist_links_test, one_undo_takes_back_the_places_and_the_trigger_numbers) {
  fill("M.M.");
  ktv_playlistitem_trigger& third = trigger(0, 0, 3);
  ktv_playlistitem_trigger& second = trigger(0, 1, 2);
  bank_->links.store_playlist_undo_step = [this] { playlist_->store_undo_step(false); };
  playlist_->store_undo_step(false);
  bank_->canvas.store_undo_step(UNDO_MODE_NORMAL);
  undo_groups_clear();

  bank_->canvas.compact_places();
  ASSERT_EQ(third.PreloadIndex, 2);
  ASSERT_EQ(second.PreloadIndex, 3);
  undo_group_undo();
  EXPECT_EQ(third.PreloadIndex, 3);
  EXPECT_EQ(second.PreloadIndex, 2);
  undo_group_redo();
  EXPECT_EQ(third.PreloadIndex, 2);
  EXPECT_EQ(second.PreloadIndex, 3);
}

}  // namespace
