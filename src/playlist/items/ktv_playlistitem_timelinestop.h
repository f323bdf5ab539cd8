#pragma once
// ktv_playlistitem_timeline_stop: the "Timeline Stop" cue item. When its row plays, every running
// Timeline above it in its column runs out within stop_duration_ms and stops looping; with the
// default 0 they reach their end at once and stop on their end values. A stop longer than a
// timeline's duration lets it run out from where it is.
//
// GUI thread.

#include "core/ktv_undoable.h"
#include "playlist/items/ktv_playlistitem.h"

struct t_playlistitem_timeline_stop_data {
  int32_t stop_duration_ms = 0;
};

struct t_playlistitem_timeline_stop_undoable_state {
  ktv_playlistitem_state base;
  t_playlistitem_timeline_stop_data data;
};

class ktv_playlistitem_timeline_stop : public ktv_playlistitem,
                                       public ktv_undoable<t_playlistitem_timeline_stop_undoable_state>,
                                       public t_playlistitem_timeline_stop_data {
 public:
  ktv_playlistitem_timeline_stop(ktv_playlistcontainer* container, t_cue_position position);

  void draw_editor() override;
  void action() override;
  void post_action() override { post_action_reset(); }
  void store_undo_step() override;
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
  void on_child_event(const t_widget_event&) override {}

  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void undo() override { ktv_undoable<t_playlistitem_timeline_stop_undoable_state>::undo(); }
  void redo() override { ktv_undoable<t_playlistitem_timeline_stop_undoable_state>::redo(); }
  t_playlistitem_timeline_stop_undoable_state get_state() override;
  void set_state(t_playlistitem_timeline_stop_undoable_state state) override;
};
