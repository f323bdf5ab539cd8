#pragma once
// A track, as the widget framework reaches it: its layers and the selected one. Its named children
// ("fader", "crossfade" ...) are widget children.

#include "widgets/ktv_widget.h"

class ktv_layer;

class ktv_track : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_TRACK; }
  // Empty when the index is out of range.
  virtual ktv_wptr<ktv_layer> get_layer(int index) = 0;
  virtual int get_active_layer_index() = 0;
  // The selected layer.
  ktv_wptr<ktv_layer> get_active_layer() { return get_layer(get_active_layer_index()); }
};
