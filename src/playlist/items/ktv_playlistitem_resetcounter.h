#pragma once
// ktv_playlistitem_reset_counter: the "Reset Counter" cue item. When its row plays, the output
// render's running-time counter starts again from the frame clock now (64-bit milliseconds, so the
// counter never wraps). No parameters, no undo history of its own.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem.h"

class ktv_playlistitem_reset_counter : public ktv_playlistitem {
 public:
  ktv_playlistitem_reset_counter(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
};
