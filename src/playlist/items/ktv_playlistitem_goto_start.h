#pragma once
// The "Go to Start" cue item: when its row is played it asks the playlist to go to its start at its
// next update (the transport's go-to-start), and with issue_play_command to play the first row of
// the first tab then.

#include "playlist/items/ktv_playlistitem_fields.h"

struct t_playlistitem_goto_start_data {
  bool issue_play_command = false;
};

class ktv_playlistitem_goto_start
    : public ktv_playlistitem_with_fields<ktv_playlistitem_goto_start, t_playlistitem_goto_start_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemGotoStart";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_goto_start element";
  static std::span<const t_playlistitem_field<t_playlistitem_goto_start_data>> fields();

  ktv_playlistitem_goto_start(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;

 protected:
  // An undo leaves the cell's label as it is.
  void on_state_restored() override {}
};
