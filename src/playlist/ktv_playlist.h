#pragma once
// ktv_playlist: the show's one cue playlist, owned by the show editor and drawn on its Playlist tab.
// It owns the tabs (one cue grid each, ktv_playlistcontainer) and the transport: go to start, go to
// the previous row, play, skip to next, pause, go to the next row, go to a cue, go to a cue and play.
// It keeps the paused state and "Rehearsal Mode", carries out the deferred go-to-start and play
// requests of the cue items once per frame, hands incoming time code to the grids, answers IO and
// OSC ("/ktv/playlist/..."), and records undo steps of all its grids together.
//
// All transport operations act on the active grid. Everything runs on the GUI thread except
// set_timecode_text and set_locate_timecode_text (the MIDI input thread), which only touch the time
// code texts under timecode_lock and the atomic go-to-start request.

#include "controls/ktv_button_family.h"
#include "core/ktv_filesaveable.h"
#include "core/ktv_undoable.h"
#include "imgui/ktv_imgui_sizer.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widgets/ktv_eventreceiver.h"
#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetresolver.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Child indexes of the transport children, and the condition the playlist waits for.
enum t_playlist_child_id : int32_t {
  PLAYLIST_CHILD_GO_TO_START = 1007,
  PLAYLIST_CHILD_GO_TO_PREV = 1008,
  PLAYLIST_CHILD_PLAY = 1009,
  PLAYLIST_CHILD_PAUSE = 1010,
  PLAYLIST_CHILD_GO_TO_NEXT = 1011,
  PLAYLIST_CHILD_SKIP_TO_NEXT = 1012,
  PLAYLIST_CHILD_GO_TO_CUE = 1014,
  PLAYLIST_CHILD_GO_TO_CUE_AND_PLAY = 1015,
  // A condition registered on the playlist by the delayed start of a loaded show.
  PLAYLIST_EVENT_DELAYED_PLAY = 1016,
};

// What the playlist uses of the timer IO device; empty parts count as "no time warp".
struct t_playlist_timewarp {
  std::function<void()> reset;
  std::function<bool()> is_running;
  std::function<std::string()> time_text, date_text;  // "%H:%M:%S", "%Y-%m-%d"
};
t_playlist_timewarp& playlist_timewarp();

// Asks the operator for a cue ("Go to cue"); nothing when cancelled. Replaceable for tests.
using t_go_to_cue_prompt = std::function<std::optional<wxString>()>;
void playlist_set_go_to_cue_prompt(t_go_to_cue_prompt prompt);

// Asks the operator where an inserted playlist goes: "Column" and "Row" (1-based) within the
// ranges given; nothing when cancelled. Replaceable for tests.
struct t_insert_point_request {
  int32_t max_column = 1, max_row = 1;
};
using t_insert_point_prompt = std::function<std::optional<t_cue_position>(const t_insert_point_request&)>;
void playlist_set_insert_point_prompt(t_insert_point_prompt prompt);

// What the "Preload to Playlist" wizard is opened with: the number of preload places (the range of
// "Start at preload" and "Amount") and the proposed "Amount".
struct t_preload_wizard_request {
  int32_t places = 0;
  int32_t amount = 20;
};
// What the wizard was left with on "Create".
struct t_preload_wizard_answer {
  int32_t wizard_type = 0;         // 0 "Preload to Playlist", 1 "Text to Playlist"
  std::vector<std::string> lines;  // the text lines (UTF-8), the last one also when empty
  bool clear_playlist = true;
  int32_t column = 1;  // "Playlist column", from 1
  int32_t start = 1;   // "Start at preload", from 1
  int32_t amount = 20;
  int32_t start_delay = 0, fade_in = 1000, fade_out = 1000;  // ms
  std::string loop_mode = "Onestop";                         // the displayed entry
  int32_t fade_mode = 2;  // "No Fade", "Auto Crossfade", "Manual Crossfade", "Manual Crossfade, End loop"
};
using t_preload_wizard_prompt = std::function<std::optional<t_preload_wizard_answer>(const t_preload_wizard_request&)>;
// Replaceable for tests; by default the wizard dialog.
void playlist_set_preload_wizard_prompt(t_preload_wizard_prompt prompt);

using t_playlist_undo_state = std::vector<ktv_playlistcontainer_state>;

class TiXmlDocument;

class ktv_playlist : public ktv_widget,
                     public ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>,
                     public ktv_mutual_exclusive_eventreceiver<wxMouseEvent>,
                     public ktv_undoable<t_playlist_undo_state>,
                     public ktv_filesaveable {
 public:
  ktv_playlist();
  ~ktv_playlist() override;

  // ---- widget ----
  t_widget_type get_type() const override { return WIDGET_TYPE_PLAYLIST; }
  void update() override;
  void on_child_event(const t_widget_event& event) override;
  // "stopped", "playing" or "paused".
  void write_reply(osc::OutboundPacketStream& reply) override;
  // "select" and a cue name goes to that cue; anything else is the widget's.
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  void undo() override { ktv_undoable<t_playlist_undo_state>::undo(); }
  void redo() override { ktv_undoable<t_playlist_undo_state>::redo(); }

  // ---- key and mouse receivers ----
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override;
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;

  // ---- undo ----
  t_playlist_undo_state get_state() override;
  void set_state(t_playlist_undo_state states) override;
  bool can_undo() override;
  bool can_redo() override { return true; }
  // One undo step of all grids, when "checkbox_playlist_undo" is on.
  void store_undo_step(bool forced);
  static bool undo_enabled();

  // ---- the playlist file (".ktvplaylist"; the show archive keeps the same document) ----
  bool save_file(const std::string& path) override { return save_to_file(path); }
  bool load_file(const std::string& path) override { return load_from_file(path, -1, -1); }
  // Writes the document through a temporary file and a rename; false (and a coded message) when it
  // could not be written.
  bool save_to_file(const std::string& path);
  // Column below 0 loads the file whole, otherwise its cues go in with their first cell at {column,
  // row}. A file that is missing, unreadable, not a playlist, of the old format or holding a cell
  // of no known kind is reported and answers false, and the playlist keeps what it held. Loading
  // only builds items: nothing plays.
  bool load_from_file(const std::string& path, int32_t column, int32_t row);
  void write_xml(TiXmlDocument& document);
  // The document's playlist into the grids; false with the reason when it cannot be read whole.
  bool read_xml(const TiXmlDocument& document, int32_t column, int32_t row, std::string* reason = nullptr);
  // Asks for a file and the insertion point, then inserts the file.
  bool insert_playlist_dialog();

  // ---- print, subtitle files and the wizard (false when the operator cancelled) ----
  // Every tab as an HTML table, written to the file the operator picks; a file that cannot be
  // written is reported (PL013) and the old one stays.
  bool export_html();
  std::string get_html_text();
  // The subtitle texts of the active grid's selection (the whole grid for one cell) as CSV. Throws
  // when the file cannot be written; the old file stays.
  bool export_subtitle_csv();
  std::string get_subtitle_csv_text(const t_cue_range& range);
  // A subtitle CSV file into text Clip Triggers of the active grid. Throws for a file or a line
  // beyond the bounds below; cells outside the grid are not written and are reported as missing
  // values (PL007).
  bool import_selected_from_csv();
  static constexpr size_t kMaxCsvBytes = 16 << 20, kMaxCsvLineBytes = 1 << 20;
  // The wizard under a render pause; after "Create" one undo step of all grids and the start.
  bool preload_to_playlist();
  bool run_preload_to_playlist_dialog();

  // ---- the active grid ----
  // The grid of the active tab; empty when the active index names none.
  virtual ktv_wptr<ktv_playlistcontainer> get_active_container();
  ktv_playlistcontainer* active_grid();
  int32_t get_active_index() const { return active_container_; }
  void set_active_index(int32_t index);
  size_t container_count() const { return containers_.size(); }
  ktv_playlistcontainer* get_container(size_t index) {
    return index < containers_.size() ? containers_[index].get() : nullptr;
  }
  ktv_playlistcontainer* add_container();
  // Empties every cell of every grid as one undo step (when "checkbox_playlist_undo" is on): the grids
  // as they were are recorded first, outside the step, since no edit may have recorded them yet.
  void clear_all();

  // ---- transport ----
  void play();
  void toggle_pause();
  void pause_resume();
  void hold_pause(bool hold);
  void go_to_start();
  void go_to_prev();
  void go_to_next();
  void skip_to_next();
  void reset_items_for_cue(int32_t cue);
  void go_to_cue(const wxString& text);
  void prepare_all();
  // Plays at the next frame: the grid that asks (a jump, a time code cue) plays its own current
  // cue, whichever tab is shown; without a grid the active one.
  int32_t schedule_play(ktv_playlistcontainer* grid = nullptr);
  void request_go_to_start() { go_to_start_requested_ = true; }
  bool is_paused() const { return paused_; }
  bool is_rehearsal_mode() const { return rehearsal_mode_; }
  void set_rehearsal_mode(bool on) { rehearsal_mode_ = on; }
  float get_zoom() const { return zoom_; }
  void set_zoom(float zoom) { zoom_ = zoom; }
  void update_cue_info();

  // ---- time code (any thread) ----
  void set_timecode_text(const std::string& text);
  void set_locate_timecode_text(const std::string& text);

  // ---- OSC state and addresses ----
  void write_osc_state(const std::string& prefix, std::map<std::string, float>& state);
  // The elements after "playlist": none names the playlist; a child's name that child; "container"
  // with "active" or "1" the active container; "container" with five elements whose third and fifth
  // are decimal numbers c and r the cue item in column c, row r (1-based) of the active container,
  // or for c = 0 its row widget r; anything else names nothing.
  ktv_wptr<ktv_widget> resolve_address(t_address_elements elements);

  // ---- drawing ----
  void draw_in_editor(const t_bbox& rect);
  void draw_transport();
  t_bbox get_cell_screen_rect(t_cue_position position);
  t_bbox get_play_button_screen_rect(int which);

  // ---- the transport's children and texts (read by tests and the drawing) ----
  ktv_playbutton play_button;
  ktv_pausebutton pause_button;
  ktv_stepnextbutton step_next_button;
  ktv_skiptonextbutton skip_to_next_button;
  ktv_stepprevbutton step_prev_button;
  ktv_stepfirstbutton step_first_button;
  ktv_internalindexforwarding_textbutton go_to_cue_button;
  ktv_internalindexforwarding_textbutton go_to_cue_and_play_button;
  ktv_textbutton cue_time_previous, cue_time_next, cue_title_previous, cue_title_next, timecode_display;

  int32_t scheduled_play_frame() const { return scheduled_play_frame_; }
  bool go_to_start_requested() const { return go_to_start_requested_; }
  std::string timecode_latest();

 private:
  void reset_timecode_texts();  // caller holds timecode_lock_
  // The first tab active, every grid at its start and prepared (after a load or an undo).
  void restart_after_change();
  void go_to_cue_prompted();

  int32_t scheduled_play_frame_ = -33;
  ktv_wptr<ktv_playlistcontainer> scheduled_grid_;
  std::atomic<bool> go_to_start_requested_{false};
  int32_t active_container_ = 0;
  std::vector<std::unique_ptr<ktv_playlistcontainer>> containers_;
  float zoom_ = 1.0f;
  t_ktv_imgui_sizer_member_base panel_member_;
  ktv_imgui_sizer dock_sizer_{"panel_container"};
  bool paused_ = false;
  std::mutex timecode_lock_;  // guards the three time code texts
  std::string timecode_latest_, timecode_processed_, timecode_locate_;
  bool rehearsal_mode_ = false;
};
