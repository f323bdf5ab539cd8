#pragma once
// The "Clip Stop" cue item (its cell reads "Clear Clips"): when its row is played every layer that
// a running Clip Trigger of its own column placed a clip on leaves its track at once, and those
// triggers leave the column's register of running triggers. It keeps no state and no undo history
// of its own.

#include "playlist/items/ktv_playlistitem_fields.h"

class ktv_playlistitem_clear : public ktv_playlistitem_with_fields<ktv_playlistitem_clear, t_playlistitem_no_fields> {
 public:
  static constexpr const char* kElement = "PlaylistItemClear";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_clear element";
  static std::span<const t_playlistitem_field<t_playlistitem_no_fields>> fields() { return {}; }
  static constexpr t_playlistitem_history kHistory = t_playlistitem_history::none;

  ktv_playlistitem_clear(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;

  void on_child_event(const t_widget_event&) override {}
};
