#pragma once
// The playlist tests' world: a fresh configuration and widget registry per test, and cue items that
// write what the grid does to them into one shared trace ("A 1.2" = action of the item in column 1,
// row 2; "P" post_action, "R" post_action_reset, "S" reset_running_state, "Z"/"z" pause on/off).
// The recording items stand for the Clip Fade kind; the fake triggers for the Clip Trigger kind.

#include "core/ktv_dialog_provider.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "media/ktv_unattended_load.h"
#include "support/ktv_config_fixture.h"
#include "widgets/ktv_widgetregistry.h"

#include <deque>
#include <string>
#include <vector>

namespace ktv::test {

// Answers each file dialog with the next path (cancelled when none is left).
struct scripted_files : ktv_dialog_provider {
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request& request) override {
    requests.push_back(request);
    t_file_dialog_answer answer;
    if (paths.empty()) return answer;
    answer.confirmed = true;
    answer.paths.push_back(paths.front());
    paths.pop_front();
    return answer;
  }
  std::vector<t_screen_area> screen_areas() override { return {}; }
  std::deque<std::string> paths;
  std::vector<t_file_dialog_request> requests;
};

inline std::vector<std::string>& call_trace() {
  static std::vector<std::string> trace;
  return trace;
}

struct recording_item : ktv_playlistitem {
  recording_item(ktv_playlistcontainer* grid, t_cue_position p, int32_t kind) : ktv_playlistitem(grid, p) {
    type = kind;
    update_cell_color();
  }
  void note(const char* what) {
    call_trace().push_back(std::string(what) + " " + std::to_string(position.column) + "." +
                           std::to_string(position.row));
  }
  void draw_editor() override {}
  wxString get_description() override { return "recording"; }
  void action() override {
    unattended = ktv_unattended_load_scope::active();
    note("A");
  }
  void post_action() override { note("P"); }
  void on_reset() override { note("R"); }
  void on_pause_changed(bool paused) override { note(paused ? "Z" : "z"); }
  int32_t get_remaining_ms() override { return remaining_ms; }
  int32_t remaining_ms = 0;
  bool unattended = false;  // the last action asked nobody about missing media
};

struct fake_trigger : ktv_playlistitem_trigger {
  fake_trigger(ktv_playlistcontainer* grid, t_cue_position p) : ktv_playlistitem_trigger(grid, p) {
    type = PLAYLISTITEM_TRIGGER;
    update_cell_color();
  }
  void note(const char* what) {
    call_trace().push_back(std::string(what) + " " + std::to_string(position.column) + "." +
                           std::to_string(position.row));
  }
  void draw_editor() override {}
  wxString get_description() override { return "trigger"; }
  void action() override { note("A"); }
  void post_action() override { note("P"); }
  int32_t get_remaining_ms() override { return remaining_ms; }
  t_clip_trigger_mode get_trigger_mode() const override { return clip_trigger_mode_of(mode); }
  ktv_wptr<ktv_layer> get_placed_layer() const override { return layer; }
  int32_t get_preload_index() const override { return preload; }
  bool get_media_frame_size(int32_t& w, int32_t& h) const override {
    w = width;
    h = height;
    return width > 0;
  }
  void add_clip_end_condition() override { note("E"); }
  std::string mode = "manual";
  ktv_wptr<ktv_layer> layer;
  int32_t preload = 0, width = 0, height = 0, remaining_ms = 0;
};

class playlist_test : public config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
    call_trace().clear();
    // A small grid unless a test asks for more.
    config()->set_int("/windows/misc/playlistgrid", "cols", 3);
    config()->set_int("/windows/misc/playlistgrid", "cues", 8);
    playlistitem_register_class(PLAYLISTITEM_FADE, [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
      return new recording_item(g, p, PLAYLISTITEM_FADE);
    });
    playlistitem_register_class(
        PLAYLISTITEM_TRIGGER,
        [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* { return new fake_trigger(g, p); });
  }
  void TearDown() override {
    playlistitem_register_class(PLAYLISTITEM_FADE, {});
    playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    config_test::TearDown();
  }
  static recording_item* put(ktv_playlistcontainer& grid, int column, int row) {
    return dynamic_cast<recording_item*>(grid.create_item({column, row}, PLAYLISTITEM_FADE).raw());
  }
  static fake_trigger* put_trigger(ktv_playlistcontainer& grid, int column, int row) {
    return dynamic_cast<fake_trigger*>(grid.create_item({column, row}, PLAYLISTITEM_TRIGGER).raw());
  }
  static std::string trace() {
    std::string all;
    for (const std::string& entry : call_trace()) all += (all.empty() ? "" : ", ") + entry;
    return all;
  }
};

// Cells moved and copied: the message box of a refused move answers by itself.
class cells_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    config()->set_bool("/stability/", "open_error_message_boxes", false);
  }
  // The types of row r, columns 0..2.
  static std::vector<int32_t> row_types(ktv_playlistcontainer& grid, int r) {
    std::vector<int32_t> types;
    for (int c = 0; c < 3; ++c) types.push_back(grid.get_item({c, r})->type);
    return types;
  }
};

inline constexpr int32_t kNone = PLAYLISTITEM_NONE, kFade = PLAYLISTITEM_FADE;

}  // namespace ktv::test
