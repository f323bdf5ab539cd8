/*
 * Stops the clips of the item's own column at the moment its row is played. The work is done in
 * one call to the grid from action(), so the item waits for nothing and asks for no per-frame
 * update.
 */
#include "playlist/items/ktv_playlistitem_clear.h"

#include "playlist/ktv_playlistcontainer.h"

#include <imgui.h>
#include <wx/intl.h>

ktv_playlistitem_clear::ktv_playlistitem_clear(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_CLEAR, t_playlistitem_frame_update::none,
                                   t_playlistitem_first_step::none) {}

void ktv_playlistitem_clear::action() {
  // An item made without a grid has no column to clear and does nothing.
  if (container) container->clear_column_clips(position.column);
}

wxString ktv_playlistitem_clear::get_description() {
  return wxGetTranslation("This Item will Stop Running Clips Triggered in this Playlist Column");
}

wxString ktv_playlistitem_clear::get_title() { return wxGetTranslation("Clear Clips"); }

void ktv_playlistitem_clear::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_clear::draw_editor() {
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_CLEAR, [](t_playlistitem_panel&) {
    ImGui::TextUnformatted(wxGetTranslation("All running clips in this column will be cleared").utf8_string().c_str());
  });
}
