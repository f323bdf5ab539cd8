#pragma once
// The "Time Condition" cue item: when its row is played it compares the time of day of the timer
// clock with a set time and jumps on the next frame when the time lies "Before" or "After" it. The
// time of day is the local clock's hours, minutes and seconds, so that on a day when daylight
// saving time begins or ends the test reads the time the clock shows.

#include "playlist/items/ktv_playlistitem_cond_base.h"

struct t_playlistitem_cond_time_data {
  int64_t condition_time_ms = 86399000;  // milliseconds after midnight (23:59:59)
};

class ktv_playlistitem_cond_time
    : public ktv_playlistitem_with_fields<ktv_playlistitem_cond_time, t_playlistitem_cond_time_data,
                                          ktv_playlistitem_cond_base> {
 public:
  static constexpr const char* kElement = "PlaylistItemAdvance";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_cond_time element";
  static std::span<const t_playlistitem_field<t_playlistitem_cond_time_data>> fields();

  ktv_playlistitem_cond_time(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;

 protected:
  // An undo leaves the cell's label as it is.
  void on_state_restored() override {}
};

// The local time of day of a moment (milliseconds since 1970 UTC) as the clock shows it: hours,
// minutes and seconds in milliseconds, 0 .. 86399000 (-1 when the moment cannot be converted).
int64_t local_time_of_day_ms(int64_t moment_ms);
