#pragma once
// The track manager, as the widget framework reaches it: the tracks, the active one (chosen by the
// manager's value), and the address builder for widgets below a track's layers.

#include "widgets/ktv_widget.h"

#include <map>
#include <string>

class ktv_clip;
class ktv_layer;
class ktv_patch_record;
class ktv_track;
class TiXmlElement;

class ktv_trackmanager : public ktv_widget {
 public:
  // Registers the compositing's addresses with the widget resolver.
  ktv_trackmanager();
  t_widget_type get_type() const override { return WIDGET_TYPE_TRACKMANAGER; }
  virtual int get_track_count() = 0;
  // Empty when the index is negative or past the last track.
  virtual ktv_wptr<ktv_track> get_track(int index) = 0;

  // ---- what tracks and layers ask of the manager; the bodies are the manager-less answers ----
  // A track's slots changed: its blend program is rebuilt before its next pass.
  virtual void on_track_changed(ktv_track& track);
  // Removes the layer from the active track, or from its own track when the active one does not
  // hold it; false when no track held it.
  virtual bool remove_layer(const ktv_wptr<ktv_layer>& layer);
  // Removes the layer from that track; false when the track does not hold it.
  bool remove_clip_from_track(const ktv_wptr<ktv_track>& track, const ktv_wptr<ktv_layer>& layer);
  virtual void clear_active_track();
  virtual void set_active_track(ktv_track& track) {}
  virtual bool is_active_track(const ktv_track& track);
  // The crossfade partner of the track follows its value (1 - value).
  virtual void crossfade_follow(ktv_track& track, float value) {}
  virtual void set_crossfade(ktv_track& track, bool on) {}
  // Puts the clip on a layer of the track (-33: the active track) at the slot (-33: first free).
  virtual ktv_wptr<ktv_layer> place_clip(const ktv_wptr<ktv_clip>& clip, int track, int slot);

  // ---- what the set, the patches and the OSC device ask of the manager; nothing without one ----
  // The active track and the tracks before it, n of them, into the patch.
  virtual void store_in_patch(ktv_patch_record& patch, int n) {}
  // Applies the patch from the first track on; false when it was not applied in full.
  virtual bool loadPatch(ktv_patch_record& patch, ktv_track* first) { return false; }
  // The state keys of the selection and of every track under the prefix ("/ktv/").
  virtual void write_osc_state(const std::string& prefix, std::map<std::string, float>& state) {}
  // The active track's layers into the element; its own settings from the element.
  virtual void write_active_track_xml(TiXmlElement& element) {}
  virtual void load_active_track_xml(const TiXmlElement& element) {}

  // The track count times the manager's value, truncated, never past the last track.
  int get_active_track_index();
  ktv_wptr<ktv_track> get_active_track();
  // The active track's selected layer index; throws "Null pointer" without an active track.
  int get_active_layer_index();
  // For track t = 1, 2 ... and layer l = 1 .. layers per track: "/ktv/track/" t "/layer/" l "/"
  // followed by the clip part of the widget's address under that layer; the first that names the
  // widget, or empty text.
  std::string get_widget_address(const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget);
};

// The entry that a selection value names among count entries (tracks of the manager, layer slots
// of a track), the same both ways: a value written as index / count reads back as that index. Below
// 0: the first; below 1: count x value, truncated, never past the last; from 1 up: the 1-based
// number, the last for numbers past the count. 0 for count 0.
int selection_index_from_value(int count, double value);

// From the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_trackmanager* g_trackmanager;
