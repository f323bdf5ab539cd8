#pragma once
// ktv_playlistitem_frame_step: the "Frame Step" cue item. When its row plays, every clip that a Clip
// Trigger of its column has placed and that still runs gets the item's transition effect and moves
// its play position by a number of frames from the frame it shows now, as a linear ramp over a
// duration. It keeps no running state; leaving the row changes nothing.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <string>
#include <vector>

class ktv_clip;

struct t_playlistitem_step_frame_data {
  // The transition comes from "/windows/misc/playlistgrid" "frame_step_default_fx".
  t_playlistitem_step_frame_data();
  int32_t frames = 1;
  int32_t duration_ms = 1000;
  std::string transition;
};

// The clips on the layers that the running Clip Triggers of the grid's column placed; triggers
// without a clip, and entries that are gone, are left out.
std::vector<ktv_wptr<ktv_clip>> playlistitem_column_clips(const ktv_playlistcontainer* grid, int32_t column);

class ktv_playlistitem_frame_step
    : public ktv_playlistitem_with_fields<ktv_playlistitem_frame_step, t_playlistitem_step_frame_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemFrameStep";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_frame_step";
  static std::span<const t_playlistitem_field<t_playlistitem_step_frame_data>> fields();

  ktv_playlistitem_frame_step(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override {}
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
};
