// The cue cell in the grid's table: fill, click and selection, tooltip, context menu, marks,
// progress and label.

#include "playlist/items/ktv_playlistitem.h"

#include "core/ktv_configuration.h"
#include "core/ktv_conversions.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_values.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

// A hovered label that is too long moves on by one character per step.
constexpr uint32_t kLabelScrollStepMs = 250;

double tooltip_delay_ms() {
  // The delay is read from the configuration on first use and kept, so a later change of the
  // setting has no effect while the program runs.
  static const double delay = [] {
    ktv_singleton_ref<ktv_configuration> config;
    return config->get_double("/windows/misc", "start_tooltip_after", 2000);
  }();
  return delay;
}

ImU32 colour_u32(float r, float g, float b, float a) { return ImGui::GetColorU32(ImVec4(r, g, b, a)); }

}  // namespace

// The order of the calls is the order of the layers: fill, button, selection mark, progress,
// overlay, drop frame and finally the label, which stays readable on top. bbox has to be set
// before the draw helpers, as the selection mark takes its area from it.
void ktv_playlistitem::draw_cell(const std::string& cell_id) {
  update_cell_label();
  const t_cell_fill fill = playlistitem_cell_fill(cell_color, position.column, has_content(), frame_clock_millis());
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = std::round(ImGui::GetFrameHeight());
  bbox = {origin.x, origin.y, origin.x + width, origin.y + height};
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(bbox.x1, bbox.y1), ImVec2(bbox.x2, bbox.y2), IM_COL32(fill.r, fill.g, fill.b, fill.a));

  // The button is transparent so that the fill shows through, with a faint white when hovered or
  // pressed.
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, 0.1f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1, 1, 1, 0.1f));
  if (ImGui::Button(cell_id.c_str(), ImVec2(width, bbox.y2 - bbox.y1))) on_cell_click();
  ImGui::PopStyleColor(3);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PushStyleColor(ImGuiCol_DragDropTarget, ImVec4(0, 0, 0, 0));
  // This has to follow the button directly, because ImGui attaches drag sources and targets to the
  // last item. ImGui's own target frame is made invisible; drop_highlight draws one instead.
  imgui_drag_drop({}, 0, false);
  ImGui::PopStyleColor();
  // ImGui's button reports a click on release, too late for a drag. The cell is therefore clicked
  // as soon as the mouse moves with the button held, and the test for the current item stops a
  // repeat once the cell has become current.
  if (ImGui::IsItemActive() && container && container->get_current_item().raw() != this &&
      ImGui::IsMouseDragging(0, 1.0f)) {
    on_cell_click();
  }
  const uint32_t now = static_cast<uint32_t>(frame_clock_millis());
  if (!hovered) {
    hover_begin = 0;
  } else if (hover_begin == 0) {
    // 0 means "not hovered", so a clock that reads 0 is stored as 1.
    hover_begin = now == 0 ? 1 : now;
  }
  draw_tooltip(hovered);

  if (ImGui::BeginPopupContextItem(nullptr, ImGuiPopupFlags_MouseButtonRight)) {
    // This runs in every frame in which the menu is open, so the cell under the menu is selected
    // and no drag offset shifts the marks.
    if (container) {
      container->select_item(ktv_wptr<ktv_playlistitem>(this));
      container->drag_offset = {0, 0};
    }
    playlistitem_cell_menu(this, position);
    ImGui::EndPopup();
  }
  draw_selection_mark();
  draw_progress();
  draw_overlay();
  if (drop_highlight) {
    // imgui_drag_drop sets the flag earlier in the same frame. Clearing it here makes the frame
    // vanish as soon as the drag leaves the cell.
    list->AddRect(ImVec2(bbox.x1 - 1, bbox.y1 - 1), ImVec2(bbox.x2 + 1, bbox.y2 + 1),
                  colour_u32(0.75f, 0.75f, 0.75f, 1), 0, 0, 1);
    drop_highlight = false;
  }

  if (label.empty()) return;
  const std::string text = label.utf8_string();
  const size_t length = label.length();
  const float text_width = ImGui::CalcTextSize(text.c_str()).x;
  size_t fitting = length;
  if (text_width > 0) {
    // The estimate uses the average character width: 20 characters of 200 pixels in a cell of 100
    // give 10 fitting ones.
    fitting = static_cast<size_t>(width / (text_width / static_cast<float>(length)));
  }
  wxString shown = label;
  if (fitting < length && hovered && hover_begin != 0) {
    const size_t overflow = length - fitting;
    // With 10 characters too many, the text starts at character 4 after 1000 ms and stops at 10,
    // where its end is visible.
    const size_t start = std::min<size_t>(overflow, (now - hover_begin) / kLabelScrollStepMs);
    shown = label.Mid(start, fitting);
  } else if (fitting < length) {
    shown = label.Left(fitting);
  }
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImU32 text_colour = ImGui::GetColorU32(is_action_skipped() ? ImGuiCol_TextDisabled : ImGuiCol_Text);
  const std::string shown_utf8 = shown.utf8_string();
  list->AddText(ImVec2(bbox.x1 + padding.x, bbox.y1 + padding.y), text_colour, shown_utf8.c_str());
}

void ktv_playlistitem::draw_tooltip(bool hovered) {
  if (!hovered || hover_begin == 0) return;
  const wxString description = get_description();
  if (description.empty()) return;
  const double t = static_cast<double>(static_cast<uint32_t>(frame_clock_millis()) - hover_begin);
  if (t < tooltip_delay_ms()) return;
  const double seconds = t / 1000.0;
  // The tooltip grows while the mouse stays: 5 lines up to 2 seconds, then 10 more per second, so
  // 20 lines at 3.5 seconds.
  const int lines = seconds < 2.0 ? 5 : 5 + static_cast<int>((seconds - 2.0) * 10.0);
  ImGui::SetTooltip("%s", first_lines(description.utf8_string(), lines).c_str());
}

void ktv_playlistitem::draw_selection_mark() {
  if (!container) return;
  const t_cue_position offset = container->drag_offset;
  // During a drag the marks show where the selection would land. With an offset of 2 columns and 1
  // row, the cell at column 5, row 3 looks back at column 3, row 2 and is marked if that one is
  // selected. With no offset a cell looks at itself.
  const ktv_wptr<ktv_playlistitem> source =
      container->get_item({position.column - offset.column, position.row - offset.row});
  const ktv_playlistitem* current = container->get_current_item().raw();
  const bool selected = container->is_selected(this);
  const bool source_selected = source && container->is_selected(source.raw());
  const bool marked = (selected && source_selected) || (!selected && (source.raw() == current && current != nullptr)) ||
                      source_selected || current == this;
  if (!marked) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (current != this) {
    list->AddRectFilled(ImVec2(bbox.x1, bbox.y1), ImVec2(bbox.x2, bbox.y2), colour_u32(0.2f, 0.4f, 1.0f, 0.5f));
    return;
  }
  const bool grey =
      nearly_equal_float(cell_color.r, kPlaylistItemGrey.r) && nearly_equal_float(cell_color.g, kPlaylistItemGrey.g) &&
      nearly_equal_float(cell_color.b, kPlaylistItemGrey.b) && nearly_equal_float(cell_color.a, kPlaylistItemGrey.a);
  // On a grey cell the mark fills the full height; on a coloured one it takes the lower half, so
  // the cell's own colour stays visible above it.
  const float top = grey ? bbox.y1 : (bbox.y1 + bbox.y2) / 2;
  list->AddRectFilled(ImVec2(bbox.x1, top), ImVec2(bbox.x2, bbox.y2), colour_u32(1.0f, 161.0f / 255.0f, 0.0f, 1.0f));
}

bool ktv_playlistitem::imgui_drag_drop(const std::function<void()>&, uint32_t, bool) {
  if (!ImGui::GetCurrentContext()) return false;
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
    // ImGui copies the bytes of this pointer, not the item, so the local variable may go out of
    // scope. The conversion to ktv_widget* gives the payload one pointer type for every kind of
    // item.
    ktv_widget* payload = this;
    ImGui::SetDragDropPayload("ktv_widget", &payload, sizeof payload);
    ImGui::EndDragDropSource();
  }
  bool delivered = false;
  if (ImGui::BeginDragDropTarget()) {
    ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
    // While a widget hovers here, the playlist's pause is held and the offset runs from the
    // current item to this cell; without a current item it is zero.
    if (ImGui::GetDragDropPayload() && ImGui::GetDragDropPayload()->IsDataType("ktv_widget")) {
      drop_highlight = true;
      if (playlist) playlist->hold_pause(true);
      if (container) {
        const ktv_playlistitem* current = container->get_current_item().raw();
        const t_cue_position from = current ? current->get_position() : position;
        container->drag_offset = {position.column - from.column, position.row - from.row};
      }
    }
    // ImGui returns the payload only in the frame in which the mouse is released, so the drop
    // happens once.
    if (const ImGuiPayload* p =
            ImGui::AcceptDragDropPayload("ktv_widget", ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
      const ktv_wptr<ktv_widget> dragged = widget_from_drag_payload(p->Data, p->DataSize);
      if (dragged) dragged->drop_widget(ktv_wptr<ktv_widget>(this), 0);
      if (playlist) playlist->hold_pause(false);
      if (container) container->drag_offset = {0, 0};
      delivered = true;
    }
    ImGui::EndDragDropTarget();
    was_drop_target_ = true;
  }
  // A release outside the cell never reaches the accept branch. The remembered flag lets the
  // offset be reset here too, or the marks would stay shifted.
  if (was_drop_target_ && (ImGui::IsMouseReleased(0) || ImGui::IsMouseReleased(1))) {
    if (container) container->drag_offset = {0, 0};
    was_drop_target_ = false;
  }
  return delivered;
}
