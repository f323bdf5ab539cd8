#pragma once
// The layer manager, as the widget framework reaches it: how many layers every track has.

#include "widgets/ktv_widget.h"

class ktv_layermanager : public ktv_widget {
 public:
  // Registers the compositing's addresses with the widget resolver.
  ktv_layermanager();
  t_widget_type get_type() const override { return WIDGET_TYPE_LAYERMANAGER; }
  // Layers per track.
  virtual int get_layer_count() = 0;
};

// From the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_layermanager* g_layermanager;
