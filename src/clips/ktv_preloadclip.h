#pragma once
// A preload clip, as the widget framework reaches it: the layer it plays on and the layer it carries
// as its own (its layer settings template). Its trigger buttons and other named children are widget
// children.

#include "widgets/ktv_widget.h"

class ktv_layer;

class ktv_preloadclip : public virtual ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADCLIP; }
  // The layer the preload clip currently plays on, else its own layer.
  virtual ktv_wptr<ktv_layer> get_layer() = 0;
  virtual ktv_wptr<ktv_layer> get_own_layer() = 0;
  // Effects of a preload clip render at full size only when this is set; otherwise at most 512
  // pixels wide.
  virtual bool is_full_size() const { return false; }
};
