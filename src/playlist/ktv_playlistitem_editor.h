#pragma once
// The frame every cue item editor shares: the panel scope of one editor draw, the tab bar
// "playlist_item_tab_bar" with the item's own tabs and the common tab, and the rule for several
// selected cells: a value changed in the editor of one item goes into every selected item that has
// the same kind of data, and once the user has let go of the control every selected item stores one
// undo step of its own.
//
// GUI thread, inside the ImGui frame of the playlist's editor window.

#include <functional>
#include <string>
#include <vector>

#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlistcontainer.h"

// Marks that an editor value changed; the next panel scope on a frame where no control is held
// takes the mark as its pending edit. With a grid the mark is taken only by a panel on that grid
// (the editor window draws the editors of several grids one after the other).
void playlistitem_panel_mark_edited(const ktv_playlistcontainer* grid = nullptr);
bool playlistitem_panel_edit_pending();

// The items an edit made in the editor of edited goes to: the grid's selection, or edited alone when
// it has no grid or is not part of the selection.
std::vector<ktv_playlistitem*> playlistitem_edit_targets(ktv_playlistitem& edited);

// The edit rule of every item editor: change runs on every target item whose parameter record is a
// Record (the others are skipped), then every target item reinitialises and the panel is marked
// edited; the frame stores the undo steps once the user has let go of the control.
template <class Record, class Change>
void playlistitem_apply_edit(ktv_playlistitem& edited, Change change) {
  const std::vector<ktv_playlistitem*> targets = playlistitem_edit_targets(edited);
  for (ktv_playlistitem* item : targets) {
    if (Record* record = dynamic_cast<Record*>(item)) change(*record);
  }
  for (ktv_playlistitem* item : targets) item->reinitialise();
  playlistitem_panel_mark_edited(edited.get_container());
}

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
    playlistitem_panel_mark_edited(container);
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
// The same with one own tab labelled playlistitem_editor_tab_label(item's title, tab_id), whose
// body draw_tab draws while it is open.
void playlistitem_editor_frame(ktv_playlistitem& item, int tab_id,
                               const std::function<void(t_playlistitem_panel&)>& draw_tab);

// A one-line field of an item's editor over a text of any length: shown cut at a character boundary
// when longer than the field (2047 bytes), the text itself changed only when the field reports an
// edit as flags (ImGuiInputTextFlags) say, e.g. only on Enter. The field's copy is wiped after each
// draw, so a password typed there stays nowhere else. True when the text changed.
bool playlistitem_input_text(const char* label, std::string& text, int flags);

// The hidden ids of the item editors' own tabs, fixed per kind so that the open tab does not change
// with the language. DMX and MIDI share 79, Go to Start and System Command 33: one editor is drawn
// at a time, and these are the ids the program has always used.
enum t_playlistitem_tab_id : int {
  PLAYLISTITEM_TAB_ADVANCE = 31,
  PLAYLISTITEM_TAB_GOTO_START = 33,
  PLAYLISTITEM_TAB_SYS_COMMAND = 33,
  PLAYLISTITEM_TAB_RESET_COUNTER = 36,
  PLAYLISTITEM_TAB_LOAD_SHOW = 39,
  PLAYLISTITEM_TAB_COND_TIME = 41,
  PLAYLISTITEM_TAB_COND_DATE = 42,
  PLAYLISTITEM_TAB_FRAME_STEP = 46,
  PLAYLISTITEM_TAB_SEND_OSC = 48,
  PLAYLISTITEM_TAB_SHUTDOWN = 52,
  PLAYLISTITEM_TAB_CLEAR = 55,
  PLAYLISTITEM_TAB_TIMELINE_STOP = 60,
  PLAYLISTITEM_TAB_FADE = 62,
  PLAYLISTITEM_TAB_IO = 64,
  PLAYLISTITEM_TAB_KEYSTONE = 67,
  PLAYLISTITEM_TAB_PJLINK = 70,
  PLAYLISTITEM_TAB_JAVASCRIPT = 75,
  PLAYLISTITEM_TAB_SEND_DMX = 79,
  PLAYLISTITEM_TAB_SEND_MIDI = 79,
  PLAYLISTITEM_TAB_TIMELINE = 189,
  PLAYLISTITEM_TAB_TRIGGER = 677,
  // The common tabs of every item.
  PLAYLISTITEM_TAB_LABEL_COLOR = 425,
  PLAYLISTITEM_TAB_ACTION = 434,
};

// "<wrench icon> <title>###<id>": the label of an item editor's own tab; the id is fixed per kind.
std::string playlistitem_editor_tab_label(const wxString& title, int id);
