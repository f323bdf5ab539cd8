#pragma once
// A layer of a track, as the widget framework reaches it: the clip it shows. Its named children
// ("opacity", "scale", "rotation", "mode" ...) are widget children.

#include "widgets/ktv_widget.h"

class ktv_clip;

class ktv_layer : public virtual ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_LAYER; }
  // The layer's clip; empty when it shows none.
  virtual ktv_wptr<ktv_clip> get_clip() = 0;
  // Lets the layer's clip update and render for the current frame; nothing without a clip.
  virtual void render_clip() = 0;
};
