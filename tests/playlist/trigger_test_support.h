#pragma once
// What the Clip Trigger tests share: an editor stand-in that hands out the test's preload clips by
// place, a playlist on a real track manager with the trigger class registered, and the eight-row
// show of the cue sequence tests.

#include "compositing/ktv_preloadclip.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "editor/ktv_editor.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "support/ktv_observer_scope.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ktv::test {

// Hands out the test's preload clips by place.
struct preload_editor : ktv_editor {
  int get_preload_place_count() override { return static_cast<int>(places.size()); }
  ktv_wptr<ktv_preloadclip> get_preload_clip(int place) override {
    return place >= 0 && place < get_preload_place_count() && places[place]
               ? ktv_wptr<ktv_preloadclip>(places[place].get())
               : ktv_wptr<ktv_preloadclip>();
  }
  std::vector<std::unique_ptr<ktv_preloadclip>> places;
};

inline void register_trigger_class() {
  playlistitem_register_class(PLAYLISTITEM_TRIGGER,
                              [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
                                return new ktv_playlistitem_trigger(g, p);
                              });
}

// A playlist of two columns and the given rows on one track, the frame clock at start_ms.
class trigger_grid_test : public trackmanager_test {
 protected:
  trigger_grid_test(int rows, double start_ms) : rows_(rows), start_ms_(start_ms) {}
  void SetUp() override {
    trackmanager_test::SetUp();
    config()->set_int("/windows/misc/playlistgrid", "cols", 2);
    config()->set_int("/windows/misc/playlistgrid", "cues", rows_);
    config()->set_bool("/stability/", "open_error_message_boxes", false);
    make(1);
    frame_clock_set(start_ms_);
    register_trigger_class();
    editor_.make();
    playlist_ = std::make_unique<ktv_playlist>();
  }
  void TearDown() override {
    playlist_.reset();
    manager_.reset();
    for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
    editor_.reset();
    g_widgetregistry->delete_pending();
    frame_clock_set(0);
    trackmanager_test::TearDown();
  }
  ktv_playlistcontainer& grid() { return *playlist_->active_grid(); }

  observed_ptr<preload_editor, ktv_editor> editor_{g_editor};
  std::unique_ptr<ktv_playlist> playlist_;

 private:
  int rows_;
  double start_ms_;
};

// The cue sequence tests' show: eight rows of looping Clip Triggers playing preloads 1 2 3 4 5 6 3 1,
// every other row fading in over 2.5 s; the third and fifth rows step on by themselves, the last
// goes back 7 rows to the first.
constexpr int kShowRows = 8;
inline void make_show_rows(ktv_playlistcontainer& grid) {
  const int preloads[kShowRows] = {1, 2, 3, 4, 5, 6, 3, 1};
  for (int row = 0; row < kShowRows; ++row) {
    auto* item = dynamic_cast<ktv_playlistitem_trigger*>(grid.create_item({0, row}, PLAYLISTITEM_TRIGGER).raw());
    ASSERT_NE(item, nullptr);
    item->PreloadIndex = preloads[row];
    item->ClipPlayMode = "loop";
    item->ClipTriggerMode = t_clip_trigger_setting::of_text("manual");
    item->FadeInTime = row % 2 == 0 ? 2500 : 0;
    item->FadeOutTime = 1000;
  }
  const struct {
    int row;
    const char* direction;
    int amount, delay_ms;
  } steps[] = {{2, "Go forward", 1, 6000}, {4, "Go forward", 1, 4000}, {7, "Go back", 7, 8000}};
  for (const auto& s : steps) {
    auto* step = dynamic_cast<ktv_playlistitem_advance*>(grid.create_item({1, s.row}, PLAYLISTITEM_ADVANCE).raw());
    ASSERT_NE(step, nullptr);
    step->jump_direction = wxGetTranslation(s.direction);
    step->jump_amount = s.amount;
    step->delay_ms = s.delay_ms;
  }
}

}  // namespace ktv::test
