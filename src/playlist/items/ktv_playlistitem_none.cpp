#include "playlist/items/ktv_playlistitem_none.h"

#include "core/ktv_configuration.h"
#include "core/ktv_conversions.h"
#include "core/ktv_log.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <exception>

ktv_playlistitem_none::ktv_playlistitem_none(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem(container, position) {
  type = PLAYLISTITEM_NONE;
  update_cell_color();
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
}

void ktv_playlistitem_none::draw_editor() {
  // The editor area of an empty cell stays empty: no tab bar, no common tab.
}

void ktv_playlistitem_none::store_undo_step() { push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_NORMAL); }

wxString ktv_playlistitem_none::get_title() { return wxGetTranslation("Select Playlist Item Action with Context Menu"); }

void ktv_playlistitem_none::update_cell_color() {
  ktv_singleton_ref<ktv_configuration> config;
  cell_color = col4f_from_string(
      cell_color, config->get_string("/windows/misc/playlistgrid/plitemcolor", "PlaylistItemNone",
                                     col4f_to_string(kPlaylistItemGrey)));
}

void ktv_playlistitem_none::save_xml(TiXmlNode* parent) {
  playlistitem_save_element(parent, "PlaylistItemNone", [this](TiXmlElement& element) {
    save(element);
  });
}

void ktv_playlistitem_none::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  playlistitem_guarded_load("ktv_playlistitem_none element", [&] {
    load(*element, load_tag);
  });
}

void ktv_playlistitem_none::set_state(ktv_playlistitem_state state) {
  static_cast<ktv_playlistitem_state&>(*this) = std::move(state);
  update_cell_label();
}
