/*
 * Waits a set time after the item's row was played, then lets the jump base move the playlist.
 * action() hands delay_ms to playlistitem_register_delay_condition, which arms the wait and stamps
 * start_time; when the wait ends, on_child_event of the base jumps and sets start_time back to 0.
 * The progress bar and the remaining time both test start_time to tell a running item from an idle
 * one. A pause drops the wait, and pause_hold remembers to start it again.
 */
#include "playlist/items/ktv_playlistitem_advance.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "imgui/ktv_imgui_time_entry.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/ktv_playlistcontainer.h"
#include "io/ktv_timewarp.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The unit of the delay field, shared by every Auto Step editor.
int g_delay_unit = TIME_UNIT_MS;

}  // namespace

void playlistitem_draw_progress_bar(ktv_playlistitem& item, double elapsed_ms, double total_ms) {
  if (item.start_time <= 0) return;
  const float h = static_cast<float>(elapsed_ms / total_ms);
  // Written as a negation so that NaN also draws nothing: with a delay of 0 and nothing elapsed, 0
  // / 0 is NaN. A positive elapsed time over 0 gives infinity, which std::min below cuts to a full
  // bar.
  if (!(h > 0)) return;
  const t_bbox& b = item.get_bbox();
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(b.x1, b.y2 - 0.2f * (b.y2 - b.y1)),
                                            ImVec2(b.x1 + (b.x2 - b.x1) * std::min(h, 1.0f), b.y2),
                                            IM_COL32(255, 255, 0, 255));
}

void playlistitem_label_from_title(ktv_playlistitem& item) {
  item.set_text(item.cell_text.empty() ? item.get_title() + item.get_detail_text() : item.cell_text);
}

std::span<const t_playlistitem_field<t_playlistitem_advance_data>> ktv_playlistitem_advance::fields() {
  using D = t_playlistitem_advance_data;
  // The delay is edited in the item's own tab in the unit chosen there; the jump base adds its own.
  static const t_playlistitem_field<D> table[] = {
      {.attribute = "FadeTargetTime", .member = &D::delay_ms, .read = t_playlistitem_read::leading_int},
  };
  return table;
}

ktv_playlistitem_advance::ktv_playlistitem_advance(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_ADVANCE, t_playlistitem_frame_update::every_frame,
                                   t_playlistitem_first_step::forced) {}

void ktv_playlistitem_advance::action() {
  playlistitem_register_delay_condition(*this, static_cast<uint32_t>(delay_ms));
}

void ktv_playlistitem_advance::on_pause_changed(bool paused) {
  // pause_hold is set only when a wait was pending, so a resume does not start an idle item.
  if (paused && has_conditions()) {
    clear_conditions();
    pause_hold = true;
  } else if (!paused && pause_hold) {
    pause_hold = false;
    action();
  }
}

int32_t ktv_playlistitem_advance::get_remaining_ms() {
  // An idle item reports its whole delay; a running one truncates toward zero, so 1000 - 250.4
  // gives 749.
  if (start_time <= 0) return delay_ms;
  return static_cast<int32_t>(std::trunc(static_cast<double>(delay_ms) - get_elapsed_ms()));
}

wxString ktv_playlistitem_advance::get_description() {
  return wxGetTranslation("This Item will Trigger a Jump Forward or Backward after a Specified Time");
}

wxString ktv_playlistitem_advance::get_title() { return wxGetTranslation("Auto Step"); }

wxString ktv_playlistitem_advance::get_detail_text() { return wxString::Format(" | %ld", static_cast<long>(delay_ms)); }

void ktv_playlistitem_advance::update_cell_label() { playlistitem_label_from_title(*this); }

void ktv_playlistitem_advance::draw_progress() {
  // The wait is registered as delay_ms / speed, so the bar needs the same total: a delay of 1000
  // at speed 2 fills it in 500 ms.
  playlistitem_draw_progress_bar(*this, get_elapsed_ms(), delay_ms / timewarp_get_speed());
}

void ktv_playlistitem_advance::draw_editor() {
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_ADVANCE, [this](t_playlistitem_panel& panel) {
    const float width = panel.quarter_width_padded();
    ImGui::PushItemWidth(width);
    ImGui::TextUnformatted(wxGetTranslation("After").utf8_string().c_str());
    ImGui::SameLine();
    int delay = delay_ms;
    if (imgui_time_input(g_delay_unit, "static_label", delay, 250, 0, 3600000, "%d")) {
      set_field(&t_playlistitem_advance_data::delay_ms, delay);
    }
    draw_jump_controls(width);
    ImGui::PopItemWidth();
  });
}
