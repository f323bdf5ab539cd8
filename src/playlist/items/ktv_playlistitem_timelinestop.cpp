/*
 * Finds the running Timelines in the rows above the item in its own column and tells each to
 * finish within the item's stop duration. That duration is the item's single field: the table
 * describes how it is read and edited, the editor draws its control from the table, and action()
 * passes the value on when the row plays.
 */
#include "playlist/items/ktv_playlistitem_timelinestop.h"

#include "playlist/items/ktv_playlistitem_timeline.h"
#include "playlist/ktv_playlistcontainer.h"

#include <imgui.h>
#include <wx/intl.h>

#include <set>

std::span<const t_playlistitem_field<t_playlistitem_timeline_stop_data>> ktv_playlistitem_timeline_stop::fields() {
  using D = t_playlistitem_timeline_stop_data;
  // The table is static because the returned span only points at it.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "TimelineStopDuration",
       .member = &D::stop_duration_ms,
       .read = t_playlistitem_read::leading_int,
       .control = t_playlistitem_control::drag_int,
       .label = "ms",
       .label_id = 65,
       .speed = 1000,
       .min = 0,
       .max = 60000},
  };
  return table;
}

ktv_playlistitem_timeline_stop::ktv_playlistitem_timeline_stop(ktv_playlistcontainer* container,
                                                               t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_TIMELINE_STOP,
                                   t_playlistitem_frame_update::every_frame) {}

wxString ktv_playlistitem_timeline_stop::get_description() {
  return wxGetTranslation("This Item will stop a Running Timeline");
}

wxString ktv_playlistitem_timeline_stop::get_title() { return wxGetTranslation("Timeline Stop"); }

void ktv_playlistitem_timeline_stop::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_timeline_stop::action() {
  if (!container) return;
  // The Timelines are collected first and finished afterwards, so the search is over before any of
  // them changes state. The second cast passes over an entry whose item no longer exists.
  std::set<ktv_wptr<ktv_playlistitem>> running;
  // The item's own row is excluded, so in row 0 there is nothing to stop.
  for (int32_t r = 0; r < position.row; ++r) {
    const ktv_wptr<ktv_playlistitem> item = container->get_item(t_cue_position{position.column, r});
    auto* timeline = dynamic_cast<ktv_playlistitem_timeline*>(item.raw());
    if (timeline && timeline->is_running()) running.insert(item);
  }
  for (const ktv_wptr<ktv_playlistitem>& item : running) {
    if (auto* timeline = dynamic_cast<ktv_playlistitem_timeline*>(item.raw()))
      timeline->finish_within(stop_duration_ms);
  }
}

void ktv_playlistitem_timeline_stop::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_TIMELINE_STOP, [this](t_playlistitem_panel& panel) {
    draw_field_controls(panel, t_playlistitem_control_width::two_fifths_of_free);
  });
}
