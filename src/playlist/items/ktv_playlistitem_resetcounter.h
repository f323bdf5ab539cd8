#pragma once
// ktv_playlistitem_reset_counter: the "Reset Counter" cue item. When its row plays, the output
// render's running-time counter starts again from the frame clock now (64-bit milliseconds, so the
// counter never wraps). No parameters, no undo history of its own.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

class ktv_playlistitem_reset_counter
    : public ktv_playlistitem_with_fields<ktv_playlistitem_reset_counter, t_playlistitem_no_fields> {
 public:
  static constexpr const char* kElement = "PlaylistItemResetCounter";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_reset_counter element";
  static std::span<const t_playlistitem_field<t_playlistitem_no_fields>> fields() { return {}; }
  static constexpr t_playlistitem_history kHistory = t_playlistitem_history::none;

  ktv_playlistitem_reset_counter(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
};
