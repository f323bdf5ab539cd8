#pragma once
// ktv_playlistitem_trigger: the "Clip Trigger" cue item. When its row plays it puts one clip on a
// layer: in media mode a Live Editor copy of a preload clip (its number fixed, or drawn from a
// number list), in text mode the program's one text medium "(ktv_text)" showing the item's subtitle.
// It fades the layer in, gives the clip its play mode and registers conditions on the clip that fade
// the layer out before the end, clear it and, in "auto" mode, play the next cue. Later rows of its
// column fade and clear the clip unless a later trigger of the column is still to come.
//
// Each placement has a number of its own, carried in the ids of the conditions registered on its
// clip, so a condition of an older clip that is still on stage acts on that clip only.
//
// The cue grid asks it for its trigger mode, the layer of its clip, its preload number, the frame
// size of its medium and the clip-end wait of "manual, end clip" (the virtual operations below,
// which test stand-ins may answer themselves).
//
// GUI thread.

#include "playlist/items/ktv_playlistitem_fields.h"

#include <wx/arrstr.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

class ktv_cached_media;
class ktv_clip;
class ktv_layer;
class ktv_preloadclip;

// Ids of the conditions the item registers (its own widget for the start delay, the clip otherwise).
enum t_trigger_condition : int32_t {
  TRIGGER_COND_CLIP_END = 33,
  TRIGGER_COND_CLEAR = 34,
  TRIGGER_COND_NEXT_CUE = 35,
  TRIGGER_COND_START = 36,
};

// The trigger modes in the order the editor lists them.
enum t_clip_trigger_mode : int32_t {
  CLIP_TRIGGER_DEFAULT = 0,
  CLIP_TRIGGER_AUTO = 1,
  CLIP_TRIGGER_MANUAL = 2,
  CLIP_TRIGGER_MANUAL_END_CLIP = 3,
  CLIP_TRIGGER_UNKNOWN = -1,  // a text that names none of them
};
// The mode's text, "default", "auto", "manual" or "manual, end clip"; the index is clamped to 0..3.
const char* clip_trigger_mode_text(int32_t mode);
// The mode a text names, CLIP_TRIGGER_UNKNOWN for any other text (compared exactly).
t_clip_trigger_mode clip_trigger_mode_of(const std::string& text);
// Whether the mode plays its clip to the end, repeated (default and auto).
inline bool clip_trigger_mode_repeats(t_clip_trigger_mode mode) {
  return mode == CLIP_TRIGGER_DEFAULT || mode == CLIP_TRIGGER_AUTO;
}

// The trigger mode as an item keeps it, parsed once from its "ClipTriggerMode" text: one of the
// modes, or, from a file of another hand, a text that names none, kept to be written back as read.
struct t_clip_trigger_setting {
  t_clip_trigger_mode mode = CLIP_TRIGGER_MANUAL;
  std::string unknown_text;  // the text read, while mode is CLIP_TRIGGER_UNKNOWN

  static t_clip_trigger_setting of_text(const std::string& text);
  static t_clip_trigger_setting of_mode(t_clip_trigger_mode mode) { return {mode, {}}; }
  // The stored and shown text.
  std::string text() const;
  bool operator==(const t_clip_trigger_setting&) const = default;
};

// The item's parameters, saved under the field names (trigger_layer and trigger_track are mirrors of
// the preload's placement and are not saved).
struct t_playlistitem_trigger_data {
  int32_t PreloadIndex = 1;
  std::string PreloadIndexString;
  int32_t trigger_layer = 0;
  int32_t trigger_track = 0;
  int32_t RepeatPlayback = 0;
  int32_t StartDelay = 0;
  int32_t FadeInTime = 1000;
  int32_t FadeOutTime = 1000;
  int32_t RehearsalInTime = -33;
  int32_t RehearsalOutTime = -33;
  std::string PreloadTriggerTextOrMedia = "media";
  std::string PreloadTitleTextString;
  std::string ClipPlayMode = "oneshot";
  t_clip_trigger_setting ClipTriggerMode;
  bool ClearOnEnd = true;
};

// Number lists longer than this (the editor's field size) are cut when read from a file.
inline constexpr size_t kTriggerTextLimit = 2047;
// The editor's largest repeat count; a larger one read from a file is taken as this.
inline constexpr int32_t kMaxRepeatPlayback = 100;

class ktv_playlistitem_trigger
    : public ktv_playlistitem_with_fields<ktv_playlistitem_trigger, t_playlistitem_trigger_data> {
 public:
  static constexpr const char* kElement = "PlaylistItemTrigger";
  static constexpr const char* kLoadWhat = "ktv_playlistitem_trigger element";
  static std::span<const t_playlistitem_field<t_playlistitem_trigger_data>> fields();

  ktv_playlistitem_trigger(ktv_playlistcontainer* container, t_cue_position position);
  ~ktv_playlistitem_trigger() override;

  // ---- what the grid asks ----
  virtual t_clip_trigger_mode get_trigger_mode() const { return ClipTriggerMode.mode; }
  // The layer on which the item placed its clip; empty when it placed none or the layer is gone.
  virtual ktv_wptr<ktv_layer> get_placed_layer() const { return layer; }
  // The preload number (1-based) the item triggers; 0 for none (text mode).
  virtual int32_t get_preload_index() const;
  // The frame size of the medium the item will show; false when it has none.
  virtual bool get_media_frame_size(int32_t& width, int32_t& height) const;
  // "manual, end clip": registers the end condition of the placed clip; when it fires the item plays
  // its grid's current cue (play_func(false)).
  virtual void add_clip_end_condition();
  // Whether the item has a clip on stage or a start waiting: what the show's running time counts.
  bool is_running() const { return get_layer_clip() || has_conditions(); }

  // ---- cue item operations ----
  void draw_editor() override;
  void action() override;
  void post_action() override;
  void on_selected() override;
  void prepare_play() override;
  void on_pause_changed(bool paused) override;
  int32_t get_remaining_ms() override;
  wxString get_description() override;
  wxString get_title() override;
  void update_cell_color() override;
  void update_cell_label() override;
  // The rehearsal range, and the missing state of a preload whose media cannot be shown.
  void draw_overlay() override;
  void draw_progress() override;
  // Clear: the present clip's key times back, its layer removed.
  void on_reset() override;
  void on_child_event(const t_widget_event& event) override;
  // Also without an element: the preload number is picked and the first undo step recorded.
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // ---- the item's own ----
  void perform_trigger();
  // The "Clip Subtitle" entry: text mode, and the next trigger editor opens the subtitle popup.
  void convert_to_subtitle();
  void set_layer(const ktv_wptr<ktv_layer>& l) { layer = l; }
  ktv_wptr<ktv_layer> get_trigger_layer() const { return layer; }
  // The clip the item's layer shows; empty without layer or clip.
  ktv_wptr<ktv_clip> get_layer_clip() const;
  bool is_media() const { return PreloadTriggerTextOrMedia == "media"; }
  // "media" or "text".
  void set_trigger_kind(const std::string& kind) { PreloadTriggerTextOrMedia = kind; }
  // The preload clip of PreloadIndex; empty without editor or preload.
  ktv_wptr<ktv_preloadclip> get_preload() const;
  // The preload's media when it cannot show its source (a missing file, a device not connected);
  // null otherwise.
  ktv_cached_media* get_missing_media() const;
  // A number from PreloadIndexString into PreloadIndex (kept when the list yields no number).
  void pick_preload_index();
  float get_saved_keyin() const { return saved_keyin; }
  float get_saved_keyout() const { return saved_keyout; }

  // ---- editor ----
  void draw_trigger_tab();
  void draw_media_transport();
  bool edit_subtitle_text(float width, float height);
  void seek_clip(int32_t ms);
  void draw_clip_range();
  wxString get_media_info_text(ktv_cached_media* medium);
  // A time code typed into the transport as a position in ms of a clip of length_ms with
  // frame_count frames of frame_ms; false for text that is no time code (nothing moves then).
  static bool timecode_to_ms(const std::string& text, float frame_ms, double frame_count, double length_ms,
                             int32_t& ms);
  // An entered preload number: 1 .. max(places, 500).
  static int32_t limit_preload_index(int32_t value, int32_t places);
  // What a drag of the time slider that starts at value moves in rehearsal mode: 1 the clip's
  // position (more than 2 % of the length from both points), else 3 the out point when it is as near
  // as the in point or nearer, else 2 the in point.
  static int slider_drag_mode(int32_t in, int32_t out, int32_t value, double length_ms);

  // The texts of the editor's choices (filled by the constructor).
  wxArrayString kind_items, playmode_items, triggermode_items, layer_items, track_items;

 protected:
  // A restored state moves the preload to its layer; the cell keeps its label.
  void on_state_restored() override;
  void read_more(const TiXmlElement& element, uint32_t load_tag) override;
  void after_load() override;

  ktv_wptr<ktv_layer> layer;
  float saved_keyin = -33.0f;
  float saved_keyout = -33.0f;

 private:
  // The fade-out of a layer from its present opacity over FadeOutTime.
  void fade_out(const ktv_wptr<ktv_layer>& target);
  // Key times back and the layer off its track.
  void clear_layer(const ktv_wptr<ktv_layer>& target);
  // The layer of a placement number; the present one for 0 and the newest placement.
  ktv_wptr<ktv_layer> placement_layer(int32_t placement) const;
  int32_t condition_id(int32_t kind) const { return kind + 100 * placement_; }

  // The placements whose clips may still carry conditions of this item, by number.
  std::map<int32_t, ktv_wptr<ktv_layer>> placements_;
  int32_t placement_ = 0;
};

// The preload bank's part of the trigger editor; without a bank (the fields empty) the editor shows
// no preload names and no preload panel.
struct t_trigger_preload_links {
  std::function<std::vector<wxString>()> bank_names;
  // The active preload place (0-based), -33 for none.
  std::function<int32_t()> active_place;
  std::function<void(int32_t place)> set_active_preload;
  // The preview layer's show flag; null without a preview layer.
  std::function<bool*()> preview_layer_flag;
  // Draws the editor panel of the active place; false when the operator closed it.
  std::function<bool(int32_t place)> draw_preload_panel;
};
t_trigger_preload_links& trigger_preload_links();

// Raised by convert_to_subtitle; the next trigger editor lowers it and opens the subtitle popup.
bool& trigger_subtitle_popup_requested();

// Every live trigger item, ordered by address; the preload bank's filter reads it.
std::set<ktv_playlistitem_trigger*>& g_playlistitem_triggers();
