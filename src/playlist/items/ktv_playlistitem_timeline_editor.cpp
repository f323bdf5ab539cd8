// The Timeline item's editor tab: run position and duration with the scrubber, the receivers with
// their auto-keyframe switches and key buttons, the receiver drop, and the "Graph Editor" window with
// the curve of the selected receiver, the step and play buttons, loop and the two behaviours.
//
// Edits go to every selected Timeline item; once the operator lets go of the control each of them
// records one undo step, together in one undo group.

#include "playlist/items/ktv_playlistitem_timeline.h"

#include "core/ktv_conversions.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_helpers.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <imgui.h>
#include <wx/intl.h>

#include <algorithm>
#include <string>

namespace {

constexpr const char* kIconStepBack = "\xef\x81\x88";     // U+F048
constexpr const char* kIconPlay = "\xef\x81\x8b";         // U+F04B
constexpr const char* kIconPause = "\xef\x81\x8c";        // U+F04C
constexpr const char* kIconStepForward = "\xef\x81\x91";  // U+F051
// This size covers the text and its terminator, so an address of more than 2047 bytes is shown cut
// in the receiver boxes.
constexpr size_t kTextBytes = 2048;

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// Counts digits without the sign, to fit the width of a number box to its largest value. The value
// is widened before std::abs because the negative of the smallest int32_t does not fit in 32 bits.
// Example: 60000 is divided down to 6 in four steps, giving 5.
int decimal_digits(int32_t v) {
  int d = 1;
  for (int64_t x = std::abs(static_cast<int64_t>(v)); x >= 10; x /= 10) ++d;
  return d;
}

// The address of a widget dropped onto a receiver text box (payload "ktv_widget"); empty for none.
std::string dropped_widget_address() {
  std::string address;
  // The widget being dragged in the widget tree becomes a GUI drag source of its own (one per frame:
  // every receiver box offers the same one).
  ktv_widget* active = get_active_widget_raw();
  const bool from_tree = active && widget_has_address(active);
  static int source_frame = -1;
  const bool source_here = from_tree && source_frame != ImGui::GetFrameCount();
  if (source_here && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
    source_frame = ImGui::GetFrameCount();
    // ImGui copies the payload bytes, here the widget pointer itself, so passing the address of a
    // local variable is enough.
    ImGui::SetDragDropPayload("ktv_widget", &active, sizeof(active));
    ImGui::Button(tr("Drag this to receiver text box").c_str());
    ImGui::EndDragDropSource();
  }
  // The drop target belongs to the last item submitted, so callers run this function directly
  // after their text box. Any widget drawn between the two would receive the drop instead.
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("ktv_widget")) {
      if (const ktv_wptr<ktv_widget> dropped = widget_from_drag_payload(payload->Data, payload->DataSize)) {
        ktv_widgetresolver_ref resolver;
        address = resolver->get_address(dropped);
      }
      // Only a drag that began at the registry's active widget clears that widget; other
      // "ktv_widget" payloads leave it alone.
      if (from_tree && g_widgetregistry) g_widgetregistry->set_active_widget({});
    }
    ImGui::EndDragDropTarget();
  }
  return address;
}

}  // namespace

void ktv_playlistitem_timeline::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_TIMELINE, [this](t_playlistitem_panel&) { draw_timeline_tab(); });
}

// Shows the moment the slider was moved to. An idle Timeline is first made the playing row:
// running Timelines in every column are stopped, the playlist is resumed, the row is played and
// the scrubbed time is put back. In both cases the playlist ends up paused, so the show stands at
// the chosen time.
void ktv_playlistitem_timeline::scrub() {
  ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  const int32_t scrubbed_ms = elapsed_ms;  // playing the row resets it
  if (!running && container) {
    for (int32_t c = 0; c < container->get_grid_size().column; ++c) {
      for (int32_t r = 0; r < container->get_row_count(); ++r) {
        auto* other = dynamic_cast<ktv_playlistitem_timeline*>(container->get_item(t_cue_position{c, r}).raw());
        if (other && other->is_running()) other->stop_running();
      }
    }
    if (playlist && playlist->is_paused()) playlist->pause_resume();
    // The cue has to be set before the reset, which reads it back through get_current_cue().
    container->set_current_cue(position.row, false);
    container->reset_items_for_cue(container->get_current_cue());
    container->play_func(true);
    elapsed_ms = scrubbed_ms;
  }
  if (playlist && !playlist->is_paused()) playlist->pause_resume();
  // The curve takes its position as a share of the duration: 15000 ms of 60000 gives 0.25.
  selected_curve()->set_play_position(static_cast<float>(elapsed_ms) / static_cast<float>(timeline_duration));
}

// Draws the run position, the duration and the receiver table. Receiver edits are made on a local
// copy of the list and written back once after the table, while the duration goes through
// set_field at once.
void ktv_playlistitem_timeline::draw_timeline_tab() {
  const float scale = main_window_scale_factor();
  ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  const bool paused = playlist && playlist->is_paused();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextUnformatted(tr("Position(ms):").c_str());
  // The width follows the digits of the largest value: a duration of 60000 has 5 digits, so the
  // box is 10 + 8 * 5 = 50 pixels before scaling.
  ImGui::SetNextItemWidth((10 + 8 * decimal_digits(timeline_duration)) * scale);
  imgui_drag_int("##sliderMillis", elapsed_ms, 1000, 0, timeline_duration, "%d");
  ImGui::SameLine();
  ImGui::TextUnformatted(format_time_ms(elapsed_ms, 2).c_str());
  ImGui::Spacing();
  ImGui::TextUnformatted(tr("Duration(ms):").c_str());
  int duration = timeline_duration;
  ImGui::SetNextItemWidth((10 + 8 * decimal_digits(timeline_duration)) * scale);
  if (imgui_drag_int("##Duration", duration, 1000, kTimelineMinDurationMs, timeline_max_duration_ms(), "%d")) {
    const int32_t bounded = timeline_bounded_duration(duration);
    // The field is written before the loop because the curves take their new x range from the
    // member. The run position then returns to 0, so it cannot lie beyond a shortened duration.
    set_field(&t_playlistitem_timeline_data::timeline_duration, bounded);
    for (t_timeline_receiver& r : timeline_receivers) r.curve->set_x_range(0, timeline_duration);
    elapsed_ms = 0;
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(format_time_ms(timeline_duration, 2).c_str());
  if (ImGui::Button(paused ? kIconPlay : kIconPause) && playlist) playlist->pause_resume();
  ImGui::SameLine();
  const float fraction = static_cast<float>(elapsed_ms) / static_cast<float>(timeline_duration);
  // The visible bar and the control are two widgets in one place. The progress bar is drawn first,
  // then the cursor goes back to its start, 4 scaled pixels higher, for a slider with a
  // transparent frame of which the grab remains visible.
  const ImVec2 bar_at = ImGui::GetCursorScreenPos();
  ImGui::ProgressBar(fraction, ImVec2(-1, 5 * scale), "##");
  ImGui::SetCursorScreenPos(ImVec2(bar_at.x, bar_at.y - 4 * scale));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 10 * scale);
  ImGui::SetNextItemWidth(-1);
  // SliderInt has already written elapsed_ms when it returns true, so scrub() finds the new time
  // in the member.
  if (ImGui::SliderInt("##set_time", &elapsed_ms, 0, timeline_duration, "##")) scrub();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::Checkbox((tr("Show Graph Editor") + "##313").c_str(), &show_graph_editor);

  ImGui::Columns(2, "mycolumns", false);
  ImGui::SetColumnWidth(0, (ImGui::GetContentRegionAvail().x - 10) / 1.3f);
  ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(60, 90, 140, 255));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, IM_COL32(70, 110, 170, 255));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, IM_COL32(80, 130, 200, 255));
  bool list_changed = false;
  // The rows edit this copy, so the item's own list keeps its size and order while the table is
  // drawn.
  std::vector<t_timeline_receiver> receivers = timeline_receivers;
  for (size_t i = 0; i < receivers.size(); ++i) {
    const std::string n = std::to_string(i);
    t_timeline_receiver& r = receivers[i];
    char text[kTextBytes] = {};
    // The buffer is refilled from the stored address each frame, and the box reports a change only
    // on Enter, so half-typed text never reaches the receiver.
    std::snprintf(text, sizeof(text), "%s", r.address.utf8_string().c_str());
    ImGui::SetNextItemWidth(-1);
    const std::string field = (show_graph_editor ? "Edit Curve##" : "##NoEdit") + n;
    if (ImGui::InputText(field.c_str(), text, sizeof(text), ImGuiInputTextFlags_EnterReturnsTrue)) {
      r.address = wxString::FromUTF8(text);
      list_changed = true;
    }
    const std::string dropped = dropped_widget_address();
    if (!dropped.empty()) {
      // A drop replaces the whole receiver with a newly made one, whereas typing an address above
      // changes just the address and keeps the curve and the auto-keyframe switch.
      r = make_receiver(wxString::FromUTF8(dropped));
      list_changed = true;
    }
    // Moving the cursor back up puts the selectable on the row of the text box just drawn, so the
    // highlight marks that row instead of taking a line of its own.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 22 * scale);
    if (ImGui::Selectable(("##" + n).c_str(), static_cast<int32_t>(i) == selected_receiver,
                          ImGuiSelectableFlags_AllowItemOverlap)) {
      selected_receiver = static_cast<int32_t>(i);
    }
    // The selected curve's axes follow the duration and the value range of its widget on every
    // frame. An address that resolves to nothing leaves the ranges as they are.
    if (static_cast<int32_t>(i) == selected_receiver && r.curve) {
      ktv_widgetresolver_ref resolver;
      if (const ktv_wptr<ktv_widget> w = resolver->resolve(r.address.utf8_string())) {
        const auto [low, high] = w->get_value_range();
        r.curve->set_x_range(0, timeline_duration);
        r.curve->set_y_range(low, high);
      }
    }
    ImGui::NextColumn();
    ImGui::Checkbox(("##rr" + n).c_str(), &r.auto_keyframe);
    if (ImGui::IsItemEdited()) list_changed = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Auto keyframe on/off").c_str());
    ImGui::SameLine();
    // The request is set in both lists. The live one takes it even if no list edit follows, and
    // the copy carries it so that an edit applied in this frame does not wipe it out. The index
    // fits both, since the loop ends as soon as a row is erased.
    if (ImGui::Button(("Key##" + n).c_str())) timeline_receivers[i].key_requested = r.key_requested = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Insert pivot at this keyframe").c_str());
    ImGui::SameLine();
    // The click is only remembered here, so that the tooltip and the column change are done before
    // the row goes and the table stays aligned.
    const bool remove = ImGui::Button(("X##" + n).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Remove this receiver").c_str());
    ImGui::NextColumn();
    if (remove) {
      // The size is read before the erase. With 3 receivers and the last one selected, the
      // selection moves from 2 to 1; with a single receiver it stays at 0.
      if (static_cast<int32_t>(receivers.size()) == selected_receiver + 1)
        selected_receiver = std::max(0, selected_receiver - 1);
      receivers.erase(receivers.begin() + static_cast<std::ptrdiff_t>(i));
      list_changed = true;
      // After the erase the indices no longer match the item's own list, so the remaining rows
      // wait for the next frame.
      break;
    }
  }
  ImGui::PopStyleColor(3);
  char fresh[kTextBytes] = {};
  ImGui::SetNextItemWidth(-1);
  if (ImGui::InputTextWithHint("##default_timeline_receiver", tr("Type in or drop receiver here").c_str(), fresh,
                               sizeof(fresh), ImGuiInputTextFlags_EnterReturnsTrue)) {
    ktv_widgetresolver_ref resolver;
    // A new receiver is added only if its address resolves; other input is dropped, and the box
    // starts empty again on the next frame.
    if (resolver->resolve(fresh)) {
      receivers.push_back(make_receiver(wxString::FromUTF8(fresh)));
      list_changed = true;
    }
  }
  const std::string dropped = dropped_widget_address();
  if (!dropped.empty()) {
    receivers.push_back(make_receiver(wxString::FromUTF8(dropped)));
    list_changed = true;
  }
  ImGui::NextColumn();
  imgui_help_marker(tr("Edit or drag widget to the text box").c_str());
  ImGui::NextColumn();
  ImGui::Columns(1);
  if (list_changed) {
    // Each selected Timeline receives this item's complete receiver list, not just the row that
    // changed.
    playlistitem_apply_edit<ktv_playlistitem_timeline>(
        *this, [&receivers](ktv_playlistitem_timeline& t) { t.timeline_receivers = receivers; });
  }
  if (show_graph_editor) draw_graph_editor();
}

void ktv_playlistitem_timeline::draw_graph_editor() {
  const float scale = main_window_scale_factor();
  // The constraints also bound the first size: 300 by 300 comes out 400 wide and 300 high, before
  // scaling.
  ImGui::SetNextWindowSizeConstraints(ImVec2(400 * scale, 200 * scale), ImVec2(800 * scale, 400 * scale));
  ImGui::SetNextWindowSize(ImVec2(300 * scale, 300 * scale), ImGuiCond_FirstUseEver);
  // ImGui needs End() even when Begin() returns false for a collapsed window. The window's close
  // button clears show_graph_editor, which also unticks the box in the tab.
  if (!ImGui::Begin("Graph Editor", &show_graph_editor)) {
    ImGui::End();
    return;
  }
  ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  ktv_splinecontrol* curve = selected_curve();
  // About 100 scaled pixels stay free for the controls below. The minimum of 1 matters because
  // ImGui gives a child height of zero or less a different meaning.
  const float height = std::max(1.0f, ImGui::GetContentRegionAvail().y - 100 * scale);
  if (ImGui::BeginChild("spline_window", ImVec2(-1, height))) {
    curve->imgui_editor("playlistitem_timeline", 0, 0, true, get_passive_plots());
  }
  ImGui::EndChild();
  const float quarter = (ImGui::GetContentRegionAvail().x - 40) * 0.25f;
  const float here = static_cast<float>(elapsed_ms) / static_cast<float>(timeline_duration);
  if (ImGui::Button(kIconStepBack)) {
    // The step goes to the pivot before the present share of the duration. hold_pause(true) is
    // used since the toggle pause_resume() would set a paused playlist going.
    curve->set_play_position(curve->get_previous_pivot_x(here));
    if (playlist) playlist->hold_pause(true);
  }
  ImGui::SameLine();
  if (ImGui::Button(playlist && playlist->is_paused() ? kIconPlay : kIconPause) && playlist) playlist->pause_resume();
  ImGui::SameLine();
  if (ImGui::Button(kIconStepForward)) {
    curve->set_play_position(curve->get_next_pivot_x(here));
    if (playlist) playlist->hold_pause(true);
  }
  ImGui::SameLine();
  bool loop = timeline_loop;
  if (ImGui::Checkbox((tr("Timeline loop") + "##581").c_str(), &loop)) {
    set_field(&t_playlistitem_timeline_data::timeline_loop, loop);
  }
  ImGui::SetNextItemWidth(quarter);
  int stop = stop_behaviour;
  if (ImGui::Combo((tr("Stop behaviour") + "##588").c_str(), &stop,
                   imgui_combo_items(g_timeline_stop_behaviours).c_str())) {
    set_field(&t_playlistitem_timeline_data::stop_behaviour, static_cast<int32_t>(stop));
  }
  ImGui::SetNextItemWidth(quarter);
  int loop_mode = loop_behaviour;
  if (ImGui::Combo((tr("Loop behaviour") + "##596").c_str(), &loop_mode,
                   imgui_combo_items(g_timeline_loop_behaviours).c_str())) {
    // The clamp keeps the cast within the values 0 to 2. The curve on display is told directly,
    // while the field holds the choice for the item.
    curve->set_loop_behaviour(static_cast<t_spline_loop_behaviour>(std::clamp(loop_mode, 0, 2)));
    set_field(&t_playlistitem_timeline_data::loop_behaviour, static_cast<int32_t>(loop_mode));
  }
  ImGui::End();
}
