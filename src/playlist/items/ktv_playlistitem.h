#pragma once
// ktv_playlistitem: the base of every cue item, the object in one cell of a cue grid. It carries what
// every item shares (type id, cell colour, cell text, the two skip flags), its cell, the clock of its
// current run, and the operations through which the grid plays, pauses, resets, draws and edits
// items without knowing their kind.
//
// Ownership: an item belongs to the grid it was made for. Its constructor hands the one owner
// of itself to that grid's item registry (ktv_playlistcontainer::adopt_item), which keeps it alive
// also after its cell got another item, so that an undo state can put it back. Cells, selections,
// the running-trigger register and undo states keep ktv_wptr weak pointers, which empty themselves
// when the item goes. A grid releases only its own items, so loading or clearing one grid never
// frees what another grid still shows. An item made without a grid lives in a program-wide
// registry until the program ends.
//
// Texts are UTF-8, also in the XML attributes. GUI thread.

#include "controls/ktv_button.h"
#include "core/ktv_col4f.h"
#include "core/ktv_instancecounted.h"
#include "playlist/items/ktv_playlistitem_types.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TiXmlElement;
class TiXmlNode;
class t_playlistitem_panel;

// The grey of a cell without a colour of its own.
inline constexpr t_col4f kPlaylistItemGrey{0.45f, 0.45f, 0.45f, 1.0f};

// What the common editor edits and the empty item keeps as its undo state.
struct ktv_playlistitem_state {
  int32_t type = PLAYLISTITEM_NONE;
  t_col4f cell_color = kPlaylistItemGrey;
  wxString cell_text;
  bool action_skip_always = false;
  bool action_skip_in_rehearsal = false;
};

class ktv_playlistitem : public ktv_textbutton,
                         public ktv_instancecounted<ktv_playlistitem>,
                         public ktv_playlistitem_state {
 public:
  ~ktv_playlistitem() override;

  // ---- the item's own operations, in this order ----
  virtual void draw_editor() = 0;
  // Cue enter: the item's row is played.
  virtual void action() {}
  virtual void spare_notice() {}
  // Cue exit: a later row of the column is played (again and again).
  virtual void post_action() {}
  virtual void on_selected() {}
  virtual void prepare_play() {}
  virtual void on_pause_changed(bool /*paused*/) {}
  virtual int32_t get_remaining_ms() { return 0; }
  // Before a jump to a row: clears the conditions and the run clock. names: shared by the items of
  // one column.
  virtual void reset_running_state(int32_t row, std::set<std::string>& names);
  virtual void store_undo_step() {}
  virtual void reinitialise() {}
  virtual void on_finish_requested() {}
  virtual wxString get_description() = 0;
  virtual wxString get_title();
  virtual wxString get_detail_text() { return {}; }
  // The configured colour of the item's kind.
  virtual void update_cell_color();
  virtual void update_cell_label() { set_text(cell_text); }
  virtual void draw_overlay() {}
  virtual void draw_progress() {}
  virtual bool has_content() { return has_conditions(); }
  virtual double get_elapsed_ms();
  virtual void on_reset() {}

  // ---- widget operations ----
  t_widget_type get_type() const override { return WIDGET_TYPE_PLAYLISTITEM; }
  void update() override { ktv_widget::update(); }
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void set_layout_rect(const t_bbox&) override {}
  // Cells are dragged onto cells: the payload is this item; a hovered cell holds the playlist
  // paused and shows where the selection would land.
  bool imgui_drag_drop(const std::function<void()>& preview, uint32_t index, bool deferred) override;
  // Dropped on another cue item: the selection moves (copies with Shift) by the offset between them.
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;
  // Files dropped onto the cell: each taken into a preload place and triggered by a Clip Trigger in
  // this column, the first in this cell, the next in the row below ...; names that would fall below
  // the grid's last row are not taken. One playlist undo step.
  bool drop_files(const std::vector<std::string>& files) override;
  // The grid's clipboard operations on its selection.
  bool copy() override;
  bool cut() override;
  bool paste() override;

  // ---- shared behaviour ----
  // The shared cue exit: on_reset, conditions cleared, run clock 0.
  void post_action_reset();
  // The item left its cell (replaced, cleared, moved away, a row or column removed, a playlist
  // loaded over it): whatever it waits for stops and it leaves the per-frame update, so it plays no
  // row and writes no value any more. Its grid keeps it for undo.
  void leave_cell();
  // An undo put it back into a cell: stopped as it left, and in the per-frame update again when it
  // was there before.
  void enter_cell();
  // Skipped always, or in rehearsal while the playlist rehearses.
  bool is_action_skipped() const;
  t_cue_position get_position() const { return position; }
  void set_position(t_cue_position p) { position = p; }
  const t_bbox& get_bbox() const { return bbox; }
  // The item's row is the one played last.
  bool is_current_cue() const;
  ktv_playlistcontainer* get_container() const { return container; }

  // The base attributes into / from the item's own element.
  void save(TiXmlElement& element);
  void load(const TiXmlElement& element, uint32_t load_key);

  // Draws the cell inside the grid's table cell.
  void draw_cell(const std::string& cell_id);
  void on_cell_click();
  // Moves (or copies) the grid's selection by the offset from this item to the target, when this
  // item is selected and the selection is more than one empty cell; refused when any item would
  // leave the grid.
  void move_selection_to(ktv_playlistcontainer* grid, ktv_playlistitem* target, bool copy);

  // The editor's common tab (label and colour, action switches) inside an open tab bar, and the
  // label and colour editor; both write into every selected item of the grid.
  void draw_common_tab(t_playlistitem_panel& panel);
  void draw_label_color_tab();

  // The title of the item's type from the table (translated), or the selection's answer.
  wxString type_title() const;

  static void on_first_instance();
  static void on_last_instance();

  int64_t start_time = 0;  // frame clock ms of the last start; 0 when idle
  bool pause_hold = false;
  // The item stands in a cell of its grid (false while only an undo state keeps it).
  bool in_grid = true;
  bool drop_highlight = false;

 protected:
  ktv_playlistitem(ktv_playlistcontainer* container, t_cue_position position);

  ktv_playlistcontainer* container;  // not owned
  t_cue_position position;

  // What an item of this kind stops besides its own conditions and run clock when it leaves its cell.
  virtual void on_leave_cell() {}

 private:
  bool updated_before_leaving_ = false;
  void draw_tooltip(bool hovered);
  bool was_drop_target_ = false;
  void draw_selection_mark();
};

// The cell's fill: odd columns 0.95 of every channel, a pending condition pulses r, g and b by
// ((clock ms mod 1000) - 500) x 0.0003; as 8-bit channels (x 255, truncated, clamped to 0..255).
struct t_cell_fill {
  uint8_t r, g, b, a;
};
t_cell_fill playlistitem_cell_fill(const t_col4f& colour, int32_t column, bool pulsing, int64_t clock_ms);

// Runs an item's reading of its element. What fails is logged and the item keeps what it had read:
// an exception's own text, anything else as "LS002: Cannot load <what>. Possibly corrupted file.".
void playlistitem_guarded_load(const char* what, const std::function<void()>& read);
// Reads an integer attribute of an item element when present (otherwise value stays); one that is
// present but no whole 32-bit number throws, so that playlistitem_guarded_load reports the element.
void playlistitem_read_int_attribute(const TiXmlElement& element, const char* name, int32_t& value);
// A switch written as 1 or 0: true only for 1; otherwise as playlistitem_read_int_attribute.
void playlistitem_read_flag_attribute(const TiXmlElement& element, const char* name, bool& value);

// Writes an item's element, of the name given, as the last child of the parent (nothing without
// one); write puts in the item's attributes, its own first and then those of every cell.
void playlistitem_save_element(TiXmlNode* parent, const char* name, const std::function<void(TiXmlElement&)>& write);

// Each item's element into the parent, in set order; with clear the item's cell gets an empty item.
void playlistitem_save_selection_xml(const std::set<ktv_wptr<ktv_playlistitem>>& items, TiXmlNode* parent, bool clear);

// Gives the item new values of its own attributes as a saved element would give them: the item
// writes its element, the attributes are set on it and the item reads it back.
void playlistitem_reload_with_attributes(ktv_playlistitem& item,
                                         const std::vector<std::pair<std::string, std::string>>& attributes,
                                         uint32_t load_tag);

// The 12 swatch colours of the colour editor, loaded by the first live item and saved by the last.
std::vector<t_col4f>& playlistitem_stored_colors();

// Items made without a grid, kept until the program ends.
std::set<std::shared_ptr<ktv_playlistitem>>& g_playlistitem_registry();
