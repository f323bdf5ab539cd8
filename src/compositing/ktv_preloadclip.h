#pragma once
// ktv_preloadclip: the clip one place of the preload bank holds, plus what it takes to put it on
// stage. A preload never plays itself (except as the edit preview): triggering it makes a Live Editor
// copy with the preload's play settings and shows that copy on a new layer of a track, chosen by the
// preload's placement (track and layer combos, 0 the automatic entry). The new layer copies the
// preload's layer template (a layer of no track whose clip is the preload). The preload keeps a weak
// link to the layer of its last remembering trigger and counts as playing while it is set.
//
// Children, by name and child index: "Add" 43, "Once" 44, "Trigger" 45, "Flipflop" 46, the name
// button 49, "Tracknumber" 50 and "Layernumber" 51 (raw IO values, 10 ms delay), and the two combos.
// 48 is the end of a "Once" copy (48 + 100 x n is the end of the copy numbered n, which removes that
// copy's own layer, whatever layer is current by then); 52 the fixture intensity (the
// template's Opacity slider and that of every layer placed in fixture mode). "Add" and "Once" act
// on release, "Flipflop" on release or the value 0, "Trigger" is momentary.
//
// Fixture mode ("/io/" "translate_active_to_fixture_mode", read once by the constructor): preload n
// sits on track (n div L) + 1, layer (n mod L) + 1 (L layers per track), whatever else would set the
// placement, and its intensity starts and stops it.
//
// GUI thread only, except get_audio_gain (decoder threads), which only reads.

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"
#include "controls/ktv_button_family.h"
#include "controls/ktv_combo.h"
#include "widgets/ktv_ioreceiver_widget.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/arrstr.h>

class TiXmlElement;
class TiXmlNode;

enum t_preload_trigger_mode : int32_t {
  PRELOAD_TRIGGER_ADD = 0,      // a new layer; the current layer stays
  PRELOAD_TRIGGER_TRIGGER = 1,  // a new layer that becomes the current one
  PRELOAD_TRIGGER_ONCE = 2,     // as TRIGGER; the "Once" control adds the end condition itself
};

// The child indices the preload hears its controls by.
enum t_preload_child : int32_t {
  PRELOAD_CHILD_ADD = 43,
  PRELOAD_CHILD_ONCE = 44,
  PRELOAD_CHILD_TRIGGER = 45,
  PRELOAD_CHILD_FLIPFLOP = 46,
  PRELOAD_CHILD_ONCE_END = 48,
  PRELOAD_CHILD_NAME = 49,
  PRELOAD_CHILD_TRACKNUMBER = 50,
  PRELOAD_CHILD_LAYERNUMBER = 51,
  PRELOAD_CHILD_FIXTURE = 52,
};

// Property groups by which the preload canvas copies and pastes chosen settings.
struct t_preload_property_entry {
  std::string name;
  bool chosen = true;
};
struct t_preload_property_group {
  std::string name;  // translated
  std::vector<t_preload_property_entry> entries;
};

class ktv_preloadclip;

// The look-ahead the loader asks of a preload: the active one the clip's default (-1), every other
// (trunc(speed x frames per second) div 50) + 1, frames per second being 1000 / frame_ms; a count
// below 0 takes the default too.
int preload_lookahead_count(bool active, double speed, float frame_ms);
// How a place cell of that width (pixels) at that UI scale is laid out.
enum t_preload_cell_layout : int32_t {
  PRELOAD_CELL_BODY_ONLY = 0,         // narrower than 70: the body with the number
  PRELOAD_CELL_NUMBER_IN_BODY = 1,    // header (name), body with the number, trigger row
  PRELOAD_CELL_NUMBER_IN_HEADER = 2,  // wider than 300: header with number and name, body, trigger row
};
t_preload_cell_layout preload_cell_layout(float width, float scale);
// The tags as the "Tags" field holds them: their first 2048 characters, cut further at a character
// boundary so that they fit the field's buffer with its terminating zero.
std::string preload_tags_field_text(const std::string& tags, size_t buffer_bytes);
// The settings window's title with its fixed id: "Preload n", or while several preloads are edited
// "Preloads: n and  a b ..." with the numbers of the others.
std::string preload_settings_title(unsigned index, const std::vector<unsigned>* multiple);

// What the preload asks of the preload bank and its canvas. Without them nothing happens (answers
// false); the bank installs its own.
struct t_preload_bank_hooks {
  std::function<void()> invalidate_bank_names;
  std::function<void()> find_free_place;
  std::function<bool(const TiXmlElement& patch, unsigned index)> import_patch_clips;
  std::function<void(const std::vector<std::string>& files, unsigned index)> open_media_files;
  std::function<void(ktv_preloadclip& target, ktv_preloadclip& source, bool update_playlist)> swap_preloads;
  // The current list view's "Preview" switch.
  std::function<bool()> have_preview_layer;
  // An undo step of the canvas (kind 0) after a preload changed.
  std::function<void()> store_undo_step;
};
void preloadclip_set_bank_hooks(t_preload_bank_hooks hooks);

class ktv_preloadclip : public ktv_clip {
 public:
  explicit ktv_preloadclip(unsigned index = 0, bool construct_base = true);
  ~ktv_preloadclip() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADCLIP; }

  // ---- placement and triggering ----
  // place(ADD), then the current layer := the result (also when empty); answers the current layer.
  virtual ktv_wptr<ktv_layer> trigger(int track, int layer);
  // Presses "Trigger": starts the preload unless it plays.
  ktv_wptr<ktv_layer> press_trigger();
  // A Live Editor copy on a new layer; empty without media or without a free layer on the track the
  // placement names.
  ktv_wptr<ktv_layer> place(t_preload_trigger_mode mode, int track, int layer);
  // The clip on a new layer with the layer template (1-based numbers, 0 the placement's entry).
  ktv_wptr<ktv_layer> place_on_layer(const ktv_wptr<ktv_clip>& clip, int track, int layer);
  void stop();
  bool is_playing() const { return static_cast<bool>(current_layer_); }
  void set_layer_position(int n);
  void set_track_position(int n);
  // The selected entries (0 the automatic one).
  int get_layer_position() const { return layer_combo ? layer_combo->get_selection() : 0; }
  int get_track_position() const { return track_combo ? track_combo->get_selection() : 0; }
  // The current layer when set, else the layer template.
  virtual ktv_wptr<ktv_layer> get_layer();
  // Always the layer template, made when first asked for (the editor resolves a preload's layer
  // address with it).
  virtual ktv_wptr<ktv_layer> get_layer_template();
  // The layer template when it was made, without making it (naming a widget looks for it there).
  virtual ktv_wptr<ktv_layer> get_made_layer_template();
  ktv_wptr<ktv_layer> get_current_layer() const { return current_layer_; }
  unsigned get_index() const { return index_; }
  void set_index(unsigned index);
  ktv_textbutton& get_text_button() { return close_button; }
  void set_preview_layer(bool on);
  // The row of trigger buttons ("Add", "Once", "Trigger", "Flipflop", "Delete"), each of that size;
  // five disabled placeholders without media.
  void draw_trigger_buttons(const std::string& id, const ImVec2& size);
  bool is_preview_placed() const { return preview_placed_; }
  bool is_fixture_mode() const { return fixture_mode_; }

  // ---- the template, as placed layers write back ----
  virtual bool is_opened() const { return true; }
  // The template copies the layer's settings without raising the fixture trigger.
  virtual void copy_layer_settings_from(ktv_layer& layer);
  virtual float get_layer_opacity();
  virtual void set_layer_opacity(float opacity);
  virtual void copy_clip_settings_from(ktv_clip& clip);
  // Effects render at full size only when this is set; otherwise at most 512 pixels wide.
  bool is_full_size() const override { return false; }

  // ---- name, tags, persistence, copying ----
  // The name, else the media's display name; false with neither (out untouched). The widget's
  // own name stays the base's (std::string) form.
  using ktv_clip::get_name;
  using ktv_clip::set_name;
  bool get_name(wxString& out);
  void set_name(const wxString& name);
  const std::string& get_tags() const { return tags_; }
  void set_tags(const std::string& tags) { tags_ = tags; }
  // The placement, name, tags and the "Clip" and "Layer" children into the bank's element.
  void save_description(TiXmlElement& element);
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void load_settings(const TiXmlElement* clip, const TiXmlElement* layer, int track, int layer_entry,
                     uint32_t load_tag);
  bool import_patch(const TiXmlElement& patch);
  bool drop_files(const std::vector<std::string>& files) override;
  // Clears the name, media and placement; with_layer also puts the layer template's settings back
  // to their defaults.
  void clear(bool with_layer = true);
  void copy_to(const ktv_wptr<ktv_preloadclip>& destination);
  // Carries out the drop dialog's choice (0 Copy, 1 Move, 2 Swap) for the waiting drop source.
  bool apply_drop_choice(int choice, bool update_playlist);
  // The body of the drop dialog popup; true when the choice was carried out.
  bool draw_drop_dialog();
  ktv_wptr<ktv_preloadclip> get_drop_source() const { return drop_source_; }
  void list_property_groups(std::vector<t_preload_property_group>& groups);
  // layer_part, when given, is written as the "Layer" part instead of the template's settings.
  void save_properties(TiXmlElement& element, const std::vector<t_preload_property_group>& groups,
                       const TiXmlElement* layer_part = nullptr);
  // with_layer false leaves the layer template as it is.
  void load_properties(const TiXmlElement& element, uint32_t load_tag, bool with_layer = true);
  // Whether the own layer template was made (it is made when first asked for; until then the
  // preload's layer settings are those of a fresh template).
  bool layer_template_made() const { return layer_template_ != nullptr; }
  // The "Layer" part save_properties writes for a fresh template of this preload.
  TiXmlElement fresh_layer_properties(const std::vector<t_preload_property_group>& groups);
  static const std::vector<std::string>& get_playback_entries(ktv_preloadclip& any);

  // ---- opened for editing ----
  // The place opens the preload: it uses its media again, rewinds to key in, makes its panel
  // controls and, with the list view's "Preview" switch on, stands on its preview layer.
  void activate();
  // Closed: off the preview layer, the preview refreshed, the play position back at key in and a
  // picture's (or a short stopped oneshot's) speed put back.
  void deactivate();
  // The widget's name: the hint to open the settings while closed, empty while open.
  void update_widget_name();
  void get_help_text() override;
  // One preview tick: a positive countdown goes down; at 0 the preload stops using its media.
  // True while it is above 0.
  bool preview_countdown_tick();
  bool replace_placeholder_media() override;
  void render_preview(int width, int height) override;
  // The preview step of a cell draw: rendered while a refresh is due; an idle preload with a
  // preview stops using its media.
  void refresh_preview();
  // The loader thread's question, answered from the published state.
  bool prefetch_frames(std::vector<uint32_t>& chunks, int count) override;
  // The "Tags" tab of the clip's tab bar.
  void draw_imgui_tab(const std::string& label, const ImVec2& size) override;
  // The settings window of the active preload; the close box clears open. multiple: the other
  // preloads while several are edited (null otherwise); on_opening runs in the frame the window
  // appears. A preload whose layer cannot be reached clears open with a notice.
  void draw_settings_window(bool* open, const std::vector<unsigned>* multiple, const std::function<void()>& on_opening);
  // The cell inside the place: header, body and trigger row by the width; true when the picture was
  // clicked, held tells whether it is held down.
  bool draw_place_cell(bool* held);
  void draw_cell_header(const std::string& id, const ImVec2& size, bool with_number);
  bool draw_cell_body(const std::string& id, const ImVec2& size, bool with_number, bool* held);

  // ---- widget and clip overrides ----
  void on_child_event(const t_widget_event& event) override;
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;
  void on_mouse(const t_pointer_event& event) override;
  void set_media(ktv_cached_media* m, bool rewind = false) override;
  void open_file(const std::string& path, bool keep) override;
  // After a folder or file choice: a playing preload hands the media to the clip it placed, then
  // the intensity is offered again (fixture mode starts at once).
  void select_library_media() override;
  double get_audio_gain(int64_t sample_position) override;
  // Layers render the preload only while it stands on its preview layer.
  void render() override;

  // The placement lists shared by every preload (filled by the first one).
  static const wxArrayString& track_list();
  static const wxArrayString& layer_list();

  // ---- members ----
  bool active = false;
  int preview_countdown = 10;
  ktv_editabletextbutton name_button;
  ktv_addbutton add_button;
  ktv_oncebutton once_button;
  ktv_triggerbutton trigger_button;
  ktv_playbutton flipflop_button;
  ktv_deletebutton delete_button;
  ktv_textbutton close_button;
  ktv_ioreceiver_widget_indexed tracknumber_input{10};
  ktv_ioreceiver_widget_indexed layernumber_input{10};
  // The combos and the template are made only while a widget registry exists (a preload made
  // without one is a shell: it places nothing).
  std::unique_ptr<ktv_combo> layer_combo;
  std::unique_ptr<ktv_combo> track_combo;

  // The media a layer's copy of this preload shows: a duplicate of its own for a media that must
  // not be shared (rich text), else the preload's media.
  ktv_cached_media* media_for_stage_copy();

 private:
  // A start of the placeholder of a missing file or device names it in the log window and the
  // status strip.
  void name_missing_source();
  void draw_cell_footer(const ImVec2& size);
  void draw_drag_source();
  void draw_settings_contents(ktv_layer& layer, ktv_clip& clip);
  static void invalidate_names();
  int layers_per_track() const;
  int fixture_layer_entry() const;
  int fixture_track_entry() const;
  void apply_placement(int track_entry, int layer_entry);
  // The template's Opacity slider changes without an event reaching the preload.
  void quiet_opacity(const std::function<void(ktv_layer&)>& change);
  bool has_preview_switch() const;
  // What the decoder threads read: playing with the list view's "Preview" switch on.
  void refresh_gain_state();
  // A copy of the preload for a new layer: the Live Editor's, else one the layer owns.
  ktv_wptr<ktv_clip> make_stage_copy();
  void reset_to_defaults_and_drop_media();
  // The bank's seams; without a bank they do nothing (false).
  static bool bank_hooks_import_patch(const TiXmlElement& patch, unsigned index);
  static void bank_hooks_open_media_files(const std::vector<std::string>& files, unsigned index);
  static void bank_hooks_find_free_place();
  static void bank_hooks_swap(ktv_preloadclip& target, ktv_preloadclip& source, bool update_playlist);
  ktv_wptr<ktv_preloadclip> self();
  // "Once": the end condition on the clip of the copy's layer, and what it does when it fires.
  void add_once_end(const ktv_wptr<ktv_layer>& layer);
  void end_once(int32_t number);

  // The template the operations work on: get_layer_template's, which is the own template unless a
  // derived class names another.
  ktv_layer* tmpl();
  // A template for this preload as the own one is made; dropping lets go of the preload first.
  void make_layer_template(std::unique_ptr<ktv_layer>& out);
  void drop_layer_template(std::unique_ptr<ktv_layer>& t);

  unsigned index_ = 0;
  std::unique_ptr<ktv_layer> layer_template_;
  ktv_wptr<ktv_preloadclip> drop_source_;
  bool fixture_mode_ = false;
  std::string tags_;
  ktv_wptr<ktv_layer> current_layer_;
  // The layers of the "Once" copies still playing, by their number (the end condition names it).
  static constexpr int32_t kMaxOnceNumber = 99999;
  std::map<int32_t, ktv_wptr<ktv_layer>> once_layers_;
  int32_t once_number_ = 0;
  std::atomic<bool> playing_flag_{false};  // mirrors current_layer_ for the decoder threads
  bool preview_placed_ = false;
  std::atomic<bool> active_published_{false};  // active, for the loader thread
};
