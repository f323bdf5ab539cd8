#pragma once
// ktv_playlistitem_send_dmx: the "DMX Command" cue item. When its row plays it sets one channel
// (1..512) of the first DMX output universe to a level (0..255) through the DMX device, which keeps
// the level until something else sets it and reports values outside its ranges.
//
// GUI thread.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem.h"

#include <cstdint>

struct t_playlistitem_send_dmx_data {
  int32_t channel = 1;
  int32_t value = 0;
};

struct t_playlistitem_send_dmx_undoable_state {
  ktv_playlistitem_state base;
  t_playlistitem_send_dmx_data data;
};

class ktv_playlistitem_send_dmx : public ktv_playlistitem,
                                  public ktv_undoable<t_playlistitem_send_dmx_undoable_state>,
                                  public t_playlistitem_send_dmx_data {
 public:
  // The DMX level, not the widget value of the cell.
  using t_playlistitem_send_dmx_data::value;

  ktv_playlistitem_send_dmx(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  void store_undo_step() override;
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;
  void update_cell_label() override;

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override { ktv_undoable<t_playlistitem_send_dmx_undoable_state>::undo(); }
  void redo() override { ktv_undoable<t_playlistitem_send_dmx_undoable_state>::redo(); }
  t_playlistitem_send_dmx_undoable_state get_state() override;
  void set_state(t_playlistitem_send_dmx_undoable_state state) override;
};
