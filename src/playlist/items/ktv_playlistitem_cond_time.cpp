/*
 * Tests the local time of day against a set one when the row is played and jumps through the
 * condition base. Both values are milliseconds after midnight, and the clock's value is cut to
 * whole seconds. The editor splits the set time into three number fields and joins them again
 * after a change.
 */
#include "playlist/items/ktv_playlistitem_cond_time.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/ktv_playlistcontainer.h"
#include "io/ktv_timewarp.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <exception>

int64_t local_time_of_day_ms(int64_t moment_ms) {
  std::tm local{};
  if (!local_time_of(moment_ms, local)) return -1;
  // 14:05:09 gives (50400 + 300 + 9) * 1000 = 50709000. A leap second reads as 60 and is held at
  // 59, so the result stays within 86399000.
  return (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59)) * 1000;
}

std::span<const t_playlistitem_field<t_playlistitem_cond_time_data>> ktv_playlistitem_cond_time::fields() {
  using D = t_playlistitem_cond_time_data;
  // Edited in the item's own tab as hours, minutes and seconds; the condition base adds its own.
  static const t_playlistitem_field<D> table[] = {{.attribute = "CondTimeToken", .member = &D::condition_time_ms}};
  return table;
}

ktv_playlistitem_cond_time::ktv_playlistitem_cond_time(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_COND_TIME,
                                   t_playlistitem_frame_update::every_frame, t_playlistitem_first_step::forced) {}

void ktv_playlistitem_cond_time::action() {
  const int64_t t = local_time_of_day_ms(timewarp_get_now());
  // The failure value -1 has to be sorted out first, as it lies below every time of day and would
  // make "Before" hold. With 12:00:00 set, neither word holds during that whole second: "After"
  // starts at 12:00:01.
  if (t >= 0 && switch_holds(t, condition_time_ms)) register_condition();
}

wxString ktv_playlistitem_cond_time::get_description() {
  return wxGetTranslation(
      "This Item will Evaluate a Time-based Condition and Eventually Trigger a Jump in the Playlist Sequence");
}

wxString ktv_playlistitem_cond_time::get_title() { return wxGetTranslation("Time Condition"); }

wxString ktv_playlistitem_cond_time::get_detail_text() {
  const int64_t s = condition_time_ms / 1000;
  return wxString::Format(" | %02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                          static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

void ktv_playlistitem_cond_time::draw_editor() {
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_COND_TIME, [this](t_playlistitem_panel& panel) {
    const float w = panel.quarter_width_padded();
    const float s = ImGui::GetFontSize() / 13.0f;
    draw_switch_control(w);
    // 86399000 ms is 1439 whole minutes, which gives 23 hours and 59 minutes, and the remaining
    // seconds give 59.
    int fields[3] = {static_cast<int>(condition_time_ms / 60000 / 60), static_cast<int>(condition_time_ms / 60000 % 60),
                     static_cast<int>(condition_time_ms / 1000 % 60)};
    const char* ids[3] = {":##1", ":##2", "##a"};
    const int limits[3] = {23, 59, 59};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
      // The fields sit 32 scaled pixels apart with the middle one at 1.55 widths; s scales the
      // layout with the font, 1 at size 13.
      ImGui::SameLine(1.55f * w + (i - 1) * 32 * s);
      ImGui::SetNextItemWidth(20 * s);
      // The |= evaluates the call each time, so all three fields are drawn even after one has
      // changed.
      changed |= ImGui::DragInt(ids[i], &fields[i], 1, 0, limits[i], fields[i] < 10 ? "0%d" : "%d");
    }
    if (changed) {
      const int64_t ms = (static_cast<int64_t>(fields[0]) * 3600 + fields[1] * 60 + fields[2]) * 1000;
      set_field(&t_playlistitem_cond_time_data::condition_time_ms, ms);
    }
    draw_jump_controls(w);
  });
}
