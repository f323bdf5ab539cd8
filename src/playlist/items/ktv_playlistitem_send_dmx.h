#pragma once
// ktv_playlistitem_send_dmx: the "DMX Command" cue item. When its row plays it sets one channel
// (1..512) of the first DMX output universe to a level (0..255) through the DMX device, which keeps
// the level until something else sets it and reports values outside its ranges.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <cstdint>

struct t_playlistitem_send_dmx_data {
  int32_t channel = 1;
  int32_t value = 0;
};

class ktv_playlistitem_send_dmx
    : public ktv_playlistitem_with_fields<ktv_playlistitem_send_dmx, t_playlistitem_send_dmx_data> {
 public:
  // The DMX level, not the widget value of the cell.
  using t_playlistitem_send_dmx_data::value;

  static constexpr const char* kElement = "PlaylistItemSendDmx";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_send_dmx element";
  static std::span<const t_playlistitem_field<t_playlistitem_send_dmx_data>> fields();

  ktv_playlistitem_send_dmx(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;
  void update_cell_label() override;
};
