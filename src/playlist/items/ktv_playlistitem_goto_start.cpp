#include "playlist/items/ktv_playlistitem_goto_start.h"

#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "playlist/ktv_playlistitem_editor.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <exception>

ktv_playlistitem_goto_start::ktv_playlistitem_goto_start(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_GOTO_START;
  update_cell_color();
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_FORCED);
}

void ktv_playlistitem_goto_start::action() {
  ktv_playlist* playlist = container ? container->get_playlist() : nullptr;
  if (!playlist) return;
  playlist->request_go_to_start();
  // After the go-to-start the first tab is the active one: the play is its first row.
  if (issue_play_command) playlist->schedule_play();
}

void ktv_playlistitem_goto_start::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

wxString ktv_playlistitem_goto_start::get_description() {
  return wxGetTranslation("This Item will Send the Playlist Sequence to the Start Position and Issue a Preload Command");
}

wxString ktv_playlistitem_goto_start::get_title() { return wxGetTranslation("Go to Start"); }

void ktv_playlistitem_goto_start::update_cell_label() { set_text(cell_text.empty() ? get_title() : cell_text); }

void ktv_playlistitem_goto_start::draw_editor() {
  playlistitem_editor_frame(*this, 33, [this](t_playlistitem_panel&) {
    bool play = issue_play_command;
    const std::string label = wxGetTranslation("Issue Play Command").utf8_string() + "##36";
    if (ImGui::Checkbox(label.c_str(), &play)) {
      playlistitem_apply_edit<ktv_playlistitem_goto_start>(
          *this, [play](ktv_playlistitem_goto_start& item) { item.issue_play_command = play; });
    }
  });
}

void ktv_playlistitem_goto_start::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemGotoStart", [this](TiXmlElement& element) {
    xml_attr_write_int(element, "IssuePlayCommand", issue_play_command ? 1 : 0);
    save(element);
  });
}

void ktv_playlistitem_goto_start::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_goto_start element", [&] {
    int play = 0;
    if (xml_attr_read_int(*element, "IssuePlayCommand", play)) issue_play_command = play == 1;
    load(*element, load_tag);
  });
}

t_playlistitem_goto_start_undoable_state ktv_playlistitem_goto_start::get_state() {
  return {static_cast<const ktv_playlistitem_state&>(*this),
          static_cast<const t_playlistitem_goto_start_data&>(*this)};
}

void ktv_playlistitem_goto_start::set_state(t_playlistitem_goto_start_undoable_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state.common);
  static_cast<t_playlistitem_goto_start_data&>(*this) = state.data;
  if (container) container->select_item(ktv_wptr<ktv_playlistitem>(this));
}
