#pragma once
// ktv_playlistitem_timeline_stop: the "Timeline Stop" cue item. When its row plays, every running
// Timeline above it in its column runs out within stop_duration_ms and stops looping; with the
// default 0 they reach their end at once and stop on their end values. A stop longer than a
// timeline's duration lets it run out from where it is.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

struct t_playlistitem_timeline_stop_data {
  int32_t stop_duration_ms = 0;
};

class ktv_playlistitem_timeline_stop
    : public ktv_playlistitem_with_fields<ktv_playlistitem_timeline_stop, t_playlistitem_timeline_stop_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemTimelineStop";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_timeline_stop element";
  static std::span<const t_playlistitem_field<t_playlistitem_timeline_stop_data>> fields();

  ktv_playlistitem_timeline_stop(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
  void on_child_event(const t_widget_event&) override {}
};
