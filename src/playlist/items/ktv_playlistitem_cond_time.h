#pragma once
// The "Time Condition" cue item: when its row is played it compares the time of day of the timer
// clock with a set time and jumps on the next frame when the time lies "Before" or "After" it. The
// time of day is the local clock's hours, minutes and seconds, so that on a day when daylight
// saving time begins or ends the test reads the time the clock shows.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem_cond_base.h"

struct t_playlistitem_cond_time_data {
  int64_t condition_time_ms = 86399000;  // milliseconds after midnight (23:59:59)
};

struct t_playlistitem_cond_time_undoable_state {
  ktv_playlistitem_state common;
  t_playlistitem_cond_time_data data;
  t_playlistitem_advance_base_data jump;
  wxString condition_switch;
};

class ktv_playlistitem_cond_time : public ktv_playlistitem_cond_base,
                                   public ktv_undoable<t_playlistitem_cond_time_undoable_state>,
                                   public t_playlistitem_cond_time_data {
 public:
  ktv_playlistitem_cond_time(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void store_undo_step() override;
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override { ktv_undoable<t_playlistitem_cond_time_undoable_state>::undo(); }
  void redo() override { ktv_undoable<t_playlistitem_cond_time_undoable_state>::redo(); }

  t_playlistitem_cond_time_undoable_state get_state() override;
  void set_state(t_playlistitem_cond_time_undoable_state state) override;
};

// The local time of day of a moment (milliseconds since 1970 UTC) as the clock shows it: hours,
// minutes and seconds in milliseconds, 0 .. 86399000 (-1 when the moment cannot be converted).
int64_t local_time_of_day_ms(int64_t moment_ms);
