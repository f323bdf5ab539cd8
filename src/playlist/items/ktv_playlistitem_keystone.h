#pragma once
// ktv_playlistitem_keystone: the "Load Keystone" cue item. When its row plays it loads a projection
// mapping file (".ktvkeystone2") into the show editor's mapping document, replacing the mapping the
// output shows. The path is kept as chosen (absolute). At cue time nobody is asked anything: a file
// that is not there is reported (PL020) and the mapping stays as it was.
//
// GUI thread.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem.h"

#include <string>

struct t_playlistitem_keystone_data {
  std::string keystone_filename;
};

struct t_playlistitem_keystone_undoable_state {
  ktv_playlistitem_state base;
  t_playlistitem_keystone_data data;
};

class ktv_playlistitem_keystone : public ktv_playlistitem,
                                  public ktv_undoable<t_playlistitem_keystone_undoable_state>,
                                  public t_playlistitem_keystone_data {
 public:
  ktv_playlistitem_keystone(ktv_playlistcontainer* container, t_cue_position position);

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
  void undo() override { ktv_undoable<t_playlistitem_keystone_undoable_state>::undo(); }
  void redo() override { ktv_undoable<t_playlistitem_keystone_undoable_state>::redo(); }
  t_playlistitem_keystone_undoable_state get_state() override;
  void set_state(t_playlistitem_keystone_undoable_state state) override;

 private:
  void draw_tab(class t_playlistitem_panel& panel);
};
