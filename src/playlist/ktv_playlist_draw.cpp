// The playlist on the editor's Playlist tab: the dock space with the grid windows and the item
// editor window, and the transport bar at the head of each grid window.

#include "playlist/ktv_playlist.h"

#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_linksunten.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

// ImGui takes UTF-8 text, hence the conversion. The string comes back by value, so a pointer from
// c_str() holds only until the end of the calling expression.
std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

}  // namespace

void ktv_playlist::draw_in_editor(const t_bbox& rect) {
  if (!ImGui::GetCurrentContext()) return;
  dock_sizer_.draw_dockspace(ImVec2(rect.x1, rect.y1), ImVec2(rect.width(), rect.height()));
  for (const auto& grid : containers_) grid->draw_window();
  // The editor window is begun and ended once per grid. end_window and the colour pop run even
  // when begin_window answers false, which keeps ImGui's stacks balanced.
  for (const auto& grid : containers_) {
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.15f, 0.15f, 0.15f, 1));
    if (panel_member_.begin_window()) {
      if (ktv_playlistitem* item = grid->get_current_item().raw()) {
        // With several cells selected the shared editor gets the current item; otherwise the item
        // draws its own.
        if (grid->get_selection().size() > 1) {
          playlistitem_editor_draw(*item);
        } else {
          item->draw_editor();
        }
      }
    }
    panel_member_.end_window();
    ImGui::PopStyleColor();
  }
}

// Draws into the current ImGui window and acts on a click at once, in the middle of the frame. The
// styles pushed here are popped at the very end, so an early return would unbalance ImGui's
// stacks. Without an active grid the bar is still drawn.
void ktv_playlist::draw_transport() {
  ktv_playlistcontainer* grid = active_grid();
  if (grid) go_to_cue_button.set_text(wxString::FromUTF8(grid->get_next_cue_number_text()));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 4));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 1));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.25f, 0.25f, 0.25f, 1));
  const float window_width = ImGui::GetWindowWidth();
  const ImGuiStyle& style = ImGui::GetStyle();

  // Row 1: rehearsal mode and zoom.
  const int colours = 3;
  // Both branches push four colours, so the single pop below fits either one, even when the click
  // in between toggles the mode.
  if (rehearsal_mode_) {
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) {
      ImGui::PushStyleColor(c, ImVec4(0.6f, 0, 0, 1));
    }
    ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_Text]);
  } else {
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) {
      ImGui::PushStyleColor(c, style.Colors[c]);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
  if (ImGui::Button(tr("Rehearsal Mode").c_str(), ImVec2(0.8f * window_width, 0))) rehearsal_mode_ = !rehearsal_mode_;
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(colours + 1);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  float percent = zoom_ * 100.0f;
  if (ImGui::SliderFloat("##slider_ui_playlist_zoom", &percent, 20, 100, "%.0f%%")) {
    // The slider spans 20 to 100, but ImGui also lets a value be typed in, and that can fall
    // outside. Typing 15 gives a zoom of 0.15, typing 5 is raised to 0.10.
    zoom_ = std::clamp(percent, 10.0f, 100.0f) / 100.0f;
  }
  if (ImGui::IsItemHovered() && g_status_panel) g_status_panel->set_status_text(tr("Zoom"));
  // Comes after the slider has stored its value, so the double click wins over the position that
  // was pressed.
  if (ImGui::IsItemActive() && ImGui::IsMouseDoubleClicked(0)) zoom_ = 1.0f;

  // Time texts.
  const t_playlist_timewarp& warp = playlist_timewarp();
  // Each part of the time warp may be an empty function, and calling one would throw, so each is
  // tested first.
  if (warp.is_running && warp.is_running()) {
    if (warp.date_text) cue_time_previous.set_text(wxString::FromUTF8(warp.date_text()));
    if (warp.time_text) cue_time_next.set_text(wxString::FromUTF8(warp.time_text()));
  } else if (grid) {
    const int32_t running = grid->get_running_ms();
    if (running > 0) {
      // Whole seconds only: 3725900 ms gives s = 3725, shown as 01:02:05. At 0 ms the previous
      // text stays.
      const int32_t s = running / 1000;
      cue_time_previous.set_text(wxString::Format("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60));
    }
  }

  // Row 2: titles and the go-to-cue number.
  const float fh = ImGui::GetFrameHeight();
  const float title_width = (window_width - 2 * fh - 2 * style.ItemSpacing.x) / 2;
  cue_title_previous.imgui_draw("cue_title_previous", ImVec2(title_width, 2 * fh));
  ImGui::SameLine();
  if (ImGui::BeginChild("fast_jump_middle", ImVec2(3.5f * fh, 2 * fh), false, ImGuiWindowFlags_NoScrollbar)) {
    // One copy serves both the check and the display, so a time code arriving in between cannot
    // slip past the check.
    const std::string latest = timecode_latest();
    if (timecode_text_is_valid(latest)) {
      ImGui::SetWindowFontScale(0.8f);
      timecode_display.set_text(latest);
      timecode_display.imgui_draw("timecode_display", ImVec2(3.5f * fh, fh));
      go_to_cue_button.imgui_draw("go_to_cue", ImVec2(3.5f * fh, fh));
      // The scale sticks to the child window, so it is put back for later drawing.
      ImGui::SetWindowFontScale(1.0f);
    } else {
      go_to_cue_button.imgui_draw("go_to_cue", ImVec2(3.5f * fh, 2 * fh));
    }
  }
  // ImGui needs EndChild even when BeginChild returned false.
  ImGui::EndChild();
  ImGui::SameLine();
  cue_title_next.imgui_draw("cue_title_next", ImVec2(title_width, 2 * fh));

  // Row 3: times and the six transport buttons.
  const float time_width = (window_width - 6 * (style.ItemSpacing.x + fh) - style.ItemSpacing.x) / 2;
  // Two texts and six squares have seven gaps: width 407, square 20 and spacing 1 leave 140 for
  // each text.
  cue_time_previous.imgui_draw("cue_time_previous", ImVec2(time_width, fh));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 1));
  const ImVec2 square(fh, fh);
  ImGui::SameLine();
  if (step_first_button.imgui_draw("playlist_gofirst", square)) go_to_start();
  ImGui::SameLine();
  if (step_prev_button.imgui_draw("playlist_goprev", square)) go_to_prev();
  ImGui::SameLine();
  if (play_button.imgui_draw("playlist_play", square)) {
    // A named object, so that it lives until play() has returned; an unnamed one would end before
    // the call.
    const ktv_cue_by_hand_scope by_hand;
    play();
  }
  ImGui::SameLine();
  if (skip_to_next_button.imgui_draw("playlist_skipttonext", square)) skip_to_next();
  ImGui::SameLine();
  if (pause_button.imgui_draw("playlist_pause", square)) toggle_pause();
  ImGui::SameLine();
  if (step_next_button.imgui_draw("playlist_gonext", square) && grid) {
    // The target row is worked out before the move: from cue 4, row 5 is reset and prepared, then
    // entered.
    reset_items_for_cue(grid->get_current_cue() + 1);
    prepare_all();
    go_to_next();
  }
  // The black text is for the buttons only and ends before the right time text.
  ImGui::PopStyleColor();
  ImGui::SameLine();
  cue_time_next.imgui_draw("cue_time_next", ImVec2(time_width, fh));

  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

t_bbox ktv_playlist::get_cell_screen_rect(t_cue_position position) {
  ktv_playlistcontainer* grid = active_grid();
  return grid ? grid->get_cell_screen_rect(position) : t_bbox{0, 0, 0, 0};
}

// Only index 0 names a button; other values give an empty rectangle.
t_bbox ktv_playlist::get_play_button_screen_rect(int which) {
  return which == 0 ? play_button.bbox : t_bbox{0, 0, 0, 0};
}
