#pragma once
// The "Clip Fade" cue item: when its row is played it ramps the opacity of every layer that a
// running Clip Trigger of its own column placed a clip on, linearly from the layer's current
// opacity to fade_target_value over fade_target_time ms of the frame clock, and with
// clear_after_fade takes those layers off their tracks once the fade time is over. Only layers the
// fade ramped are taken off: a clip triggered in the column while the fade runs stays. The ramps
// and removals live on the layers and clips; a pause, post_action or reset does not stop them.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <set>
#include <vector>

class ktv_layer;

struct t_playlistitem_fade_data {
  int32_t fade_target_time = 1000;
  double fade_target_value = 0.0;
  bool clear_after_fade = false;
};

class ktv_playlistitem_fade : public ktv_playlistitem_with_fields<ktv_playlistitem_fade, t_playlistitem_fade_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemFade";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_fade element";
  static std::span<const t_playlistitem_field<t_playlistitem_fade_data>> fields();

  ktv_playlistitem_fade(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { start_time = 0; }
  int32_t get_remaining_ms() override;
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;
  void update_cell_label() override;
  void draw_progress() override;

  // The removal when a clear condition fires.
  void on_child_event(const t_widget_event& event) override;

  // The layers of the running triggers of the item's column, each once.
  std::set<ktv_wptr<ktv_layer>> collect_running_layers() const;

 protected:
  // An undo leaves the cell's label as it is.
  void on_state_restored() override {}

 private:
  // The layers one action faded with a clear, and the frame clock after which they go.
  struct t_pending_clear {
    int64_t end_ms = 0;
    std::set<ktv_wptr<ktv_layer>> layers;
  };
  std::vector<t_pending_clear> pending_clears_;
};
