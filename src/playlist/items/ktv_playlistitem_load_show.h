#pragma once
// ktv_playlistitem_load_show: the "Load Show" cue item. When its row plays it hands a show file to the
// main window, which loads it at the end of the frame and, with auto play, starts the new show's
// playlist the delay later (only when the show did load). The cell shows the delay running as a bar,
// scaled by the time-warp speed. A row played while a file is being read asks for nothing (PL016).
//
// GUI thread.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem.h"

#include <cstdint>
#include <string>

struct t_playlistitem_load_show_data {
  std::string show_file;
  bool auto_play = true;
  int32_t auto_play_delay_ms = 5000;
};

struct t_playlistitem_load_show_undoable_state {
  ktv_playlistitem_state base;
  t_playlistitem_load_show_data data;
};

class ktv_playlistitem_load_show : public ktv_playlistitem,
                                   public ktv_undoable<t_playlistitem_load_show_undoable_state>,
                                   public t_playlistitem_load_show_data {
 public:
  ktv_playlistitem_load_show(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { start_time = 0; }
  void store_undo_step() override;
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
  void draw_progress() override;
  // The editor's file button: the show file chosen in the file dialog goes into every selected Load
  // Show item; a dialog cancelled while a file is set asks "Clear filename?", and only Yes clears
  // it.
  void choose_show_file();

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override { ktv_undoable<t_playlistitem_load_show_undoable_state>::undo(); }
  void redo() override { ktv_undoable<t_playlistitem_load_show_undoable_state>::redo(); }
  t_playlistitem_load_show_undoable_state get_state() override;
  void set_state(t_playlistitem_load_show_undoable_state state) override;

 private:
  void draw_tab(class t_playlistitem_panel& panel);
};
