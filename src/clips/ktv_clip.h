#pragma once
// ktv_clip: the media player element. A clip holds at most one opened media (the media cache owns
// it; the clip registers as its holder and user), a play position inside it, a key in and a key out
// point, a speed and a play mode. Layers show clips; clips that no layer shows live as nodes of the
// Live Editor.
//
// Children, by name and child index: "Play" 0 (pressed = playing), "Mode" 1 (the play mode index / 7),
// "Speed" 2 (speed = value x 10 - 5), "KeyIn" 3, "KeyOut" 4 (fractions of the media), "Position" 5 (the
// mirror of the play position), "AudioFade" 34 (the clip's audio gain, 0..2), "Cascading" (the gain
// follows the showing layers, their tracks and the output), and the IO inputs "Red", "Green", "Blue",
// "Blur" 35-38 (the visual finaliser's parameters, 10 ms delay), "Effectbank" 39, "File" 40 and
// "Folder" 41 (raw values, 100 ms delay).
//
// Playback is time based: once per output frame in which something renders the clip (update_frame)
// the position comes from a route into the Position slider, else from the OSC master's position for
// the clip, else from the frame step (ktv_calcframe), which turns the milliseconds of clip clock that
// passed, times the speed, into media frames by the media's own frame duration.
//
// Threads: everything runs on the GUI thread, except the media's producers: the FFmpeg decoder
// threads call sync_times and get_audio_gain (through the sync link), and the frame-cache loader calls
// prefetch_frames under the media's user lock. Those read only what the GUI thread publishes after
// every change (publish_sync_state, a small lock of its own) and the wrap flag (atomic); the gain is
// worked out on the GUI thread whenever layers, opacities or the fade may have changed.

#include "clips/ktv_clip_audio_routing.h"
#include "clips/ktv_previewable.h"
#include "media/ktv_media_user.h"
#include "controls/ktv_button_family.h"
#include "controls/ktv_choice.h"
#include "controls/ktv_combo.h"
#include "controls/ktv_intcontrol.h"
#include "controls/ktv_slider.h"
#include "widgets/ktv_ioreceiver_widget.h"
#include "widgets/ktv_widget.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ktv_cached_media;
class ktv_clip;
class ktv_layer;

// The child indices the clip hears its children by.
enum t_clip_child : int32_t {
  CLIP_CHILD_PLAY = 0,
  CLIP_CHILD_MODE = 1,
  CLIP_CHILD_SPEED = 2,
  CLIP_CHILD_KEYIN = 3,
  CLIP_CHILD_KEYOUT = 4,
  CLIP_CHILD_POSITION = 5,
  CLIP_CHILD_EFFECT_SLOT = 10,  // 10 to 13: the effect slot combos and their number buttons
  CLIP_CHILD_MEDIA_BUTTON = 21,
  CLIP_CHILD_SHADERS_BUTTON = 22,
  CLIP_CHILD_PANEL = 23,
  CLIP_CHILD_LIVE_COMBO = 24,
  CLIP_CHILD_TEXT_COMBO = 25,
  CLIP_CHILD_RICHTEXT_COMBO = 26,
  CLIP_CHILD_DELETE = 29,
  CLIP_CHILD_ADD = 31,
  CLIP_CHILD_INDEX_CHANNEL = 33,
  CLIP_CHILD_AUDIOFADE = 34,
  CLIP_CHILD_RED = 35,
  CLIP_CHILD_GREEN = 36,
  CLIP_CHILD_BLUE = 37,
  CLIP_CHILD_BLUR = 38,
  CLIP_CHILD_EFFECTBANK = 39,
  CLIP_CHILD_FILE = 40,
  CLIP_CHILD_FOLDER = 41,
  CLIP_CHILD_TO_FRONT = 42,
};

// The play modes, by index: the Mode slider carries index / 7. The last entry fills the top end of
// the slider and is shown as "stop".
struct t_clip_playmode {
  static constexpr int kCount = 7;
  static constexpr std::array<const char*, kCount> names = {"stop",   "loop",   "oneshot",   "bounce",
                                                            "jitter", "random", "stop###end"};
};
// Index / 7 of the first entry equal to the name; 0 ("stop") for a name not in the table.
double clip_playmode_value(const std::string& name);
// The name of a Mode value: index trunc(7 x clamp(value, 0, 1)), 7 counting as 6.
std::string clip_playmode_name(double mode_value);

// The speed of a Speed value (value x 10 - 5 in single precision), cut to four decimals: what the
// frame step plays at (the single-precision slider gives speed -1 as -0.99999994).
double clip_stepped_speed(float speed_value);

// The frame step of a clip (a member of it): the next play position from the time that passed on
// the clip clock, the speed, the keys and the play mode.
class ktv_calcframe {
 public:
  // Runs one step; an empty clip reference throws "Null pointer"; without a media nothing changes.
  void advance();

  ktv_wptr<ktv_clip> clip;
  double result_position = 0;
  int last_mode_index = 6;
  float saved_speed = -33.0f;
};

class ktv_clip : public virtual ktv_widget, public ktv_media_user, public ktv_previewable {
 public:
  ktv_clip();
  // The decoder threads lose the clip's clock before anything of the clip goes. A class derived from
  // the clip whose clock answers use members of its own calls end_sync first in its own destructor.
  ~ktv_clip() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_CLIP; }
  void on_child_event(const t_widget_event& event) override;
  // The widget's condition, then the clip's five variables bound in the condition parser.
  void add_condition(const std::string& text, const ktv_wptr<ktv_widget>& listener, int32_t id,
                     bool remove_when_fired) override;

  // ---- the media's producer threads (any thread) ----
  double get_audio_gain(int64_t sample_position) override;
  void sync_times(double& time_ms, double& seek_ms, double& frame) override;
  // Appends the starts of the 50-frame chunks the clip will need within its look-ahead (picture
  // folders only; false for other kinds); count -1 means "/performance/" "video_disk_seconds_loadahead".
  // Called with the media's user lock held: it reads only the published state.
  bool prefetch_frames(std::vector<uint32_t>& chunks, int count) override;

  // A preload clip answers from its own countdown; when true, effects read no frames before the
  // current one.
  bool is_flag_8(int) override { return false; }
  ktv_ptrbase* media_user_block() override { return static_cast<ktv_widget*>(this); }
  // For an IO line to a preload: the clip's preview.
  unsigned int get_io_preview_texture(t_io_preview_kind kind, double delta) override {
    return kind == IO_PREVIEW_PRELOAD ? get_preview_texture() : 0;
  }

  // ---- effect slots and audio routing, as the resolver reaches them ----
  // The four effect slots count whether or not their combos were made yet.
  virtual int get_effect_slot_count() { return kEffectSlotCount; }
  // The combo of effect slot index (0-based); empty outside the combos made so far.
  virtual ktv_wptr<ktv_widget> get_effect_slot(int index);
  // The selected slot's index.
  virtual int get_selected_effect_slot_index() { return selected_effect_slot; }
  virtual int get_effect_param_count(int slot);
  // Parameter and colour widgets (0-based) of the effect in a slot; empty when there is none.
  virtual ktv_wptr<ktv_widget> get_effect_param_widget_at(int slot, int index);
  virtual ktv_wptr<ktv_widget> get_effect_color_widget_at(int slot, int index);
  // The output channel widget (0-based) of the clip's audio routing; empty for other indices.
  virtual ktv_wptr<ktv_widget> get_output_channel_widget(int index);
  // A slot named by text: "active" (any case) the selected slot, a decimal n slot n - 1; empty for
  // anything else and outside the slot count.
  ktv_wptr<ktv_widget> find_effect_slot(const std::string& slot);
  ktv_wptr<ktv_widget> get_selected_effect_slot();
  ktv_wptr<ktv_widget> get_effect_param_widget(const std::string& slot, int index);
  ktv_wptr<ktv_widget> get_effect_color_widget(const std::string& slot, int index);

  // ---- the per-frame update (GUI thread, GL context current) ----
  // What layers call: update_frame.
  virtual void render() { update_frame(); }
  // Decides the position, keeps the keys in order and renders the media's frame through its decode
  // shader and the clip's effect list into clip_texture; once per output frame.
  void update_frame();
  void update_position();
  void update_time_info();
  // The preview: update_frame, then the result into the preview texture.
  void render_preview(int width, int height) override;
  // Takes the placeholder media's real file when it can now be opened; true when it changed.
  virtual bool replace_placeholder_media();
  // The size update_frame converts the picture at (clip_pass_size over the showing layers and the
  // render size); the media's size when anything on the way counts in pixels (an override shader,
  // an effect that reads sizes, the finaliser) or for a preload clip, which has its own rule.
  std::array<int, 2> pass_size(const std::string& shader) const;

  // ---- play state ----
  // The frame shown now (fractional); effects read footage relative to it.
  float get_current_frame() override { return current_frame_; }
  double get_position() const { return position_; }
  void set_position(double p);
  void set_position_ms(double ms);
  // Stores a play position without seeking or moving the Position slider.
  void set_position_value(double p) {
    position_ = p;
    publish_sync_state();
  }
  double get_speed() const override;
  void set_speed(float speed);
  void restore_speed();
  bool is_speed_zero() const;
  double get_stored_speed() const { return stored_speed_; }
  float get_keyin() const { return keyin_slider.getValue(); }
  float get_keyout() const { return keyout_slider.getValue(); }
  void set_keyin(float v) { keyin_slider.setValue(v); }
  void set_keyout(float v) { keyout_slider.setValue(v); }
  void set_keyin_ms(double ms);
  void set_keyout_ms(double ms);
  float get_keyin_frame() const;
  float get_keyout_frame() const;
  float get_length_ms_at_speed() const;
  double get_length_ms() const;
  float get_remaining_ms() const;
  void rewind_to_keyin();
  std::string get_playmode_name() const;
  void set_playmode_name(const std::string& name);
  bool is_oneshot() const { return get_playmode_name() == "oneshot"; }
  void set_paused(bool pause);
  void slider_pos_advance(int amount, uint64_t duration_ms, t_animation_type type);
  void press_play();
  void press_pause();
  void on_slider_changed(int child);
  void on_io_receiver_event(int child, const t_widget_event& event);
  // The clip clock in ms (frame clock minus the clock offset), never below 0; while the media has no
  // frame for the clip the anchor follows it.
  double get_elapsed_ms();
  // Re-anchors the clip at its play position (the media seeks there); answers the clip clock.
  double seek();
  void apply_speed_limit();
  void jump_before_keyout();
  // Back to the state of a new clip: keys 0 and 1, loop at speed 1, no media.
  void reset_play_state();
  bool get_wrap_flag() const { return wrap_.load(); }
  // The condition variables, as the update keeps them.
  struct t_time_info {
    double one_frame_in_ms = 0, progress_as_ms = 0, position_as_ms = 0, begin_as_ms = 0, end_as_ms = 0;
  };
  const t_time_info& time_info() const { return time_info_; }
  const std::string& get_sync_key() const { return sync_key_; }

  // ---- layers and lifetime ----
  // Adds or removes a layer that shows the clip; answers how many layers show it now. Removing the
  // last one without Shift held removes the clip from the Live Editor and deletes it (or, for a
  // clip made for layers alone, hands it to the delayed deletion) and answers 0.
  virtual int register_layer(const ktv_wptr<ktv_layer>& layer, bool add);
  int get_layer_count_showing() const;
  // Works the audio gain out again from the showing layers, their tracks, the output and the fade
  // (GUI thread); the update and every layer change run it.
  void refresh_audio_gain();
  // Media, keys, speed and mode (a source in "stop" keeps this clip's own; a finished oneshot gives
  // the speed it had before it stopped), with the flag the stored speed, the fade, the cascading and
  // the effects with their parameters; the clip is rewound to its key in.
  virtual void copy_settings_from(ktv_clip& other, bool with_stored_speed);
  // Adds the clip's control values to the map under the prefix followed by their names.
  virtual void collect_state(const std::string& prefix, std::map<std::string, float>& state) {
    write_osc_state(prefix, state);
  }

  // ---- persistence ----
  // "Clip": "movie" and "media", the current frame and pivot, the five sliders, the fade, the
  // cascading, the effects ("fxbatch") and the widget part, in that order.
  void save_xml(TiXmlNode* parent) override;
  // Reads it back; a loaded clip starts at its key in whatever position was stored.
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void save_media_xml(TiXmlElement& element);
  void load_media_xml(const TiXmlElement& element, uint32_t load_tag);
  void save_effects_xml(TiXmlElement& element);
  // The effect list from "fxbatch"; none: unchanged. Unknown shaders may get a replacement when
  // loading a document (asked once per name); settings that come back from an undo state or a
  // paste never ask.
  enum class t_effect_replacement { ask, keep };
  void load_effects_xml(const TiXmlElement& element, uint32_t load_tag,
                        t_effect_replacement replacement = t_effect_replacement::ask);
  void load_audio_xml(const TiXmlElement& element);
  // The pivot's values as the clip element carries them.
  double pivot_scale = 1, pivot_x = 0, pivot_y = 0;

  // ---- OSC commands, replies and state ----
  // Below "media" the media's own commands; "clipinfo", "clear", "preview", or the name of an
  // existing local media file; anything else is refused with a notice and the media stays.
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  // Frames, width, height, frame time (int64), cache state and file name.
  void write_reply(osc::OutboundPacketStream& reply) override;
  // The five sliders under prefix + "keyin" ... "mode", then each slot's effect parameters under
  // prefix + "effect/<n>".
  void write_osc_state(const std::string& prefix, std::map<std::string, float>& state);

  // ---- effect slots and the media library ----
  static constexpr int kEffectSlotCount = 4;
  // The 0-based slot an address token names: "active" the selected slot, a decimal n slot n - 1;
  // KTV_MARKER_ACTIVE for anything else and outside the slots or the effect list.
  int find_effect_slot_index(const std::string& token);
  void set_selected_effect_slot(int index) { selected_effect_slot = index; }
  // Slot 0 selected, the effect list ["0-No-Effect"], every combo showing it.
  void reset_effect_slots();
  // A slot combo or its number button was used: that slot is selected and the effect list rebuilt
  // from the combos.
  void on_effect_slot_changed(int slot);
  // The combos show the effect list: slot i selects name i of the effect manager's names.
  void update_effect_combos();
  // Opens the media of the last File and Folder values from the media server's library.
  virtual void select_library_media();
  // Made with the clip's panel controls; child 10 + n reports slot n.
  std::vector<ktv_wptr<ktv_combo>> effect_slot_combos;
  int selected_effect_slot = 0;
  int library_folder = 0, library_file = 0;

  // ---- media and the Live Editor ----
  // Opens the file through the media cache and sets it with rewind.
  virtual void open_file(const std::string& path, bool keep);
  // Attaches the media (or none): the clip stops being user and holder of the media it drops and
  // becomes holder and user of the new one; with rewind the position goes to key in.
  virtual void set_media(ktv_cached_media* m, bool rewind = false);
  ktv_cached_media* get_media() const { return media; }
  // The clip's place on the Live Editor canvas in canvas units; (-1, -1): not placed.
  void set_liveeditor_position(int x, int y);
  std::pair<float, float> get_liveeditor_position() const { return liveeditor_position_; }
  // The clip's node on the Live Editor canvas: a framed child window at its position scaled by the
  // zoom and shifted by the origin, with the picture (dragged: the node moves, kept inside the
  // canvas; double-clicked: the view centres on it; with Shift: the clip is dragged onto tracks,
  // layers and preload places), the header (title, minus: fade the showing layers out or delete the
  // unshown clip; plus: a new layer of the active track; the effect panel's switch), the play
  // controls and the effect panel. A click on a node under another brings it to the front on the
  // next frame. A clip no layer shows runs its per-frame update here.
  virtual void draw_liveeditor_window(std::pair<float, float> zoom, std::pair<float, float> origin);
  // The node's side in canvas units (times the UI scale).
  static constexpr float kLiveEditorNodeSize = 300;
  // The clip's picture as an image button of that size: the media's preview (from_preview) or the
  // clip's rendered texture, fitted by the media's aspect; without a picture only the frame, which
  // never reports a click. True when clicked.
  bool draw_preview_button(const std::string& id, const ImVec2& size, bool from_preview);
  // The node's minus button: the showing layers fade out and go; a clip no layer shows is removed
  // from the Live Editor and deleted.
  void remove_or_fade_out();
  // True while the active layer of the active track shows the clip.
  bool is_shown_by_active_layer() const;
  // Press: the pivot is remembered and the clip comes to the front; release: the pivot shrinks to
  // 0.3 outside the editor's inner area (1 inside) and the clip is dropped on the widget under the
  // pointer; dragged out of the canvas: the pivot is put back.
  void on_mouse(const t_pointer_event& event) override;
  // Onto the layers or a layer: placed on the active track (the index the slot, 0 the first free),
  // the pivot put back; onto the status area: a clip no layer shows is deleted; onto the editor:
  // nothing; anything else: the pivot put back. False without a target or onto itself.
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;
  // The first file opens as the clip's media. Always true.
  bool drop_files(const std::vector<std::string>& files) override;

  // The GL texture that shows the clip's current frame (0: none yet), and the media it plays.
  unsigned int clip_texture = 0;
  ktv_cached_media* media = nullptr;
  // Made for layers without a Live Editor: the clip goes with the last layer that showed it.
  bool delete_with_last_layer = false;
  // When not empty, used instead of the media's shader.
  std::string shader_override;
  // The clip's effect names, run in order after the media's shader ("0-No-Effect" is skipped).
  std::vector<std::string> effect_list;
  // Set once the visual finaliser's parameters were given; never cleared.
  bool finaliser_active = false;

  // ---- children ----
  ktv_playpausebutton play_button;
  ktv_slider mode_slider, speed_slider, keyin_slider, keyout_slider, position_slider;
  ktv_choice cascading_choice{308, 371, 0, 64};
  std::unique_ptr<ktv_slider> audiofade_slider;  // owned by the clip, made on the heap
  ktv_ioreceiver_widget red_input{10}, green_input{10}, blue_input{10}, blur_input{10};
  ktv_ioreceiver_widget_indexed effectbank_input{100}, file_input{100}, folder_input{100};

  // ---- audio routing ----
  // Hands the routing to the media, which sends the clip's sound to the outputs accordingly.
  void apply_audio_mapping();
  // The identity routing for the current media, handed to it (new media, cleared clip).
  void rebuild_audio_routing();
  // Per audio output the media channel that plays there; "channel/n" below the clip.
  ktv_clip_audiochannels audio_channels{id, this};

  // ---- panel controls (made once, the first time a panel or an effect slot needs them) ----
  void create_panel_widgets();
  void destroy_panel_widgets();
  bool has_panel_widgets() const { return panel_widgets_created_; }
  // The live, text and rich text combos show the media.
  void update_media_combos();
  // The live combo takes the media cache's list of live media when it changed.
  void refresh_live_media_list();
  // A choice in the live (24), text (25) or rich text (26) combo.
  void on_media_combo_chosen(int child);
  // The Media tab's "Reload media": the media opened anew from its file.
  void reload_media();
  std::unique_ptr<ktv_combo> live_media_combo, text_media_combo, richtext_combo;
  std::unique_ptr<ktv_textbutton> open_button, reload_button, media_button, shaders_button;
  std::vector<std::unique_ptr<ktv_combo>> owned_slot_combos;
  std::vector<std::unique_ptr<ktv_textbutton>> effect_slot_buttons;
  std::unique_ptr<ktv_intcontrol> index_channel;
  // The texts the combos show (a combo shows a list its owner keeps).
  wxArrayString live_media_names, text_media_names, richtext_names;
  std::array<wxArrayString, kEffectSlotCount> effect_slot_names;

  // ---- texts, icon and drawing ----
  // The widget's name (a help text) and the text by media kind.
  virtual void get_help_text();
  std::string help_text;
  virtual void set_title(const std::string& text);
  virtual void set_position_text(float position);
  virtual void set_frame_text(int frame);
  ktv_textbutton title_button;
  ktv_singlechar_textbutton delete_button, add_button;
  // The scale of the clip's icon (also the preload clip's).
  static constexpr float get_icon_scale() { return 0.625f; }
  // The delete button (enabled while no layer shows the clip) and the add button, side by side
  // below the title (GL, through the pivot transform).
  virtual void draw_icon(float x, float y);
  // Pressed: the outline in grey 0.75; then the clip's handle in grey 0.25, or highlighted while
  // pressed (GL, through the pivot transform).
  void draw() override;
  void draw_outline() override;
  // Red while the active layer of the active track shows the clip, highlighted while the pivot is
  // shrunk to 0.3, else grey.
  t_gl_color get_outline_color() const;

  // ---- editing panels ----
  // The transport row: play/pause, position, play mode, key range bar (its right-click menu copies
  // the position to a key), key times and speed.
  void imgui_draw_transport(const std::string& suffix);
  // Key in, or key out followed by the jump just before it, := the play position.
  void copy_position_to_key(bool key_out);
  // The tab bar "Media", "Shaders", "Audio" and the fourth tab (draw_imgui_tab), inside the
  // caller's window; every GUI id ends with the suffix.
  void imgui_draw_tabs(const std::string& suffix);
  void imgui_draw_media_tab(const std::string& suffix);
  // "Name" (shortened in the middle when wider than the region), "Size", "Length", "Video", "Audio".
  // A media that cannot show its source has "Missing" (why) and "Looked for" (its file's absolute
  // path) after the name; a placeholder has nothing more.
  void imgui_draw_media_info(const std::string& suffix);
  void imgui_draw_shaders_tab(const std::string& suffix);
  // The four slot rows (number button and combo) and the selected slot's parameter widgets.
  void imgui_draw_effect_slots(const std::string& suffix);
  // The name slot i plays: entry i of the effect list, "0-No-Effect" beyond it.
  std::string get_effect_slot_name(int slot) const;
  // The routing panel, the fade and the Cascading switch; true when the routing changed (it is
  // handed to the media then).
  bool imgui_draw_audio_tab(const std::string& suffix);
  // The clip's version draws nothing; a preload clip draws its "Tags" tab here.
  virtual void draw_imgui_tab(const std::string& label, const ImVec2& size) {}
  // The shader filter: on, with the text stored under "shader_filter"; off empties it (not stored).
  void set_shader_filter(bool on, const std::string& text);
  // Reads "shader_filter" once.
  void read_shader_filter();
  std::string shader_filter_text;
  uint8_t filter_shaders = 0;
  bool shader_filter_changed() const { return shader_filter_changed_; }
  std::string media_info_name_line;  // the "Name" line as last drawn

  // ---- for derived clips (the preload clip) ----
 protected:
  // The clip is going: a layer it loses from now on asks neither the Shift key nor the Live Editor.
  void mark_deleting() { deleting_ = true; }

 protected:
  // What the producer threads read, as the GUI thread last published it.
  struct t_sync_state {
    bool has_media = false;
    bool from_frame_cache = false;  // a media whose frames come from frame-cache chunks
    bool oneshot = false;
    uint32_t frames = 0;
    float frame_ms = 0;
    double position = 0;
    double speed = 0;
    double stored_speed = 0;
    double keyin = 0, keyout = 1;
    float current_frame = 0;
  };
  t_sync_state sync_state() const;

 private:
  friend class ktv_calcframe;
  void publish_sync_state();
  // ms / L of the play length, 0 when the media has no length.
  double fraction_of_length(double ms) const;
  // current frame := frames x position, kept within the media's frames.
  void set_current_frame_from_position();
  // The Position slider takes the value without the clip hearing its own write.
  void mirror_position(double p);
  void refresh_mode_name();

  double position_ = 0;
  float current_frame_ = 0;
  double anchor_time_ = -33;
  int64_t clock_offset_ = 0;
  double stored_speed_ = 1;
  std::string remembered_mode_;
  float remembered_mode_value_ = 0.2f;
  std::atomic<bool> wrap_{false};
  int32_t frame_stamp_ = -33;
  std::map<const ktv_layer*, ktv_wptr<ktv_layer>> layers_;  // the layers that show the clip
  ktv_calcframe calcframe_;
  t_time_info time_info_;
  std::string sync_key_;
  bool deleting_ = false;
  std::pair<float, float> liveeditor_position_{-1, -1};
  std::pair<float, float> liveeditor_drag_start_{-1, -1};
  bool liveeditor_panel_open_ = false;
  double saved_pivot_scale_ = 1, saved_pivot_x_ = 0, saved_pivot_y_ = 0;

  mutable std::mutex sync_state_lock_;  // guards sync_state_
  t_sync_state sync_state_;
  std::atomic<double> audio_gain_{0};
  bool shader_filter_read_ = false;
  bool shader_filter_changed_ = false;
  bool panel_widgets_created_ = false;
  std::vector<int> handed_routing_;  // what the media was last handed
};

// The names that contain the filter text in any case; all of them for an empty filter.
std::vector<std::string> clip_filter_shader_names(const std::vector<std::string>& names, const std::string& filter);
// The text with its middle replaced by "...", keeping keep characters on each side; unchanged when
// it has at most 2 x keep characters.
std::string clip_shorten_middle(const std::string& text, size_t keep);
// A media of sound alone (a sound codec and no picture codec): its information is headed
// "Audio Info" and gives its length in seconds in place of a picture size.
bool clip_media_is_sound_only(const ktv_cached_media& media);
// The filtered list the last drawn Shaders tab built (shared by all clips).
const std::vector<std::string>& clip_filtered_shader_names();
// The output's master opacity, which the sound of a clip with cascading on follows; the output
// render installs it with itself (1 without one).
void clip_set_master_opacity_source(float (*source)());
// What a clip asks of the compositing: a showing layer's part of the clip's sound (the gain kept at
// most the layer's opacity and its track's value; 0 for a layer of no track), a new layer on the
// active track that fades the clip in (the clip's Add button), and the active track's active layer
// (the clip's outline). The compositing installs them with its layers and its track manager; without
// them the gain stays, nothing is added and no layer is active.
// The Live Editor node also places a clip dropped on the layers (slot -33: the first free one) and
// fades out the layers that show it. The size a showing layer shows the whole picture at and the
// output render size decide the size the clip converts its picture at; without them it converts at
// the media's size.
struct t_clip_compositing_hooks {
  double (*layer_gain)(const ktv_layer& layer, double gain) = nullptr;
  std::array<double, 2> (*shown_picture_size)(ktv_layer& layer) = nullptr;
  void (*render_size)(int& width, int& height) = nullptr;
  void (*add_to_active_track)(const ktv_wptr<ktv_clip>& clip) = nullptr;
  const ktv_layer* (*active_layer)() = nullptr;
  void (*place_on_active_track)(const ktv_wptr<ktv_clip>& clip, int slot) = nullptr;
  void (*fade_out_and_remove)(const ktv_wptr<ktv_layer>& layer) = nullptr;
};
void clip_set_compositing_hooks(const t_clip_compositing_hooks& hooks);
// The active track's active layer through the installed hook; null without one.
const ktv_layer* clip_active_layer();
// The other hooks; without them nothing happens.
void clip_add_to_active_track(const ktv_wptr<ktv_clip>& clip);
void clip_place_on_active_track(const ktv_wptr<ktv_clip>& clip, int slot);
void clip_fade_out_and_remove(const ktv_wptr<ktv_layer>& layer);

// The size a picture of media_width x media_height is converted and blended at: the media's size
// capped by the render size on each axis, never larger than the media; the media's size again when
// a place that shows it spans more than that (a layer zoomed in or scaled up: shown holds the output
// pixels each showing layer spans, infinite when the layer folds the picture) or without a render
// size. The track blends into a picture of the render size, so what the output shows of the clip is
// the same up to filtering.
std::array<int, 2> clip_pass_size(int media_width, int media_height, int render_width, int render_height,
                                  const std::vector<std::array<double, 2>>& shown);

// Where a picture of the media's size sits in a picture button of the button's size, as fractions
// of the button: it keeps the media's aspect and spans 0.9 of the button in its wider direction,
// centred. Sizes that are not positive give the 0.9 square.
struct t_clip_picture_rect {
  float x = 0, y = 0, w = 0, h = 0;
};
t_clip_picture_rect clip_fit_picture(float media_width, float media_height, float button_width, float button_height);
// The Live Editor node of a clip at a canvas position: its screen place and size by zoom and UI
// scale, and the width of its window (twice the node while the effect panel is open).
struct t_clip_node_geometry {
  float x = 0, y = 0, width = 0, height = 0, window_width = 0;
};
t_clip_node_geometry clip_node_geometry(std::pair<float, float> zoom, std::pair<float, float> origin,
                                        std::pair<float, float> position, float scale, bool panel_open);
// What a part of a Live Editor node says on hover, by whether a layer shows the clip (a clip that
// none shows plays in its node only, the output does not see it).
enum class t_clip_node_part { picture, minus_button, plus_button };
const char* clip_node_hint(t_clip_node_part part, bool shown);
// The line over the picture of a node whose clip no layer shows.
const char* clip_node_preview_only_text();
// Whether the pointer lies inside the rectangle shrunk by a fifth of its width on each side.
bool clip_pointer_in_inner_area(const t_bbox& rect, float x, float y);
