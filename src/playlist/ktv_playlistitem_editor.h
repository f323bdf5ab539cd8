#pragma once
// The frame every cue item editor shares: the panel scope of one editor draw, the tab bar
// "playlist_item_tab_bar" with the item's own tabs and the common tab, and the rule for several
// selected cells: a value changed in the editor of one item goes into every selected item that has
// the same kind of data, and once the user has let go of the control every selected item stores one
// undo step of its own.
//
// GUI thread, inside the ImGui frame of the playlist's editor window.

#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlistcontainer.h"

#include <functional>

// Marks that an editor value changed; the next panel scope on a frame where no control is held
// takes the mark as its pending edit.
void playlistitem_panel_mark_edited();
bool playlistitem_panel_edit_pending();

class t_playlistitem_panel {
 public:
  // Begins the child window "playlistitem_panel" over the available space.
  explicit t_playlistitem_panel(ktv_playlistcontainer* container);
  ~t_playlistitem_panel();
  t_playlistitem_panel(const t_playlistitem_panel&) = delete;
  t_playlistitem_panel& operator=(const t_playlistitem_panel&) = delete;

  // Widths for editor fields, from the panel's width.
  float two_fifths_width() const { return (width - 15) / 2.5f; }
  float wide_width() const { return (width - 10) / 1.3f; }
  float quarter_width() const { return (width - 15) * 0.25f; }
  float quarter_width_padded() const { return (width - 40) * 0.25f; }
  float remaining_width() const;

  // True when a finished edit is pending and at most one cell is selected (the editor then stores
  // its own item's undo step); with several selected cells every one of them stores its step here
  // and the answer is false.
  bool finish_multi_edit();
  // The common flag of every selected item set to the value, every one reinitialised, the panel
  // marked edited.
  void apply_state_byte(bool ktv_playlistitem_state::*field, bool value);
  // The same for a field of an item kind's own parameter record: set in every selected item that
  // has that record (the others are skipped), then every selected item reinitialised.
  template <class Record, class Value>
  void apply_field(Value Record::*field, const Value& value) {
    for_each_selected([&](ktv_playlistitem& item) {
      if (Record* record = dynamic_cast<Record*>(&item)) record->*field = value;
    });
    for_each_selected([](ktv_playlistitem& item) { item.reinitialise(); });
    playlistitem_panel_mark_edited();
  }
  void for_each_selected(const std::function<void(ktv_playlistitem&)>& visit) const;

  ktv_playlistcontainer* container;  // not owned
  bool edited = false;
  float width = 0, height = 0;
};

// The editor of a multiple selection, drawn for the grid's current item: only the common tab when
// the selected cells differ in kind (or are of a kind edited one at a time), otherwise the editor of
// the first selected item.
void playlistitem_editor_draw(ktv_playlistitem& item);

// The frame of an item's draw_editor: the panel, the tab bar with the item's own tabs (drawn by
// own_tabs) and the common tab, and the item's undo step once a finished edit is taken.
void playlistitem_editor_frame(ktv_playlistitem& item, const std::function<void(t_playlistitem_panel&)>& own_tabs);
