#pragma once
// The empty cue item: what every cell without an action holds. It does nothing when its row plays;
// it keeps a label, a cell text, a colour, a position, its own undo history and an XML element
// "PlaylistItemNone" with the common attributes only.

#include "playlist/items/ktv_playlistitem_fields.h"

class ktv_playlistitem_none : public ktv_playlistitem_with_fields<ktv_playlistitem_none, t_playlistitem_no_fields> {
 public:
  static constexpr const char* kElement = "PlaylistItemNone";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_none element";
  static std::span<const t_playlistitem_field<t_playlistitem_no_fields>> fields() { return {}; }
  // The common state is all it has; an undo leaves the selection as it is.
  static constexpr t_playlistitem_history kHistory = t_playlistitem_history::common_only;

  ktv_playlistitem_none(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  wxString get_description() override { return {}; }
  wxString get_title() override;
  void update_cell_color() override;
};
