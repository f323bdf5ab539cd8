#pragma once
// The track manager, as the widget framework reaches it: the tracks, the active one (chosen by the
// manager's value), and the address builder for widgets below a track's layers.

#include "widgets/ktv_widget.h"

#include <string>

class ktv_track;

class ktv_trackmanager : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_TRACKMANAGER; }
  virtual int get_track_count() = 0;
  // Empty when the index is negative or past the last track.
  virtual ktv_wptr<ktv_track> get_track(int index) = 0;

  // The track count times the manager's value, truncated.
  int get_active_track_index();
  ktv_wptr<ktv_track> get_active_track();
  // The active track's selected layer index; throws "Null pointer" without an active track.
  int get_active_layer_index();
  // For track t = 1, 2 ... and layer l = 1 .. layers per track: "/ktv/track/" t "/layer/" l "/"
  // followed by the clip part of the widget's address under that layer; the first that names the
  // widget, or empty text.
  std::string get_widget_address(const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget);
};

// From the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_trackmanager* g_trackmanager;
