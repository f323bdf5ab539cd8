#pragma once
// A preload clip, as the widget framework reaches it: the layer it plays on and the layer it carries
// as its own (its layer settings template). Its trigger buttons and other named children are widget
// children. The template operations work on the own layer; the full preload clip may refine them.

#include "widgets/ktv_widget.h"

class ktv_clip;
class ktv_layer;

class ktv_preloadclip : public virtual ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADCLIP; }
  // The layer the preload clip currently plays on, else its own layer.
  virtual ktv_wptr<ktv_layer> get_layer() = 0;
  virtual ktv_wptr<ktv_layer> get_own_layer() = 0;

  // Set once the preload clip has attached its media.
  virtual bool is_opened() const { return true; }
  // The template copies the layer's settings, its opacity slider detached from the template meanwhile.
  virtual void copy_layer_settings_from(ktv_layer& layer);
  virtual float get_layer_opacity();
  // Sets the template's opacity without notification.
  virtual void set_layer_opacity(float opacity);
  // The preload's own clip copies the clip's play settings (nothing when the preload is no clip).
  virtual void copy_clip_settings_from(ktv_clip& clip);
  // Effects of a preload clip render at full size only when this is set; otherwise at most 512
  // pixels wide.
  virtual bool is_full_size() const { return false; }
  // Starts the preload on a layer (both 1-based; 0: the preload's own placement).
  virtual void trigger(int track, int layer) {}
};
