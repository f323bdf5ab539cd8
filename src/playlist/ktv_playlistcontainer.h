#pragma once
// ktv_playlistcontainer: one tab's cue grid. Columns across and cue rows down, every cell holding a
// cue item (an empty cell the empty item) and every row a cue comment cell at its head. The grid
// knows which row plays next (the current cue), executes a row, keeps the selection and the current
// item for editing, registers per column the Clip Trigger items that have a clip on a layer, starts
// rows whose cue comment is a time code when incoming time code passes them, and prepares the items
// and the texture pool before a show runs.
//
// Ownership: the grid owns its items (its item registry: every item made for it, also the ones that
// left their cell, kept for undo) and its cue comment cells. Cells, the current item, the selection
// and the running-trigger register hold weak pointers. release_contents frees this grid's items only.
//
// GUI thread; the grid takes no lock.

#include "controls/ktv_button.h"
#include "imgui/ktv_imgui_sizer.h"
#include "core/ktv_col4f.h"
#include "media/ktv_texturepool.h"
#include "playlist/items/ktv_playlistitem_types.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ktv_playlist;
class ktv_playlistitem;
class ktv_playlistcuecomment;
class ktv_layer;
class ktv_patch;
class TiXmlElement;
class TiXmlNode;

// A grid tells its parent CUE_CHANGED (t_widget_event_kind) when its current cue or its content
// changed.

// Open while the operator's own click plays cues: Play on the playlist's transport bar, "Run cue
// enter action" in a cue's editor. Cues that the show fires (IO, OSC, time code, a timer, Auto
// Step, a delayed start, a clip's end) play without it. GUI thread, nestable.
class ktv_cue_by_hand_scope {
 public:
  ktv_cue_by_hand_scope();
  ~ktv_cue_by_hand_scope();
  ktv_cue_by_hand_scope(const ktv_cue_by_hand_scope&) = delete;
  ktv_cue_by_hand_scope& operator=(const ktv_cue_by_hand_scope&) = delete;
  static bool active();
};

// The undo state of one grid: which item stands in which cell, the row comments with their colours,
// the selected cells and the current item's cell ({-33, -33} without one). The items themselves
// stay alive in the grid's registry, so a restored state puts the very same items back.
struct ktv_playlistcontainer_state {
  std::vector<std::vector<ktv_wptr<ktv_playlistitem>>> columns;
  std::vector<wxString> comments;
  std::vector<t_col4f> comment_colors;
  std::vector<t_cue_position> selected;
  t_cue_position current{-33, -33};
};

// What the preload bank does for a patch dropped onto a cell: takes a free preload clip (a new one
// when none is free), lets it read the patch's Clip and Layer elements and places it on the track
// and layer numbers given. Answers the preload clip's number (its index + 1), 0 when none took it.
// Set by the preload bank; without one a patch cannot be dropped onto the grid.
using t_patch_clip_loader =
    std::function<int32_t(TiXmlElement& clip, const TiXmlElement& layer, int32_t track_number, int32_t layer_number)>;
void playlist_set_patch_clip_loader(t_patch_clip_loader loader);

// What the preload bank does for a file dropped onto a cell: takes the file into its first free
// preload place and answers that place's number (its index + 1), 0 when it took none. Set by the
// preload bank; without one dropped files are not taken.
using t_dropped_file_loader = std::function<int32_t(const std::string& name)>;
void playlist_set_dropped_file_loader(t_dropped_file_loader loader);
int32_t playlist_load_dropped_file(const std::string& name);

// A rectangle of cells, both corners included.
struct t_cue_range {
  int32_t first_column = 0, first_row = 0, last_column = 0, last_row = 0;
  friend bool operator==(const t_cue_range&, const t_cue_range&) = default;
};

// A texture the show will need at once, for the media cache's pre-creation.
struct t_texture_request {
  int32_t width = 0, height = 0;
  uint32_t format = 0;
  t_pool_kind pool = t_pool_kind::dxt1;
};

class ktv_playlistcontainer : public ktv_button, public t_ktv_imgui_sizer_member_base {
 public:
  using t_column = std::vector<ktv_wptr<ktv_playlistitem>>;

  // Reads the size from "/windows/misc/playlistgrid" "cols" and "cues" and fills the grid.
  explicit ktv_playlistcontainer(ktv_playlist* playlist = nullptr);
  ~ktv_playlistcontainer() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_PLAYLISTCONTAINER; }
  // Current cue, column count, row count.
  void write_reply(osc::OutboundPacketStream& reply) override;
  // A release empties the selection.
  void on_mouse(const t_pointer_event& event) override;
  // The names go to the cell under the ImGui mouse position; false when the pointer is over none.
  bool drop_files(const std::vector<std::string>& files) override;
  // The main window's clipboard commands: the grid becomes the clipboard widget and copies (cuts)
  // its selection; a paste lands the last copied block with its top-left cell on the current item.
  bool copy() override;
  bool cut() override;
  bool paste() override;

  // ---- the addresses of the widget framework ----
  // The cue item in cell {column, row} (0-based); empty outside the grid.
  virtual ktv_wptr<ktv_widget> get_item(int column, int row);
  // The cue comment cell of row r counted from 1; empty when there is none.
  virtual ktv_wptr<ktv_widget> get_row_widget(int row);

  // ---- items and size ----
  // Frees this grid's items and comment cells, then reset_state.
  void release_contents();
  // Grows the grid to at least columns x rows; existing cells, comments and the running state stay.
  void resize(int32_t columns, int32_t rows);
  // Every cell a new empty item, comments "1", "2" ...; the size stays.
  void clear();
  ktv_wptr<ktv_playlistcuecomment> create_cue_comment(int32_t row);
  void delete_cue_comments();
  t_cue_position get_grid_size() const;
  int32_t get_row_count() const;
  // A new item of the type in the cell (the old one leaves its cell and stays in the registry);
  // empty outside the grid or for a type that names no kind.
  ktv_wptr<ktv_playlistitem> create_item(t_cue_position position, int32_t type);
  ktv_wptr<ktv_playlistitem> get_item(t_cue_position position) const;
  // create_item, the cell selected, one playlist undo step; empty outside the grid.
  ktv_wptr<ktv_playlistitem> replace_item(t_cue_position position, int32_t type);
  // Every child element with a "Type" becomes a new item at its "PreviousPosCol"/"PreviousPosCue"
  // moved by the offset (nothing outside the grid) and reads the element.
  void paste_items_xml(const TiXmlElement& element, t_cue_position offset);
  // True when every item moved by the offset stays inside the grid; otherwise tells the operator.
  bool can_place_at_offset(const std::set<ktv_wptr<ktv_playlistitem>>& items, t_cue_position offset);
  // Every item's position to its cell, the parent told, one playlist undo step.
  void renumber_cells();
  // Takes the item's owner into this grid's registry (called by the item's constructor).
  void adopt_item(std::unique_ptr<ktv_playlistitem> item);
  size_t owned_item_count() const { return owned_items_.size(); }

  // ---- current cue and execution ----
  void play_func(bool defer);
  bool set_current_cue(int32_t row, bool scroll);
  int32_t get_current_cue() const { return current_cue_; }
  void step_next();
  void step_prev();
  bool go_to_start();
  void reset_state();
  void reset_all_items();
  void reset_items_for_cue(int32_t row);
  void set_paused(bool paused);
  // Items prepare; the textures that the triggers' media need at once are pre-created.
  void prepare_play_func();
  bool can_step_next() const;
  bool can_step_prev() const { return current_cue_ > 0; }
  int32_t get_running_ms();
  // Whether a cue of this grid that plays now may ask the operator (a modal dialog): only when the
  // operator's own click plays it (ktv_cue_by_hand_scope) while the show is stopped, no cue of the
  // grid running and the playlist not paused. A cue the show fires, and any cue while the show
  // runs, asks nobody: it logs what it could not do.
  bool cue_may_ask_operator();

  // ---- texts of rows ----
  wxString get_cue_comment_text(int32_t row) const;
  wxString get_row_title(int32_t row) const;
  wxString get_current_row_title() const { return get_row_title(current_cue_); }
  wxString get_previous_row_title() const { return get_row_title(current_cue_ - 1); }
  std::string get_next_cue_number_text() const;
  std::vector<wxString> get_cue_names() const;
  int32_t find_cue_row(const wxString& text) const;
  bool go_to_cue(const wxString& text, bool scroll);
  ktv_wptr<ktv_playlistcuecomment> get_cue_comment_cell(int32_t row) const;
  void reindex_cues();

  // ---- selection ----
  void select_item(const ktv_wptr<ktv_playlistitem>& item);
  void select_cell(t_cue_position position) { select_item(get_item(position)); }
  ktv_wptr<ktv_playlistitem> get_current_item() const { return current_item_; }
  bool is_selected(const ktv_playlistitem* item) const;
  void clear_selection() { selection_.clear(); }
  void toggle_selected(const ktv_wptr<ktv_playlistitem>& item);
  void select_range(const ktv_wptr<ktv_playlistitem>& item);
  const std::set<ktv_wptr<ktv_playlistitem>>& get_selection() const { return selection_; }
  int32_t get_selection_type() const;
  // With at most one selected cell the whole grid, otherwise the selection's bounding rectangle.
  t_cue_range get_selection_bounds() const;
  // The selected cells become empty items (the Delete key); one playlist undo step.
  bool clear_selected_cells();
  // Every selected cell gets a new item of the type; the last one ends as the current item and the
  // only selected one. One playlist undo step; the new items.
  std::set<ktv_wptr<ktv_playlistitem>> convert_selected_cells(int32_t type);
  // The selected items' elements into the clipboard element, the copy origin their top-left cell.
  bool copy_cells();
  bool cut_cells();
  // The clipboard element moved by the current item's position minus the copy origin; one playlist
  // undo step. False without a current item.
  bool paste_cells();
  t_cue_position get_copy_origin() const { return copy_origin_; }
  // The cell menu's structure entries at the position: insert or remove a cell, a cue row or a
  // column. The last row and the last column are never removed.
  void change_structure(t_cue_position position, bool insert, bool cue, bool column);
  t_cue_position drag_offset{0, 0};

  // ---- running triggers ----
  void set_running_trigger(const ktv_wptr<ktv_playlistitem>& item, const ktv_wptr<ktv_layer>& layer);
  std::set<ktv_wptr<ktv_playlistitem>> get_running_triggers(int32_t column) const;
  bool clear_column_clips(int32_t column);

  // ---- time code, IO, OSC, screen ----
  bool check_timecode_cues(const std::string& current, const std::string& locate);
  void write_osc_state(const std::string& prefix, std::map<std::string, float>& values);
  t_bbox get_cell_screen_rect(t_cue_position position) const;

  // ---- file and undo state ----
  // Appends the grid element "LumerantaPlaylistContainerVersion2": its columns, then (when the grid
  // has rows) one row comment element per row.
  void save_xml(TiXmlNode* parent) override;
  using ktv_button::load_xml;
  // Reads a grid element: column < 0 clears the grid and loads it whole, otherwise the cells go in
  // with their top-left at {column, row}; the grid only grows. A cell whose "Type" names no item
  // kind, or a grid that would grow past the bounds below, is refused before any cell changes
  // (check_xml): the answer is false then, with the reason.
  bool load_xml(const TiXmlElement& element, int32_t column, int32_t row, uint32_t load_tag,
                std::string* reason = nullptr);
  // cells, when given, gets the number of cells the grid has after the load.
  bool check_xml(const TiXmlElement& element, int32_t column, int32_t row, std::string* reason = nullptr,
                 int64_t* cells = nullptr) const;
  static constexpr int64_t kMaxGridColumns = 1000, kMaxGridRows = 20000, kMaxGridCells = 400000;
  // The patch becomes Clip Triggers across the item's row, from its cell rightwards, one per clip,
  // one undo step each; the grid grows to the right as needed. False, with nothing changed, for an
  // element that is not a patch.
  bool insert_patch_items(const ktv_patch& patch, const ktv_wptr<ktv_playlistitem>& item);
  // A patch dropped onto a cue item: its grid inserts the patch's items there (the patch's drop hook).
  static void drop_patch_on_item(const ktv_patch& patch, ktv_widget& item);
  ktv_playlistcontainer_state get_state();
  void set_state(const ktv_playlistcontainer_state& state);

  // The grid's window: the transport bar and the table of cells, with the played row's lines and
  // the outline of a multiple selection drawn over it.
  void draw_window();
  void draw_table();
  void draw_selection_outline();
  ktv_playlist* get_playlist() const { return playlist_; }

  // The texture requests of the last prepare_play_func (what went to the media cache).
  const std::vector<t_texture_request>& last_texture_requests() const { return texture_requests_; }

 private:
  void notify_parent();
  // Every change of what stands in the cells goes through these: an item that no longer stands in
  // any cell leaves it (ktv_playlistitem::leave_cell), one that comes back enters it again.
  void put_into_cell(t_cue_position position, const ktv_wptr<ktv_playlistitem>& item);
  void put_columns(std::vector<t_column> columns);
  void fill_columns(int32_t columns, int32_t rows);
  // The items of the running cue, taken out of the grid with their row: a trigger's clip leaves the
  // stage and the trigger the running register, as a Clip Stop would take them.
  void stop_removed_items(const std::vector<ktv_wptr<ktv_playlistitem>>& items);
  bool is_rehearsal() const;

  std::vector<t_column> columns_;
  ktv_playlist* playlist_;
  std::vector<std::unique_ptr<ktv_playlistcuecomment>> comments_;
  int32_t current_cue_ = -33;
  ktv_wptr<ktv_playlistitem> current_item_;
  std::set<ktv_wptr<ktv_playlistitem>> selection_;
  std::map<int32_t, std::set<ktv_wptr<ktv_playlistitem>>> running_triggers_;
  std::set<std::string> fired_timecodes_;
  // In the order made; an array, as a grid at its bound owns 400,000 items.
  std::vector<std::unique_ptr<ktv_playlistitem>> owned_items_;
  std::vector<t_texture_request> texture_requests_;
  std::unique_ptr<TiXmlElement> clipboard_;
  t_cue_position copy_origin_{0, 0};
  // The cells the last table drew, so that a drop never lands on a cell scrolled out of view whose
  // rectangle is the one of an earlier frame.
  int32_t drawn_rows_begin_ = 0, drawn_rows_end_ = 0;
  std::vector<bool> drawn_columns_;
};

// Time code texts "hh:mm:ss:ff" as the MIDI input writes them.
bool timecode_text_is_valid(const std::string& text);
// Both valid: the sign of the text comparison; a valid and b not: 1; a not valid: -1.
int timecode_text_compare(const std::string& a, const std::string& b);
