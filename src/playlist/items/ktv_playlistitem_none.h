#pragma once
// The empty cue item: what every cell without an action holds. It does nothing when its row plays;
// it keeps a label, a cell text, a colour, a position, its own undo history and an XML element
// "PlaylistItemNone" with the common attributes only.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem.h"

class ktv_playlistitem_none : public ktv_playlistitem, public ktv_undoable<ktv_playlistitem_state> {
 public:
  ktv_playlistitem_none(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void store_undo_step() override;
  wxString get_description() override { return {}; }
  wxString get_title() override;
  void update_cell_color() override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override { ktv_undoable<ktv_playlistitem_state>::undo(); }
  void redo() override { ktv_undoable<ktv_playlistitem_state>::redo(); }

  ktv_playlistitem_state get_state() override { return *this; }
  void set_state(ktv_playlistitem_state state) override;
};
