#pragma once
// ktv_playlistitem_io: the "IO Command" cue item. When its row plays it hands its command text to
// the IO system as simulated input events ("keyboard (space)", "dmx 1/100 2", several separated by
// commas), which run through the same mapping lines as real input. The IO system reports each
// faulty event and skips it; the others still run.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <string>

struct t_playlistitem_io_data {
  std::string io_command;
};

class ktv_playlistitem_io : public ktv_playlistitem_with_fields<ktv_playlistitem_io, t_playlistitem_io_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemIo";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_io element";
  static std::span<const t_playlistitem_field<t_playlistitem_io_data>> fields();

  ktv_playlistitem_io(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
};
