// The cue grid's window: the transport bar, then the table of cue comments and cells (only the
// visible rows and columns are drawn), Ctrl + wheel zoom, and over the table the played row's two
// lines and the outline of a multiple selection.

#include "imgui/ktv_imgui_window_registry.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistcuecomment.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Draws the grid's window once per frame and turns input over it into zoom and cue changes.
// draw_window sets up the window and calls draw_table, which draws the transport, then the visible
// cells, and last a transparent child window on top for the played row's lines and the selection
// outline. While drawing, it records which rows and columns were shown, and the grid's file drop
// later searches only those. The played row's position is noted during the table pass, because its
// lines can be drawn only after the cells.
constexpr ImU32 kPlayedRowLineColour = 0xB4FFFFFF;     // white, alpha 180
constexpr ImU32 kSelectionOutlineColour = 0x9BFFFFFF;  // white, alpha 155
constexpr float kZoomStep = 1.1f, kZoomMin = 0.1f, kZoomMax = 1.0f;

}  // namespace

void ktv_playlistcontainer::draw_window() {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.25f, 0.25f, 0.25f, 1.0f));
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  // The padding is zero for the grid's window itself; the saved value is pushed again inside, so
  // that windows opened while the table is drawn get the normal padding.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    draw_table();
    ImGui::PopStyleVar();
  }
  // Called whether or not begin_window returned true, and the outer style pushes are popped on
  // both paths too.
  end_window();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

void ktv_playlistcontainer::draw_table() {
  if (playlist_) playlist_->draw_transport();
  const float zoom = playlist_ ? playlist_->get_zoom() : 1.0f;
  ImGui::SetWindowFontScale(zoom);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 0.99f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * zoom, 2 * zoom));
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  // Taken after the transport bar, so the overlay below covers the table and not the bar.
  const ImVec2 table_origin = ImGui::GetCursorPos();
  // Asked before BeginTable, because a scrolling table makes its own child window current; the
  // flag counts that child as part of this window.
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  const int32_t columns = static_cast<int32_t>(columns_.size());
  const int32_t rows = get_row_count();
  // current_cue_ is the row to play next, so the played row is the one before it. At cue 0 this is
  // -1, which matches no row.
  const int32_t played_row = current_cue_ - 1;
  bool played_visible = false;
  float played_top = 0, played_bottom = 0;
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Hideable |
                                ImGuiTableFlags_NoBordersInBodyUntilResize | ImGuiTableFlags_ScrollX |
                                ImGuiTableFlags_ScrollY;
  if (ImGui::BeginTable("playlistcontainer_table3", columns + 1, flags)) {
    imgui_window_registry_add_current(ktv_wptr<ktv_widget>(this));
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl && io.MouseWheel != 0 && hovered && playlist_) {
      // One wheel step up from 0.5 gives 0.55, while a step up from 1.0 is held at 1.0. The font
      // scale of this frame is already set, so the new zoom shows at the next draw.
      float next = io.MouseWheel > 0 ? zoom * kZoomStep : zoom / kZoomStep;
      playlist_->set_zoom(std::clamp(next, kZoomMin, kZoomMax));
    }
    const float line = ImGui::GetTextLineHeightWithSpacing();
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 5.5f * line);
    for (int32_t c = 0; c < columns; ++c) ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 11.0f * line);
    ImGuiListClipper clipper;
    clipper.Begin(rows);
    // Starts as an empty range. The clipper may hand out rows in several steps, and the minimum
    // and maximum below widen the range to cover them all.
    drawn_rows_begin_ = rows;
    drawn_rows_end_ = 0;
    drawn_columns_.assign(static_cast<size_t>(columns), false);
    while (clipper.Step()) {
      drawn_rows_begin_ = std::min(drawn_rows_begin_, clipper.DisplayStart);
      drawn_rows_end_ = std::max(drawn_rows_end_, clipper.DisplayEnd);
      for (int32_t r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (r == played_row) {
          played_visible = true;
          // With the cursor at y 100 and a frame height of 18.6, the lines lie at 99 and 118.
          played_top = ImGui::GetCursorScreenPos().y - 1;
          played_bottom = played_top + std::round(ImGui::GetFrameHeight());
        }
        if (static_cast<size_t>(r) < comments_.size() &&
            playlist_draw_cue_comment_cell(*comments_[static_cast<size_t>(r)], r)) {
          // A click on a cue comment makes that row the next to play.
          set_current_cue(r, false);
          reset_items_for_cue(current_cue_);
        }
        for (int32_t c = 0; c < columns; ++c) {
          // False for a hidden or scrolled-out column; its cell is skipped and its drawn_columns_
          // entry stays false. Table column 0 holds the comments, so grid column c is table column
          // c + 1.
          if (!ImGui::TableSetColumnIndex(c + 1)) continue;
          drawn_columns_[static_cast<size_t>(c)] = true;
          // A cell's menu may have removed a row or a column during this frame.
          if (static_cast<size_t>(c) >= columns_.size() ||
              static_cast<size_t>(r) >= columns_[static_cast<size_t>(c)].size()) {
            continue;
          }
          ktv_playlistitem* item = columns_[static_cast<size_t>(c)][static_cast<size_t>(r)].raw();
          // Column and row in the label give each cell its own ImGui id; the part after ## is not
          // shown.
          if (item) item->draw_cell("##cell_" + std::to_string(c) + "_" + std::to_string(r));
        }
      }
    }
    ImGui::EndTable();
  }
  ImGui::SetCursorPos(table_origin);
  // Without mouse and navigation input the overlay lets clicks and the wheel through to the table
  // beneath it.
  const ImGuiWindowFlags overlay = ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNavInputs;
  if (ImGui::BeginChild("dummy_window_for_drawing_playlist_selection", ImVec2(0, 0), false, overlay)) {
    if (played_visible) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const float x1 = ImGui::GetWindowPos().x, x2 = x1 + ImGui::GetWindowWidth();
      list->AddLine(ImVec2(x1, played_top), ImVec2(x2, played_top), kPlayedRowLineColour, 1.0f);
      list->AddLine(ImVec2(x1, played_bottom), ImVec2(x2, played_bottom), kPlayedRowLineColour, 1.0f);
    }
    draw_selection_outline();
  }
  // ImGui requires EndChild even when BeginChild returned false.
  ImGui::EndChild();
  // Matches the four style variables pushed at the top; the count must change with them.
  ImGui::PopStyleVar(4);
  ImGui::SetWindowFontScale(1.0f);
}

// Draws into the current window, so it has to be called inside the overlay to appear above the
// cells. The outline is one rectangle around all selected items, so unselected cells between them
// lie inside it too.
void ktv_playlistcontainer::draw_selection_outline() {
  if (selection_.size() < 2) return;
  bool any = false;
  t_bbox box;
  for (const auto& entry : selection_) {
    const ktv_playlistitem* item = entry.raw();
    if (!item) continue;
    if (any) {
      box.extend(item->get_bbox());
    } else {
      // The first live item sets the box, so the coordinates of a default t_bbox never enter the
      // outline.
      box = item->get_bbox();
      any = true;
    }
  }
  // Every selected item may have gone since it was selected; then there is no box to draw.
  if (!any) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddLine(ImVec2(box.x1, box.y1), ImVec2(box.x2, box.y1), kSelectionOutlineColour, 1.0f);
  list->AddLine(ImVec2(box.x2, box.y1), ImVec2(box.x2, box.y2), kSelectionOutlineColour, 1.0f);
  list->AddLine(ImVec2(box.x2, box.y2), ImVec2(box.x1, box.y2), kSelectionOutlineColour, 1.0f);
  list->AddLine(ImVec2(box.x1, box.y2), ImVec2(box.x1, box.y1), kSelectionOutlineColour, 1.0f);
}
