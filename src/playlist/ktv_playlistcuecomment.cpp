// The cue comment cell's drawing and its context menu.

#include "playlist/ktv_playlistcuecomment.h"

#include "core/ktv_undoable.h"
#include "imgui/ktv_imgui_picture_widgets.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widgets/ktv_linksunten.h"

#include <imgui.h>
#include <wx/intl.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The context menu: "Re-Index Cues", then the text and colour with the cue items' stored colours.
void cue_comment_menu(ktv_playlistcuecomment& cell) {
  ktv_playlistcontainer* grid = cell.container;
  ktv_playlist* playlist = grid ? grid->get_playlist() : nullptr;
  if (ImGui::Button(wxGetTranslation("Re-Index Cues").utf8_string().c_str()) && grid) {
    {
      ktv_undo_suspend_scope suspended;
      grid->reindex_cues();
    }
    if (playlist) playlist->store_undo_step(false);
  }
  ImGui::Separator();
  wxString text = cell.get_text();
  ImVec4 colour(cell.cell_color.r, cell.cell_color.g, cell.cell_color.b, cell.cell_color.a);
  std::vector<t_col4f>& stored = playlistitem_stored_colors();
  std::vector<ImVec4> palette;
  for (const t_col4f& c : stored) palette.emplace_back(c.r, c.g, c.b, c.a);
  if (imgui_label_color_list(text, colour, palette)) {
    if (text != cell.get_text()) cell.set_text(text.empty() ? wxString(" ") : text);
    cell.cell_color = {colour.x, colour.y, colour.z, colour.w};
    if (playlist) playlist->store_undo_step(false);
  }
  stored.clear();
  for (const ImVec4& c : palette) stored.push_back({c.x, c.y, c.z, c.w});
}

}  // namespace

bool playlist_draw_cue_comment_cell(ktv_playlistcuecomment& cell, int32_t row) {
  const std::string id = "cue_comment" + std::to_string(row);
  // The row played last (the current cue is the next one to play) is marked green.
  const bool played = cell.container && row == cell.container->get_current_cue() - 1;
  const t_col4f fill = played ? t_col4f{0.1f, 0.6f, 0.1f, 1.0f} : cell.cell_color;
  const std::string label = cell.get_text().utf8_string() + "##" + id;
  const ImVec2 size(ImGui::GetContentRegionAvail().x, std::round(ImGui::GetFrameHeight()));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                                            ImGui::GetColorU32(ImVec4(fill.r, fill.g, fill.b, fill.a)), 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, 0.1f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1, 1, 1, 0.1f));
  const bool pressed = ImGui::Button(label.c_str(), size);
  ImGui::PopStyleColor(3);
  if (ImGui::IsItemHovered() && g_status_panel) g_status_panel->set_status_text(cell.get_text().utf8_string());
  if (ImGui::BeginPopupContextItem(nullptr, ImGuiPopupFlags_MouseButtonRight)) {
    cue_comment_menu(cell);
    ImGui::EndPopup();
  }
  return pressed;
}
