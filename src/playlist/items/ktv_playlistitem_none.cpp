#include "playlist/items/ktv_playlistitem_none.h"

#include "core/ktv_configuration.h"
#include "core/ktv_conversions.h"

#include <wx/intl.h>

ktv_playlistitem_none::ktv_playlistitem_none(ktv_playlistcontainer* container, t_cue_position position)
    : ktv_playlistitem_with_fields(container, position, PLAYLISTITEM_NONE, t_playlistitem_frame_update::none,
                                   t_playlistitem_first_step::none) {
  // The colour of empty cells is configured apart from the kinds' table; the first step holds it.
  update_cell_color();
  push_state(ktv_wptr<ktv_widget>(this), UNDO_MODE_UNGROUPED);
}

void ktv_playlistitem_none::draw_editor() {
  // The editor area of an empty cell stays empty: no tab bar, no common tab.
}

wxString ktv_playlistitem_none::get_title() {
  return wxGetTranslation("Select Playlist Item Action with Context Menu");
}

void ktv_playlistitem_none::update_cell_color() {
  ktv_singleton_ref<ktv_configuration> config;
  cell_color =
      col4f_from_string(cell_color, config->get_string("/windows/misc/playlistgrid/plitemcolor", "PlaylistItemNone",
                                                       col4f_to_string(kPlaylistItemGrey)));
}
