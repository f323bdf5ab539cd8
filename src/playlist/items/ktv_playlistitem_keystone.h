#pragma once
// ktv_playlistitem_keystone: the "Load Keystone" cue item. When its row plays it loads a projection
// mapping file (".ktvkeystone2") into the show editor's mapping document, replacing the mapping the
// output shows. The path is kept as chosen (absolute). A file that is not there is asked for (the
// mapping document's file dialog) only when the operator plays the cue by hand while the show is
// stopped; fired by the show, or while it runs, the cue reports it (PL020) and the mapping stays.
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <string>

struct t_playlistitem_keystone_data {
  std::string keystone_filename;
};

class ktv_playlistitem_keystone
    : public ktv_playlistitem_with_fields<ktv_playlistitem_keystone, t_playlistitem_keystone_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemKeystone";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_keystone element";
  static std::span<const t_playlistitem_field<t_playlistitem_keystone_data>> fields();

  ktv_playlistitem_keystone(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  wxString get_description() override;
  wxString get_title() override;
  wxString get_detail_text() override;
  void update_cell_label() override;
  // The file button of the editor: the chosen file; a cancelled dialog over a set path asks
  // "Clear filename?", and only Yes empties the path.
  void choose_keystone_file();

 private:
  void draw_tab(class t_playlistitem_panel& panel);
};
