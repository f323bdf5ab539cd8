#pragma once
// A patch of the set: a stored snapshot of tracks, held as one element "LumerantaPatch_V2_0" with
// one "Track" element per stored track (written by the track manager when the patch is made: the
// active track first, then the tracks before it), a 256 x 256 preview picture and how the snapshot
// comes back: "keep_running" ("Keep running clips", above 0.5 keeps layers whose clip already shows
// the stored media), the fade-in time in ms ("fade_in_time") and the fade-in wipe-mode name
// ("fade_in_mode"). Playing hands it to the track manager, which reports every layer and clip it
// made back to the patch; pause, resume and stop act on exactly those.
//
// The element's attributes, in the order of their first write: "fade_in_mode", "fade_in_time",
// "load_patch_indexed", "keep_running", "title", "is_max". "PreviewPic" (attribute "data", see
// ktv_patch_preview.h) is the last child of the first "Track"; it is encoded at the first write and
// reused by every later one. Texts are UTF-8.
//
// The set owns its patches (creates them, deletes them through the registry's delete_later).
// GUI thread; the preview operations need the GL context.

#include <GL/glew.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "clips/ktv_previewable.h"
#include "compositing/ktv_patch_record.h"
#include "controls/ktv_button_family.h"
#include "media/ktv_pooled_texture.h"
#include "widgets/ktv_widget.h"

struct ImVec2;

class ktv_clip;
class ktv_layer;

class ktv_patch : public ktv_previewable, public ktv_widget, public ktv_patch_record {
 public:
  // Takes the preview texture from the media cache's pool (none without the cache); the fade-in
  // time starts at "/windows/misc/" "track_default_fadein".
  ktv_patch();
  ~ktv_patch() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_PATCH; }
  void render_preview(int width, int height) override;
  // Releases of the buttons: 0 play, 1 pause, 2 stop, 3 delete, 4 size (then the load index
  // check); kind 23 of the load index (child 5) refreshes the title's suffix.
  void on_child_event(const t_widget_event& event) override;
  // A release drops the patch on the widget under the pointer; when that takes nothing, the tile
  // changes its size (a maximized one checks its load index first).
  void on_mouse(const t_pointer_event& event) override;
  // The drag image: the preview and the title.
  void start_drag() override;
  // "preview" answers with the preview picture; anything else goes to the widget base.
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;

  // ---- the stored element ----
  // A copy of the stored XML.
  TiXmlElement get_xml() const override { return xml_; }
  void set_xml(const TiXmlElement& root) { xml_ = root; }
  // Appends a copy of the element to the root.
  void add_track_element(const TiXmlElement& element) override { xml_.InsertEndChild(element); }
  // Refreshes the attributes, encodes the preview when the first "Track" has none yet, and appends
  // a copy of the element to the document's first "LumerantaSet_V2_0" element. False, with the
  // document unchanged, when the preview cannot be encoded or the document has no such element.
  bool save_to_document(TiXmlDocument& document);
  // Takes a copy of the element and applies its attributes and preview. A preview that does not
  // decode gives the notice "LS003: ..." and keeps the picture; other failures give the error
  // "LS001:Cannot load patch". True when everything applied.
  bool load_from_element(const TiXmlElement& element);
  // Title, fade-in mode, keep running, fade-in time and IO load index of the other patch.
  void copy_settings_from(const ktv_patch& other);
  // Opens the media of every stored clip ahead of a play.
  void preload_media();

  // ---- title and number ----
  const std::string& get_title() const { return title; }
  void set_title(const std::string& text) { title = text; }
  int get_number() const { return number; }
  // Stores the 0-based position; an empty or wholly numeric title becomes the 1-based number.
  void set_number(int index);
  // The title cut before its first "/", then "/" and the IO load index when that is above 0.
  void refresh_title_suffix();
  // The title without its last "/" and what follows, for editing.
  void begin_title_edit();
  // Puts "#" before a text that is empty or an optional sign followed by digits only.
  static void prefix_numeric_title(std::string& text);
  void set_load_index(int index);
  int get_load_index() const { return load_index; }

  // ---- playing ----
  // A paused patch resumes; otherwise the track manager loads it onto the active track.
  void play();
  // Removes the layers and clips this patch's loads created.
  void stop();
  void toggle_pause();
  void apply_pause_state();
  // Before a load by drag and drop.
  void sync_pause_before_load();
  // Records of what a load created; dead records are dropped first.
  void add_layer(const ktv_wptr<ktv_layer>& layer) override;
  void add_clip(const ktv_wptr<ktv_clip>& clip) override;
  bool is_paused() const { return paused; }

  // ---- tile size ----
  // Towards the other size: from 0 growing, from 1 shrinking.
  void toggle_size();
  bool is_maximized() const;

  // ---- the tile in the set panel ----
  // Draws the tile: the preview with the controls row over it and the number button (drag source
  // and drop target), and a maximized tile's settings. True when a setting changed (a title edit, a
  // setting, a widget dropped on it).
  bool draw_tile(bool is_active);
  // The warning when other patches of the set share this patch's IO load index (above 0).
  void check_load_index();

  std::string get_fade_in_mode() const override { return fade_in_mode; }
  int get_fade_in_time() const override { return fade_in_time; }
  float get_keep_running() const override { return keep_running; }
  GLuint get_patch_preview_texture() const override { return preview_texture; }

  float keep_running = 0;
  int fade_in_time = 0;
  std::string fade_in_mode;
  GLuint preview_texture = 0;
  std::vector<ktv_wptr<ktv_layer>> layers;
  std::vector<ktv_wptr<ktv_clip>> clips;
  std::string title;
  int load_index = 0;  // 0 to 256; 0 counts as none for the duplicate warning
  int number = -33;    // position in the set; -33 until the set numbers it
  bool paused = false;
  float size_state = 0;      // 0 minimized, 1 maximized
  float size_direction = 0;  // +1 growing, -1 shrinking, 0 still
  bool scroll_request = false;
  // The tile's controls, children of the patch with the indexes of on_child_event. The pause
  // button's toggle is the colour of its symbol (on normal, off dark red); play always shows the
  // play symbol, stop the stop symbol.
  ktv_playbutton play_button;
  ktv_pausebutton pause_button;
  ktv_playbutton stop_button;
  ktv_minimizebutton minimize_button;
  ktv_deletebutton delete_button;
  bool title_shown_as_button = true;  // false while the title is edited

 private:
  // The picture for the first write: the preview texture read back, black without one.
  bool encode_preview_into(TiXmlElement& track);
  void drop_dead_records();

  void draw_controls(const ImVec2& tile, bool is_active, bool& changed);
  void draw_title(float width, bool& changed);
  void draw_number_button(const ImVec2& tile, bool& changed);
  // A maximized tile's settings: IO load index, fade-in mode (not while running clips are kept),
  // fade-in time and "Keep running clips".
  void draw_settings(bool& changed);
  void draw_context_menu();
  void draw_drag_image();

  TiXmlElement xml_{kPatchRootName};
  ktv_pooled_texture owned_texture_;  // the pooled texture this patch gives back
  bool title_field_was_active_ = false;
  char title_buffer_[2048] = {};
};

// What a patch dropped onto a cue item (a widget of type WIDGET_TYPE_PLAYLISTITEM) does; the
// playlist installs it. Without one the drop does nothing. GUI thread.
using t_patch_cue_item_drop = void (*)(const ktv_patch& patch, ktv_widget& item);
void patch_set_cue_item_drop(t_patch_cue_item_drop drop);
