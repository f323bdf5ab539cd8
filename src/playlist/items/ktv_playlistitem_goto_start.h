#pragma once
// The "Go to Start" cue item: when its row is played it asks the playlist to go to its start at its
// next update (the transport's go-to-start), and with issue_play_command to play the first row of
// the first tab then.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem.h"

struct t_playlistitem_goto_start_data {
  bool issue_play_command = false;
};

struct t_playlistitem_goto_start_undoable_state {
  ktv_playlistitem_state common;
  t_playlistitem_goto_start_data data;
};

class ktv_playlistitem_goto_start : public ktv_playlistitem,
                                    public ktv_undoable<t_playlistitem_goto_start_undoable_state>,
                                    public t_playlistitem_goto_start_data {
 public:
  ktv_playlistitem_goto_start(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void store_undo_step() override;
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override { ktv_undoable<t_playlistitem_goto_start_undoable_state>::undo(); }
  void redo() override { ktv_undoable<t_playlistitem_goto_start_undoable_state>::redo(); }

  t_playlistitem_goto_start_undoable_state get_state() override;
  void set_state(t_playlistitem_goto_start_undoable_state state) override;
};
