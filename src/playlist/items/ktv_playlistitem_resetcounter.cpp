#include "playlist/items/ktv_playlistitem_resetcounter.h"

#include "output/ktv_render.h"

#include <imgui.h>
#include <wx/intl.h>

ktv_playlistitem_reset_counter::ktv_playlistitem_reset_counter(ktv_playlistcontainer* container,
                                                               t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_RESET_COUNTER,
                                   t_playlistitem_frame_update::every_frame, t_playlistitem_first_step::none) {}

void ktv_playlistitem_reset_counter::action() {
  if (g_render) g_render->reset_running_time();
}

wxString ktv_playlistitem_reset_counter::get_description() {
  return wxGetTranslation("This Item will Reset the Runtime Counter in the Render Preview");
}

wxString ktv_playlistitem_reset_counter::get_title() { return wxGetTranslation("Reset Counter"); }

void ktv_playlistitem_reset_counter::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_reset_counter::draw_editor() {
  if (!ImGui::GetCurrentContext()) return;
  playlistitem_editor_frame(*this, PLAYLISTITEM_TAB_RESET_COUNTER, [](t_playlistitem_panel&) {
    ImGui::TextUnformatted(wxGetTranslation("The timer in the render area will reset").utf8_string().c_str());
  });
}
