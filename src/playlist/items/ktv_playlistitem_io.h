#pragma once
// ktv_playlistitem_io: the "IO Command" cue item. When its row plays it hands its command text to
// the IO system as simulated input events ("keyboard (space)", "dmx 1/100 2", several separated by
// commas), which run through the same mapping lines as real input. The IO system reports each
// faulty event and skips it; the others still run.
//
// GUI thread.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem.h"

#include <string>

struct t_playlistitem_io_data {
  std::string io_command;
};

struct t_playlistitem_io_undoable_state {
  ktv_playlistitem_state base;
  t_playlistitem_io_data data;
};

class ktv_playlistitem_io : public ktv_playlistitem,
                            public ktv_undoable<t_playlistitem_io_undoable_state>,
                            public t_playlistitem_io_data {
 public:
  ktv_playlistitem_io(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  void store_undo_step() override;
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override { ktv_undoable<t_playlistitem_io_undoable_state>::undo(); }
  void redo() override { ktv_undoable<t_playlistitem_io_undoable_state>::redo(); }
  t_playlistitem_io_undoable_state get_state() override;
  void set_state(t_playlistitem_io_undoable_state state) override;
};
