#pragma once
// The "Auto Step" cue item: when its row has played it waits delay_ms of the frame clock (scaled by
// a running time warp) and then jumps (see ktv_playlistitem_advance_base). Playing a later row of
// its column first cancels the wait; a pause of the playlist holds it, and the resume waits the
// whole delay again.

#include "playlist/items/ktv_playlistitem_advance_base.h"

struct t_playlistitem_advance_data {
  int32_t delay_ms = 1000;
};

class ktv_playlistitem_advance
    : public ktv_playlistitem_with_fields<ktv_playlistitem_advance, t_playlistitem_advance_data,
                                          ktv_playlistitem_advance_base> {
 public:
  static constexpr const char* kElement = "PlaylistItemAdvance";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_advance element";
  static std::span<const t_playlistitem_field<t_playlistitem_advance_data>> fields();

  ktv_playlistitem_advance(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  void on_pause_changed(bool paused) override;
  int32_t get_remaining_ms() override;
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;
  void update_cell_label() override;
  void draw_progress() override;

 protected:
  // An undo leaves the cell's label as it is.
  void on_state_restored() override {}
};

// The progress bar along the bottom fifth of an item's cell: elapsed of total, full at 1.
void playlistitem_draw_progress_bar(ktv_playlistitem& item, double elapsed_ms, double total_ms);
// The item's label: its cell text, else its title and detail text.
void playlistitem_label_from_title(ktv_playlistitem& item);
