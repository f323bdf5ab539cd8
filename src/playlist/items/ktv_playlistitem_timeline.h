#pragma once
// ktv_playlistitem_timeline: the "Timeline" cue item. It holds receivers, each a widget address and a
// value curve over the run position 0..1. When its row plays it starts running; every frame it
// evaluates each curve at the run position and sets the receiver widget's value; at the end it stops
// or loops. Leaving the cue applies its stop behaviour. With "auto keyframe" a receiver records the
// operator's own changes of the widget as curve pivots.
//
// Times are 64-bit frame clock milliseconds; the run state is the explicit `running` flag, never a
// start time compared against 0, so a program that runs for months keeps its timelines.
//
// Ownership: the curves are shared by the receivers, their copies and the undo states (one curve per
// receiver, never copied); the last holder hands the curve to the widget registry's deferred
// deletion. The widget caches are weak pointers.
//
// GUI thread.

#include "controls/ktv_splinecontrol.h"
#include "core/ktv_instancecounted.h"
#include "playlist/items/ktv_playlistitem_fields.h"

#include <wx/arrstr.h>

#include <memory>
#include <optional>
#include <vector>

enum t_timeline_stop_behaviour : int32_t {
  TIMELINE_STOP_AT_LAST_VALUE = 0,
  TIMELINE_JUMP_TO_END = 1,
  TIMELINE_CONTINUE_TO_END = 2,
  TIMELINE_GO_FAST_TO_END = 3,
};

enum t_curve_loop_behaviour : int32_t {
  CURVE_LOOP_KEEP = 0,
  CURVE_LOOP_REPEAT = 1,
  CURVE_LOOP_BOUNCE = 2,
};

// The texts of the editor's combos, index = stored value; filled when the first Timeline is made.
extern wxArrayString g_timeline_stop_behaviours;
extern wxArrayString g_timeline_loop_behaviours;
void timeline_vocabularies_init();

// The bounds of a timeline's duration (the editor's range, also applied to stored values).
inline constexpr int32_t kTimelineMinDurationMs = 100;
int32_t timeline_max_duration_ms();  // "/windows/misc/playlistgrid" "max_timeline_time", read once
int32_t timeline_bounded_duration(int64_t ms);

struct t_timeline_receiver {
  std::shared_ptr<ktv_splinecontrol> curve;
  ktv_wptr<ktv_widget> widget;  // the resolved address, filled on first use
  wxString address;
  bool auto_keyframe = false;
  bool key_requested = false;
  bool external_change = false;
  float last_position = 0;
  float last_value = 0;
  float last_widget_value = 0;
};

struct t_playlistitem_timeline_data {
  int32_t timeline_duration = 30000;
  bool timeline_loop = false;
  std::vector<t_timeline_receiver> timeline_receivers;
  int32_t loop_behaviour = CURVE_LOOP_KEEP;
  int32_t stop_behaviour = TIMELINE_CONTINUE_TO_END;
};

class ktv_playlistitem_timeline
    : public ktv_playlistitem_with_fields<ktv_playlistitem_timeline, t_playlistitem_timeline_data>,
      public ktv_instancecounted<ktv_playlistitem_timeline> {
 public:
  static constexpr const char* kElement = "PlaylistItemTimeline";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_timeline element";
  // The receivers are child elements of their own.
  static std::span<const t_playlistitem_field<t_playlistitem_timeline_data>> fields();

  ktv_playlistitem_timeline(ktv_playlistcontainer* container, t_cue_position position);
  ~ktv_playlistitem_timeline() override;

  // ---- cue item ----
  void draw_editor() override;
  void action() override;
  void post_action() override;
  void on_pause_changed(bool paused) override;
  // The duration (not the time left).
  int32_t get_remaining_ms() override { return timeline_duration; }
  void reset_running_state(int32_t row, std::set<std::string>& names) override;
  void on_finish_requested() override { finish_without_loop = true; }
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_label() override;
  void draw_progress() override;

  bool is_running() const { return running; }
  // Starts the run clock at start_ms (frame clock milliseconds).
  void set_running(int64_t start_ms);
  // Stops the run: start time 0, not running.
  void stop_running();
  // Moves the run so that it ends remaining_ms from now and stops looping (the Timeline Stop).
  // A remaining time longer than the duration leaves the position where it is: the run is never
  // sent back over the curve.
  void finish_within(int64_t remaining_ms);

  // ---- widget ----
  void update() override;

  // ---- receivers ----
  // The selected receiver's curve; gives the item its default receiver "/ktv/track/1" when it has
  // none, and selects the first one when the selection lies outside the list.
  ktv_splinecontrol* selected_curve();
  // A receiver for the address with a flat curve at the widget's default value (0.5 when the
  // address names nothing).
  static t_timeline_receiver make_receiver(const wxString& address);
  // The default curve: "timeline_default_pivots" pivots (2 by default, 1 .. 4096) at height value.
  static std::shared_ptr<ktv_splinecontrol> create_curve(double value);
  ktv_wptr<ktv_widget> resolve_receiver(size_t i);
  void release_receiver_widget(size_t i);
  // The point lists of every curve but the selected one, for the graph editor.
  std::vector<std::vector<float>> get_passive_plots();

  // ---- editor ----
  void draw_timeline_tab();
  // The scrubber moved to elapsed_ms: an idle item plays its row first; the playlist is paused and
  // the play position follows.
  void scrub();

  static void on_first_instance();
  static void on_last_instance() {}

  // ---- run state (neither stored nor undoable) ----
  int32_t elapsed_ms = 0;
  int32_t selected_receiver = 0;
  std::optional<int64_t> fast_end_start_ms;  // when "go fast to end" began
  bool finish_without_loop = false;
  bool running = false;
  bool show_graph_editor = false;

 protected:
  // Out of its cell the run stops where it is: no value is written any more.
  void on_leave_cell() override;
  // The receivers, each an element with its address and curve.
  void write_more(TiXmlElement& element) override;
  void read_more(const TiXmlElement& element, uint32_t load_tag) override;

 private:
  bool playlist_paused() const;
  // Every receiver that resolves gets its curve's value at x.
  void write_values_at(double x, bool release);
  void draw_graph_editor();
};
