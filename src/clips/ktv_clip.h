#pragma once
// A clip, as the widget framework and the media core reach it: its effect slots with their parameter
// and colour widgets, the output channels of its audio routing, the frames it will show next, and its
// clock for the media's decoder threads (ktv_syncmaster).
// Its named children ("file", "speed", "position", "play" ...) are widget children. The full clip
// (key in and out, speed, play modes, effects, audio routing) overrides these; a clip without them
// has no effect slots and no routing.

#include "clips/ktv_syncmaster.h"
#include "widgets/ktv_widget.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ktv_cached_media;
class ktv_layer;

class ktv_clip : public virtual ktv_widget, public ktv_syncmaster {
 public:
  // The decoder threads lose the clip's clock before anything of the clip goes (the clock's own
  // base would end it only after the clip's part of the object is gone). A class derived from the
  // clip whose clock answers use members of its own calls end_sync first in its own destructor.
  ~ktv_clip() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_CLIP; }

  // A clip without media: full gain, time 0 and no jump (the frame is left as it is).
  double get_audio_gain(int64_t) override { return 1.0; }
  void sync_times(double& time_ms, double& seek_ms, double&) override {
    time_ms = 0;
    seek_ms = -1;
  }

  // A preload clip answers from its own countdown; when true, effects read no frames before the
  // current one.
  virtual bool is_flag_8(int) { return false; }

  virtual int get_effect_slot_count() { return 0; }
  // The widget of effect slot index (0-based); empty outside the slot count.
  virtual ktv_wptr<ktv_widget> get_effect_slot(int index) { return {}; }
  // The selected slot's index, or a negative number when none is selected.
  virtual int get_selected_effect_slot_index() { return -1; }
  virtual int get_effect_param_count(int slot) { return 0; }
  // Parameter and colour widgets (0-based) of the effect in a slot; empty when there is none.
  virtual ktv_wptr<ktv_widget> get_effect_param_widget_at(int slot, int index) { return {}; }
  virtual ktv_wptr<ktv_widget> get_effect_color_widget_at(int slot, int index) { return {}; }
  // The output channel widget (0-based) of the clip's audio routing; empty for other indices.
  virtual ktv_wptr<ktv_widget> get_output_channel_widget(int index) { return {}; }

  // Appends the frames this clip will need within its look-ahead; count -1 means the configured
  // look-ahead ("/performance/" "video_disk_seconds_loadahead"). Called with the media's user lock
  // held, so it must not reach back into the media cache.
  virtual void prefetch_frames(std::vector<uint32_t>& frames, int count) {}

  // ---- what layers and tracks use ----
  // Puts the current frame into clip_texture, once per frame (later calls of the frame return).
  virtual void render() {}
  // The frame shown now (fractional); effects read footage relative to it.
  virtual float get_current_frame() { return 0; }
  // Adds or removes a layer that shows the clip; answers how many layers show it now.
  virtual int register_layer(const ktv_wptr<ktv_layer>& layer, bool add);
  int get_layer_count_showing() const;
  // Copies key in and out, speed and play mode from another clip (with the flag the stored speed). A
  // clip without key points, speed, routing or effects has nothing to take over.
  virtual void copy_settings_from(ktv_clip& other, bool with_stored_speed) {}
  // Adds the clip's control values to the map under the prefix followed by their names.
  virtual void collect_state(const std::string& prefix, std::map<std::string, float>& state) {}

  // The GL texture that shows the clip's current frame (0: none yet), and the media it plays.
  unsigned int clip_texture = 0;
  ktv_cached_media* media = nullptr;

  // A slot named by text: "active" (any case) the selected slot, a decimal n slot n - 1; empty for
  // anything else and outside the slot count.
  ktv_wptr<ktv_widget> find_effect_slot(const std::string& slot);
  ktv_wptr<ktv_widget> get_selected_effect_slot();
  ktv_wptr<ktv_widget> get_effect_param_widget(const std::string& slot, int index);
  ktv_wptr<ktv_widget> get_effect_color_widget(const std::string& slot, int index);

  // ---- media and the Live Editor ----

  // Attaches the media (or none): the clip stops being user and holder of the media it drops and
  // becomes holder and user of the new one.
  virtual void set_media(ktv_cached_media* m, bool flag = false);
  ktv_cached_media* get_media() const { return media; }
  // The clip's place on the Live Editor canvas in canvas units; (-1, -1): not placed.
  void set_liveeditor_position(int x, int y);
  std::pair<float, float> get_liveeditor_position() const { return liveeditor_position_; }
  // The clip's node on the Live Editor canvas: a child window at its position scaled by the zoom
  // and shifted by the origin, with the drag handle "##liveclip_dragable" that moves it (kept on the
  // grid by the Live Editor) and focuses the view on a double click.
  virtual void draw_liveeditor_window(std::pair<float, float> zoom, std::pair<float, float> origin);
  // The node's side in canvas units.
  static constexpr float kLiveEditorNodeSize = 300;
  float liveeditor_handle_size = 0;  // the drag handle's height in canvas units

 private:
  std::vector<ktv_wptr<ktv_layer>> layers_;  // the layers that show the clip
  std::pair<float, float> liveeditor_position_{-1, -1};
  // The slot index a slot text names, or -1.
  int effect_slot_index(const std::string& slot);
};
