#include "playlist/items/ktv_playlistitem_clear.h"

#include "core/ktv_log.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/ktv_playlistcontainer.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <exception>

ktv_playlistitem_clear::ktv_playlistitem_clear(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_CLEAR;
  update_cell_color();
}

void ktv_playlistitem_clear::action() {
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

void ktv_playlistitem_clear::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemClear", [this](TiXmlElement& element) {
    save(element);
  });
}

void ktv_playlistitem_clear::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_clear element", [&] {
    load(*element, load_tag);
  });
}
